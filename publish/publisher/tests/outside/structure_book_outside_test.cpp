// A book of sections, frames and forms compiled from its sources by the
// publisher and written by the e-book writer, read back by the project's
// reader: each frame document is the text of its own part, once for each
// file however many frames show it, and the reader's form support finds
// every form by its final name with its controls' kinds, values, checks and
// selected options.
#include "bookfile/annotation_store.h"
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "browser/book_documents.h"
#include "browser/book_form_index.h"
#include "browser/data_control.h"
#include "browser/document_manager.h"
#include "browser/form_controls.h"
#include "browser/forms.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "database/book_index_tables.h"
#include "publish/publisher/html_build.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/tests/source_fixture.h"
#include "script/script_value.h"
#include "testsupport/frame_records.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::SourceTree;

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The ten digits of each link placeholder a text holds, in order.
std::vector<uint32_t> link_positions(const std::string& text)
{
    std::vector<uint32_t> out;
    const std::string word = " filepos=";
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        out.push_back(uint32_t(std::stoul(text.substr(at + word.size(), 10))));
    return out;
}

// Records first .. first + count - 1 of the book as they stand.
std::vector<test::RecordBytes> records(RecordDatabase& db, uint32_t first, uint32_t count)
{
    std::vector<test::RecordBytes> out;
    for (uint32_t i = 0; i < count; ++i) {
        PdbRecord* r = db.get_record(uint16_t(first + i));
        if (!r)
            return {};
        out.emplace_back(r->data(), r->data() + r->size());
        db.release_record(r, false);
    }
    return out;
}

// The leaves of a decoded tree by name.
void leaves(const test::DecodedFrameNode& n, std::vector<const test::DecodedFrameNode*>& out)
{
    if (!n.has_children)
        out.push_back(&n);
    for (const test::DecodedFrameNode& c : n.children)
        leaves(c, out);
}

struct ExpectedControl {
    const char* key;
    int32_t kind;
    const char16_t* value;
    bool checked;
    int32_t selected;
    const char* tag; // where it stands in the main text; none inside a frame
};

TEST(StructureBookOutside, TheReaderFindsEachFrameOnceAndEveryFormByItsName)
{
    install_book_index_tables();
    SourceTree tree;
    tree.write("menu.html",
        "<html><body><p id=\"m\">Menu of the book</p><a href=\"main.html#top\">to the top</a>"
        "</body></html>");
    tree.write("parts/side.html",
        "<html><body bgcolor=\"#eee\"><p>Side <i>notes</i></p>"
        "<form name=\"ask\"><input name=\"who\" value=\"me\"/></form></body></html>");
    const std::string main = tree.write("main.html",
        "<html><head><title>Structured</title></head><body>"
        "<qst:slave-frame src=\"menu.html\" name=\"menu\" display=\"left\" breadth=\"20%\"/>"
        "<h1 id=\"top\">Top of the book</h1>"
        "<p>First page.</p><qst:pagebreak crossable=\"no\"/>"
        "<form name=\"order\" action=\"oeb:cart\" method=\"post\">"
        "<input name=\"qty\" value=\"1\"/>"
        "<input name=\"gift\" type=\"checkbox\" checked/>"
        "<input name=\"size\" type=\"radio\" value=\"L\" checked/>"
        "<select name=\"colour\"><option value=\"red\">Red</option><option>Green</option>"
        "<option value=\"blue\" selected>Blue</option></select>"
        "<select name=\"plain\"><option>First</option><option>Second</option></select>"
        "<textarea name=\"note\" value=\"a &#38; b\">ignored</textarea>"
        "<input name=\"go\" type=\"submit\" value=\"Send\"/></form>"
        "<form><input name=\"any\" type=\"hidden\" value=\"h\"/></form>"
        "<form name=\"order\"><input name=\"again\"/></form>"
        "<qst:section crossable=\"no\"><p>A section of its own.</p>"
        "<qst:slave-frame src=\"menu.html#m\" name=\"menu too\" display=\"left\" breadth=\"20%\"/>"
        "<qst:slave-frame src=\"parts/side.html\" name=\"side\" display=\"right\" "
        "breadth=\"100px\"/>"
        "<qst:slave-frame name=\"note\" display=\"bottom\" topmargin=\"4\">"
        "<p>An inline <b>note</b></p></qst:slave-frame>"
        "<p>Its end.</p></qst:section><p>After.</p></body></html>");

    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")));
    p.set_title(String(u"Structured"));
    ASSERT_TRUE(p.begin_body(true));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(main), CODEPAGE_UTF8, false, true, false, nullptr));
    const std::string book = tree.path("structured.prc");
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true))
        << p.status().error();

    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    std::string served;
    for (uint32_t part = 0, s0 = 0, e0 = 0; reader.section_range(part, &s0, &e0); ++part)
        served += test::served_part_text(reader, part);

    // The main text, then one part per file and one for the inline frame.
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(reader.section_range(0, &start, &end));
    const std::string body = served.substr(start, end - start);
    const size_t top = body.find("<h1>Top of the book");
    ASSERT_NE(top, std::string::npos);
    std::vector<std::string> frames;
    for (uint32_t part = 1; reader.section_range(part, &start, &end); ++part)
        frames.push_back(served.substr(start, end - start));
    ASSERT_EQ(frames.size(), 3u);
    const std::string menu = "<body><p>Menu of the book</p><a filepos=" + std::string(10, '0')
        + " >to the top</a> </body>";
    ASSERT_EQ(frames[0].size(), menu.size()) << frames[0];
    EXPECT_EQ(frames[0].substr(0, 40), menu.substr(0, 40));
    EXPECT_EQ(frames[0].substr(50), menu.substr(50));
    EXPECT_EQ(link_positions(frames[0]), std::vector<uint32_t> {uint32_t(top)});
    EXPECT_EQ(frames[1],
        "<body bgcolor=\"#eee\"><p>Side <i>notes</i></p><form name=\"ask\">"
        "<input name=\"who\" value=\"me\"/></form> </body>");
    EXPECT_EQ(frames[2], "<body topmargin=\"4\" ><p>An inline <b>note</b></p></body>");
    // Each frame document once in the whole book, none of it in the main text.
    EXPECT_EQ(count_of(served, "Menu of the book"), 1u);
    EXPECT_EQ(count_of(served, "Side <i>notes"), 1u);
    EXPECT_EQ(count_of(served, "An inline"), 1u);
    EXPECT_EQ(body.find("An inline"), std::string::npos);
    EXPECT_EQ(body.find("slave-frame"), std::string::npos);
    EXPECT_EQ(count_of(body, "<p>First page.</p><qst:pagebreak/>"), 1u);
    EXPECT_EQ(body.find("<qst:pagebreak crossable"), std::string::npos);

    // The frame records hold each frame's breadth, unit and flags and the
    // flow it shows; both frames of the menu show one flow.
    const test::RecordBytes r0 = records(*db, 0, 1).at(0);
    ASSERT_GE(r0.size(), 216u);
    auto word = [&](uint32_t offset) { return read_be32(r0.data() + offset); };
    test::DecodedFrames decoded = test::decode_frame_records(records(*db, word(192), 1), word(196),
        records(*db, word(208), word(212)), records(*db, word(200), word(204)));
    ASSERT_EQ(decoded.error, "");
    ASSERT_EQ(decoded.parts.size(), 4u);
    struct Leaf {
        const char* name;
        uint32_t kind; // the breadth's unit
        int32_t breadth;
        uint32_t flags;
        int32_t part;
    } expected[] = {
        {"menu", 0, 20, 0, 1},
        {"menu too", 0, 20, 0, 1},
        {"side", 1, 100, 0, 2},
        {"note", 1, 0, 8, 3},
    };
    for (const Leaf& e : expected) {
        SCOPED_TRACE(e.name);
        const test::DecodedFrameNode* found = nullptr;
        for (const test::DecodedSection& section : decoded.sections) {
            std::vector<const test::DecodedFrameNode*> all;
            leaves(section.root, all);
            for (const test::DecodedFrameNode* leaf : all)
                if (leaf->name == e.name)
                    found = leaf;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind, e.kind);
        EXPECT_EQ(found->side, e.breadth);
        EXPECT_EQ(found->flags, e.flags);
        EXPECT_EQ(found->part_index, e.part);
    }

    // The forms' tags carry their final names.
    EXPECT_EQ(count_of(body, "<form action=\"oeb:cart\" method=\"post\" name=\"order\">")
            + count_of(body, "<form name=\"order\" action=\"oeb:cart\" method=\"post\">"),
        1u)
        << body;
    EXPECT_EQ(count_of(body, "<form name=\"1__form\">"), 1u) << body;
    EXPECT_EQ(count_of(body, "<form name=\"2__form\">"), 1u) << body;

    int32_t record = -1;
    BookDatabase* table = reader.open_index_by_kind(5, &record);
    ASSERT_NE(table, nullptr);
    BookFormIndex forms(Ref<BookDatabase>::adopt(table), Ref<PageDocument>());
    for (const char16_t* name : {u"order", u"1__form", u"2__form", u"ask"}) {
        int32_t at = -1;
        EXPECT_TRUE(forms.find_key(SharedWString(name), at)) << path_to_utf8(name);
    }
    const ExpectedControl controls[] = {
        {"order.qty", 2, u"1", false, 0, "<input name=\"qty\""},
        {"order.gift", 4, u"", true, 0, "<input name=\"gift\""},
        {"order.size", 11, u"L", true, 0, "<input name=\"size\""},
        {"order.colour", 12, u"blue", false, 2, "<select name=\"colour\""},
        {"order.plain", 12, u"First", false, 0, "<select name=\"plain\""},
        {"order.note", 13, u"a & b", false, 0, "<textarea"},
        {"order.go", 9, u"Send", false, 0, "<input name=\"go\""},
        {"1__form.any", 7, u"h", false, 0, "<input name=\"any\""},
        {"2__form.again", 2, u"", false, 0, "<input name=\"again\""},
        {"ask.who", 2, u"me", false, 0, nullptr},
    };
    for (const ExpectedControl& c : controls) {
        SCOPED_TRACE(c.key);
        int32_t at = -1;
        std::string key8(c.key);
        std::u16string key(key8.begin(), key8.end());
        ASSERT_TRUE(forms.find_key(SharedWString(key.c_str()), at));
        Ref<DataControl> field = forms.read_field(at);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->kind(), c.kind);
        EXPECT_EQ(std::u16string(field->value().chars(), field->value().length()),
            std::u16string(c.value));
        EXPECT_EQ(field->checked(), c.checked);
        EXPECT_EQ(field->selected_index(), c.selected);
        if (c.tag) {
            ASSERT_GE(field->index_position(), 0);
            EXPECT_EQ(
                body.substr(size_t(field->index_position()), std::string(c.tag).size()), c.tag);
        } else {
            EXPECT_EQ(field->index_position(), -1);
        }
    }
    // A name that no form took is not there.
    int32_t none = -1;
    EXPECT_FALSE(forms.find_key(SharedWString(u"order.again"), none));
}

std::u16string ascii_wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// A book built by the publisher from one HTML file, opened the way the
// reader opens a book: by the document manager, by its path.
struct OpenedBook {
    ScriptHeap heap;
    DocumentManager manager;
    Ref<PageDocument> document;
};

void build_and_open(
    const SourceTree& tree, const std::string& page, const std::string& book, OpenedBook& out)
{
    ASSERT_TRUE(build_html_file(
        path_from_utf8(page), path_from_utf8(book), 1, 2, false, true, false, nullptr, false));
    out.manager.attach_session(nullptr, path_from_utf8(tree.path("")), nullptr, nullptr, &out.heap);
    OebLink link;
    ASSERT_TRUE(link.assign(SharedWString(ascii_wide(book).c_str()), nullptr));
    out.document = out.manager.open_quietly(link);
    ASSERT_NE(out.document, nullptr);
}

// A book built from one HTML file opened the way the reader opens a book
// (the document manager, by its path), its forms found as the page frame
// finds them: a form registry whose index of forms the document gives.
TEST(StructureBookOutside, TheReaderOpeningABuiltBookFindsItsFormsByNameWithTheirControls)
{
    install_book_index_tables();
    SourceTree tree;
    const std::string page = tree.write("forms.html",
        "<html><head><title>Two forms</title></head><body><p>Order here.</p>"
        "<form name=\"order\" action=\"oeb:cart\" method=\"post\" qst:persistent=\"yes\">"
        "<input name=\"qty\" value=\"2\"/><input name=\"gift\" type=\"checkbox\" checked/>"
        "<select name=\"colour\"><option value=\"red\">Red</option>"
        "<option value=\"blue\" selected>Blue</option></select>"
        "<input name=\"go\" type=\"submit\" value=\"Send\"/></form>"
        "<qst:pagebreak/><p>Ask here.</p>"
        "<form action=\"ask.htm\" enctype=\"multipart/form-data\" onsubmit=\"return sure()\">"
        "<input name=\"who\" type=\"hidden\" value=\"me\"/>"
        "<textarea name=\"note\" value=\"a note\">not this</textarea></form></body></html>");
    const std::string book = tree.path("forms.prc");
    OpenedBook opened;
    ASSERT_NO_FATAL_FAILURE(build_and_open(tree, page, book, opened));
    Ref<PageDocument>& document = opened.document;

    // The book's text as the reader serves it: where each form and control
    // stands.
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader text_reader;
    ASSERT_EQ(text_reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    const std::string body = test::served_text(text_reader);

    ASSERT_NE(dynamic_cast<BookPageDocument*>(document.get()), nullptr);

    FormRegistry registry;
    registry.set_index_maker(make_book_form_index);
    registry.set_document(document.get());
    ASSERT_NE(registry.index(), nullptr);

    struct ExpectedForm {
        const char16_t* name;
        const char16_t* action;
        int32_t method;
        int32_t enctype;
        const char16_t* onsubmit;
        bool persistent;
    } forms[] = {
        {u"order", u"oeb:cart", FORM_METHOD_POST, FORM_ENCTYPE_URLENCODED, u"", true},
        {u"1__form", u"ask.htm", FORM_METHOD_GET, FORM_ENCTYPE_MULTIPART, u"return sure()", false},
    };
    for (const ExpectedForm& f : forms) {
        SCOPED_TRACE(path_to_utf8(f.name));
        ScriptStatus st;
        MemberRef ref;
        registry.resolve_member(st, MemberName::from_text(ScriptText(f.name)), ref, false);
        ASSERT_EQ(st.code(), SS_OK);
        PageForm* form = registry.find_form(SharedWString(f.name));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(ref.object, static_cast<ScriptObject*>(form));
        EXPECT_EQ(utf16_of(form->action()), std::u16string(f.action));
        EXPECT_EQ(form->method(), f.method);
        EXPECT_EQ(form->enctype(), f.enctype);
        EXPECT_EQ(utf16_of(form->onsubmit()), std::u16string(f.onsubmit));
        EXPECT_EQ(form->is_persistent(), f.persistent);
        // The form's range is its text in the book, from its start tag to
        // its end tag.
        ASSERT_LT(form->range()[0], form->range()[1]);
        ASSERT_LE(form->range()[1], body.size());
        EXPECT_EQ(body.substr(form->range()[0], 5), "<form");
        EXPECT_EQ(body.substr(form->range()[1], 7), "</form>");
    }
    EXPECT_EQ(registry.form_count(), 2u);

    const ExpectedControl controls[] = {
        {"order.qty", CONTROL_TEXT, u"2", false, 0, "<input name=\"qty\""},
        {"order.gift", CONTROL_CHECKBOX, u"", true, 0, "<input name=\"gift\""},
        {"order.colour", CONTROL_SELECT, u"blue", false, 1, "<select name=\"colour\""},
        {"order.go", 9, u"Send", false, 0, "<input name=\"go\""},
        {"1__form.who", CONTROL_HIDDEN, u"me", false, 0, "<input name=\"who\""},
        {"1__form.note", 13, u"a note", false, 0, "<textarea"},
    };
    for (const ExpectedControl& c : controls) {
        SCOPED_TRACE(c.key);
        const std::string key(c.key);
        const size_t dot = key.find('.');
        PageForm* form = registry.find_form(SharedWString(ascii_wide(key.substr(0, dot)).c_str()));
        ASSERT_NE(form, nullptr);
        const std::u16string field = ascii_wide(key.substr(dot + 1));
        ASSERT_TRUE(registry.hidden_field_from_index(*form, SharedWString(field.c_str()), -1));
        const FormEntry* entry = nullptr;
        for (uint32_t i = 0; i < form->entry_count(); ++i)
            if (utf16_of(form->entry(i).name) == field)
                entry = &form->entry(i);
        ASSERT_NE(entry, nullptr);
        auto* control = dynamic_cast<DataControl*>(entry->control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind(), c.kind);
        EXPECT_EQ(utf16_of(control->value()), std::u16string(c.value));
        EXPECT_EQ(control->checked(), c.checked);
        EXPECT_EQ(control->selected_index(), c.selected);
        ASSERT_GE(entry->index, 0);
        EXPECT_EQ(body.substr(size_t(entry->index), std::string(c.tag).size()), c.tag);

        // The control's position leads a registry that knows no form yet to
        // the control's form.
        FormRegistry fresh;
        fresh.set_index_maker(make_book_form_index);
        fresh.set_document(document.get());
        PageForm* found = fresh.find_form_at_offset(uint32_t(entry->index), 1);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(utf16_of(found->name()), utf16_of(form->name()));
    }

    // Names no form or control took are not found.
    ScriptStatus st;
    MemberRef ref;
    registry.resolve_member(st, MemberName::from_text(ScriptText(u"2__form")), ref, false);
    EXPECT_EQ(st.code(), SS_MEMBER_UNKNOWN);
    PageForm* order = registry.find_form(SharedWString(u"order"));
    ASSERT_NE(order, nullptr);
    EXPECT_FALSE(registry.hidden_field_from_index(*order, SharedWString(u"who"), -1));
}

// A file's bytes (none when it cannot be read).
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether bytes hold an ASCII text as bytes or as UTF-16 of either order.
bool holds_text(const std::string& bytes, const std::string& ascii)
{
    std::string le, be;
    for (char c : ascii) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    return bytes.find(ascii) != std::string::npos || bytes.find(le) != std::string::npos
        || bytes.find(be) != std::string::npos;
}

// The control a script reaches as form.field, and its value member.
ElementScriptObject* form_field(PageForm& form, const char16_t* field)
{
    ScriptStatus st;
    MemberRef ref;
    form.resolve_member(st, MemberName::from_text(ScriptText(field)), ref, false);
    return st.ok() ? dynamic_cast<ElementScriptObject*>(ref.object) : nullptr;
}

std::string field_value(ScriptHeap& heap, ElementScriptObject& control)
{
    ScriptStatus st;
    MemberRef ref;
    control.resolve_member(st, MemberName::from_atom(ATOM_VALUE), ref, false);
    ScriptValue v = SCRIPT_NONE;
    control.get_value(st, ref, heap, v, SV_ANY);
    ScriptText text;
    heap.to_text(v, text);
    heap.release(v);
    const std::u16string wide = text.str();
    return std::string(wide.begin(), wide.end());
}

// A persistent form of a built book, typed into and saved as the reader
// saves a book's forms (into the book's annotation file): the text field's
// value is kept and comes back, the password's is neither written nor
// restored, though the book's table knows the password only as a text.
TEST(StructureBookOutside, APersistentFormOfABuiltBookKeepsItsTextButNeverItsPassword)
{
    install_book_index_tables();
    SourceTree tree;
    const std::string page = tree.write("login.html",
        "<html><head><title>Log in</title></head><body><p>Sign in.</p>"
        "<form name=\"login\" action=\"oeb:enter\" method=\"post\" qst:persistent=\"yes\">"
        "<input name=\"user\" value=\"\"/>"
        "<input name=\"secret\" TYPE = 'Password' value=\"\"/>"
        "<input name=\"hint\" title=\"type=password\" value=\"\"/>"
        "<input name=\"go\" type=\"submit\" value=\"Enter\"/></form></body></html>");
    OpenedBook opened;
    ASSERT_NO_FATAL_FAILURE(build_and_open(tree, page, tree.path("login.prc"), opened));
    ScriptHeap& heap = opened.heap;
    DocumentManager& manager = opened.manager;
    Ref<PageDocument>& document = opened.document;

    auto open_form = [&](FormRegistry& registry) -> PageForm* {
        registry.set_index_maker(make_book_form_index);
        registry.set_document(document.get());
        ScriptStatus st;
        MemberRef ref;
        registry.resolve_member(st, MemberName::from_text(ScriptText(u"login")), ref, false);
        return st.ok() ? registry.find_form(SharedWString(u"login")) : nullptr;
    };
    FormRegistry typed;
    PageForm* form = open_form(typed);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->is_persistent());
    for (const auto& [field, value] : {std::pair {u"user", u"reader-name-4711"},
             std::pair {u"secret", u"hunter-pass-0815"}, std::pair {u"hint", u"a-hint-3141"}}) {
        ElementScriptObject* control = form_field(*form, field);
        ASSERT_NE(control, nullptr) << path_to_utf8(field);
        ScriptStatus st;
        MemberRef ref;
        control->resolve_member(st, MemberName::from_atom(ATOM_VALUE), ref, false);
        ScriptValue v = SCRIPT_NONE;
        heap.new_string(ScriptText(std::u16string_view(value)), v);
        control->set_value(st, ref, heap, v);
        heap.release(v);
        ASSERT_EQ(st.code(), SS_OK) << path_to_utf8(field);
    }

    // Saved as the page frame saves it when the book closes.
    ByteStream states;
    ASSERT_TRUE(typed.save_states(states, false));
    Ref<BookAnnotationFile> notes = manager.open_annotation_store(document.get());
    ASSERT_NE(notes, nullptr);
    std::vector<uint8_t> bytes(states.length());
    states.bytes().read_at(0, bytes.data(), uint32_t(bytes.size()));
    // Both answer false when they succeed.
    ASSERT_FALSE(notes->set_browser_list(bytes.data(), uint32_t(bytes.size())));
    ASSERT_FALSE(notes->save());

    const std::string kept = file_bytes(tree.path("login.qst"));
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(holds_text(kept, "reader-name-4711"));
    EXPECT_TRUE(holds_text(kept, "a-hint-3141"));
    EXPECT_FALSE(holds_text(kept, "hunter-pass-0815"));

    // Opened again from the kept states: the name comes back, the password
    // starts empty.
    // The value a field has when the book's form opens from kept states.
    auto reopened_value = [&](ByteStream& kept_states, const char16_t* field) -> std::string {
        kept_states.set_cursor(0);
        FormRegistry again;
        if (!again.load_states(kept_states))
            return "(states not read)";
        PageForm* reopened = open_form(again);
        ElementScriptObject* control = reopened ? form_field(*reopened, field) : nullptr;
        return control ? field_value(heap, *control) : "(no field)";
    };
    uint32_t length = 0;
    const uint8_t* block = notes->browser_list(length);
    ASSERT_NE(block, nullptr);
    ByteStream in;
    in.write(block, length);
    EXPECT_EQ(reopened_value(in, u"user"), "reader-name-4711");
    EXPECT_EQ(reopened_value(in, u"secret"), "");

    // A state that holds the password as a text, as the reader wrote it
    // before it told the field apart: its value is not taken back.
    auto* typed_secret = dynamic_cast<DataControl*>(form_field(*form, u"secret"));
    ASSERT_NE(typed_secret, nullptr);
    EXPECT_EQ(typed_secret->kind(), CONTROL_PASSWORD);
    Ref<DataControl> plain = make_counted<DataControl>();
    ASSERT_TRUE(plain->set_hidden_value(SharedWString(u"")));
    PageForm written(nullptr, SharedWString(u"login"));
    ASSERT_TRUE(written.bind_control(
        *plain, SharedWString(u"secret"), typed_secret->index_position(), false));
    ASSERT_TRUE(plain->restore_state(SharedWString(u"older-pass-2020")));
    ByteStream old_states;
    const uint32_t one = 1; // the count of states
    old_states.write_u32_array_be(&one, 1);
    ASSERT_TRUE(written.write_state(old_states, true));
    std::string old_bytes(old_states.length(), '\0');
    old_states.bytes().read_at(0, old_bytes.data(), uint32_t(old_bytes.size()));
    ASSERT_TRUE(holds_text(old_bytes, "older-pass-2020"));
    EXPECT_EQ(reopened_value(old_states, u"secret"), "");
}

} // namespace
} // namespace quil
