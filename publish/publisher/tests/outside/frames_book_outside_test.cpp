// A book with links, frames, scripts and forms, compiled through the
// publisher as the source compiler drives it and written by the e-book
// writer, read back by the project's reader (patched links, frame parts,
// anchors and script functions) and by Debian's Palm::PDB, whose records
// the decoder of testsupport turns back into the frame trees and sections.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "database/book_index_tables.h"
#include "markup/markup_document.h"
#include "publish/publisher/publisher.h"
#include "testsupport/frame_records.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

using Bytes = std::vector<uint8_t>;

// Hands the string's bytes to String with CODEPAGE_UTF8. The u"" literals elsewhere carry UTF-16
// instead, so frame names that shape() compares byte for byte are made here.
String utf8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    return t;
}

// Reads the whole stream. The seek to the end gives the length, and the second seek must come
// before the read or nothing would be left to read. The stream is left at its end. The checks are
// EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
std::string stream_bytes(Win32File& f)
{
    int64_t end = f.seek(0, 2);
    std::string out(size_t(end), '\0');
    EXPECT_EQ(f.seek(0, 0), 0);
    EXPECT_EQ(f.read(out.data(), uint32_t(end)), uint32_t(end));
    return out;
}

// The compile of one book: documents written as the source compiler writes
// them, every target, link, frame, script and form recorded through the
// publisher, and what the reader must find afterwards.
struct FramedBookCompile {
    std::filesystem::path folder = test::scratch_path("frames-book");
    Publisher p;
    // One link to check after the build. placeholder is the offset of the first of the ten X's,
    // counted from the start of the main text when in_text is true and from the start of the frame
    // stream otherwise. leads_to is the text that must stand at the position patched in.
    struct Link {
        int32_t placeholder;
        bool in_text;
        std::string leads_to;
    };
    std::vector<Link> links;
    struct Anchor {
        std::u16string name;
        int32_t position;
        std::string text;
    };
    std::vector<Anchor> anchors;
    // A script function as resolve_target must report it. A function in a frame is registered with
    // a frame-stream offset but read back relative to its part, so start holds the second form.
    struct Function {
        std::u16string name;
        int32_t start, length; // as the reader gives them: from the part's start
        int32_t part;
        std::string text;
    };
    std::vector<Function> functions;
    std::vector<std::string> frame_texts; // by part, from part 1
    // A member rather than a local of compile(), because the inline frame's element keeps a
    // pointer to this document and to a node inside it.
    MarkupDocument inline_doc;

    // The folder must exist before file() writes the first source into it, and the index builder
    // is created after reset() and before compile() records anything. The check is EXPECT since
    // ASSERT can't be used in a constructor.
    FramedBookCompile()
    {
        std::filesystem::create_directories(folder);
        p.reset();
        EXPECT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")));
    }
    ~FramedBookCompile() { std::filesystem::remove_all(folder); }

    Win32File& text() { return p.text_stream(); }
    int32_t here(Win32File& f) { return int32_t(f.seek(0, 1)); }
    // A failed ASSERT here returns from put() alone, and the caller goes on writing. The test
    // therefore asks HasFatalFailure() once compile() is back.
    void put(Win32File& f, const std::string& s)
    {
        ASSERT_EQ(f.write(s.data(), uint32_t(s.size())), s.size());
    }
    // An empty url stays an empty String and isn't turned into a path. The name "everywhere" is
    // registered that way, belonging to no document.
    LinkFixup fixup(const std::string& url, const std::u16string& anchor, int32_t at, bool in_text)
    {
        LinkFixup t;
        t.url = url.empty() ? String(u"") : path_from_utf8(url);
        t.anchor = String(anchor.c_str());
        t.position = at;
        t.in_text_stream = in_text;
        return t;
    }
    // The target is registered before its markup is written, so its position is the first byte of
    // that markup. Swapping the two calls would make links land behind the text they should lead
    // to.
    void target(Win32File& f, const std::string& url, const std::u16string& anchor,
        const std::string& markup, bool in_text = true)
    {
        p.add_link_target(fixup(url, anchor, here(f), in_text));
        put(f, markup);
    }
    void link(Win32File& f, const std::string& url, const std::u16string& anchor,
        const std::string& leads_to, bool in_text = true)
    {
        // The tag is written in two steps so that the stream position can be taken in between. "
        // filepos=" is 9 characters, so if "<a" ends at offset 102 the first X stands at 111.
        // Changing the attribute's text or spacing means changing the 9 as well.
        put(f, "<a");
        int32_t at = here(f) + 9;
        put(f, " filepos=XXXXXXXXXX >link</a> ");
        LinkReference r;
        // Assigns just the LinkFixup part of the reference; the fields LinkReference adds keep
        // their initial values.
        static_cast<LinkFixup&>(r) = fixup(url, anchor, at, in_text);
        p.add_link_reference(r);
        links.push_back({at, in_text, leads_to});
    }
    String file(const std::string& name, const std::string& body)
    {
        std::ofstream(folder / name, std::ios::binary) << body;
        return path_from_utf8((folder / name).string());
    }
    std::string path(const std::string& name) { return (folder / name).string(); }

    void compile()
    {
        String menu = file("menu.html",
            "<html><head><title>Menu</title></head><body><p id=\"m\">Menu of the book</p>"
            "</body></html>");
        ASSERT_TRUE(p.begin_body(true));
        const std::string ch1 = path("ch1.html"), ch2 = path("ch2.html"),
                          menu_path = path("menu.html");

        // Chapter one: a frame on the left, links, a script and a form.
        p.add_section(uint32_t(here(text())));
        target(text(), ch1, u"", "<p>Chapter one begins. ");
        target(text(), ch1, u"intro", "<h2 id=\"intro\">Introduction</h2>");
        // The link says "Details" while chapter two registers "details", so it resolves only if
        // anchors are matched without regard to case. The target doesn't exist yet at this point,
        // which is why links are resolved after the last section is written.
        link(text(), ch2, u"Details", "<p id=\"details\">The details");
        // Leads into a frame's document, not the main text, so the patched position must lie
        // beyond the end of the body.
        link(text(), menu_path, u"m", "<p>Menu of the book");
        link(text(), "", u"everywhere", "<b>global words");
        FrameElement left;
        left.source = menu;
        left.name = utf8("menu");
        left.kind = 1;
        left.side = 1;
        left.depth = 1;
        left.flags = 0x100;
        ASSERT_TRUE(p.write_frame_document(left));
        // Compiled as the text stream is: the anchor registered by the
        // frame's compiler at its element, its attribute left out.
        frame_texts.push_back("<body><p>Menu of the book</p> </body>");
        // Four positions are taken around the writes: the function's range excludes the script
        // tags, while the script's range includes both of them. Each must be read before the next
        // put() moves the stream.
        int32_t script_start = here(text());
        put(text(), "<script type=\"text/javascript\">");
        int32_t function_start = here(text());
        put(text(), "function f_hello() { return 1; }");
        int32_t function_end = here(text());
        put(text(), "</script>");
        p.add_script_function(String(u"f_hello"), 0, uint32_t(function_start),
            uint32_t(function_end), uint32_t(script_start), uint32_t(here(text())), true);
        functions.push_back(
            {u"f_hello", function_start, function_end - function_start, 0, "function f_hello()"});
        // The positions of the form and its control are taken before their tags are written, so
        // they point at the "<". The control is added between begin_form() and end_form(), and the
        // form's end is the offset of "</form>".
        FormRecord form;
        form.position = here(text());
        form.name = String(u"order");
        form.action = String(u"oeb:cart");
        put(text(), "<form name=\"order\" action=\"oeb:cart\">");
        FormControlRecord qty;
        qty.position = here(text());
        qty.name = String(u"qty");
        qty.kind = 2;
        qty.value = String(u"1");
        p.begin_form(form);
        put(text(), "<input name=\"qty\" value=\"1\"/>");
        p.add_form_control(qty);
        p.end_form(here(text()));
        put(text(), "</form></p>");

        // Chapter two: the same menu, an inline frame with a script, an
        // external anchor and a global name.
        p.add_section(uint32_t(here(text())));
        target(text(), ch2, u"", "<p>Chapter two. ");
        // Taken before target() moves the stream, so the link target and the external anchor added
        // below share one position.
        int32_t details = here(text());
        target(text(), ch2, u"details", "<p id=\"details\">The details follow.</p>");
        EXPECT_TRUE(p.add_external_anchor(fixup(ch2, u"details", details, true)));
        anchors.push_back({u"details", details, "<p id=\"details\">The details"});
        int32_t everywhere = here(text());
        target(text(), "", u"everywhere", "<b>global words</b>");
        EXPECT_TRUE(p.add_external_anchor(fixup("", u"everywhere", everywhere, true)));
        anchors.push_back({u"everywhere", everywhere, "<b>global words"});
        link(text(), ch1, u"", "<p>Chapter one begins.");
        // Same source under a new name. The document must not be written a second time: the tree
        // of chapter two is expected to show part 1 again, and the next new frame gets part 2.
        left.name = utf8("menu again");
        ASSERT_TRUE(p.write_frame_document(left));
        // The slave-frame element is only a wrapper. The compiled part is expected to hold its
        // content inside a body element, as note_text spells out.
        String inline_text = utf8("<qst:slave-frame name=\"note\"><p>A note <i>aside</i></p>"
                                  "<script type=\"text/javascript\">function f_side() {}</script>"
                                  "</qst:slave-frame>");
        inline_doc.parse(inline_text);
        FrameElement note;
        note.name = utf8("note");
        note.kind = 1;
        note.side = 3;
        note.depth = 1;
        note.split = 2;
        note.document = &inline_doc;
        note.node = inline_doc.first_element();
        ASSERT_TRUE(p.write_frame_document(note));
        const std::string note_text
            = "<body><p>A note <i>aside</i></p><script type=\"text/javascript\">"
              "function f_side() {}</script></body>";
        frame_texts.push_back(note_text);
        // Part starts count from the beginning of the frame stream, so the registered offsets are
        // note_start plus an offset within note_text. "function" stands at 63 there, and the
        // opening script tag is 31 characters long, which puts the script's start at 32.
        int32_t note_start = p.parts()[2].start;
        int32_t side_at = int32_t(note_text.find("function"));
        p.add_script_function(String(u"f_side"), 0, uint32_t(note_start + side_at),
            uint32_t(note_start + side_at + 17), uint32_t(note_start + side_at - 31),
            uint32_t(note_start + side_at + 26), false);
        functions.push_back({u"f_side", side_at, 17, 2, "function f_side()"});
        // A frame of links back into the main text: its compiler writes the
        // placeholders and registers the links with frame-stream positions.
        FrameElement back = left;
        // "#INTRO" again differs in case from the registered "intro". ch4.html is never written to
        // disk; the name is only matched against the target registered further down, after this
        // frame is compiled.
        back.source = file("links.html",
            "<body><a href=\"ch1.html#INTRO\">back</a> <a href=\"ch4.html\">blank</a></body>");
        back.name = utf8("links");
        ASSERT_TRUE(p.write_frame_document(back));
        const std::string links_text = "<body><a filepos=XXXXXXXXXX >back</a> "
                                       "<a filepos=XXXXXXXXXX >blank</a> </body>";
        frame_texts.push_back(links_text);
        int32_t links_start = p.parts()[3].start;
        // Each run is exactly ten X's, so find() and rfind() both give the first X of a run: 17
        // for the first link and 49 for the second. With a longer run rfind() would land inside
        // it.
        size_t first = links_text.find("XXXXXXXXXX"), second = links_text.rfind("XXXXXXXXXX");
        links.push_back({links_start + int32_t(first), false, "<h2 id=\"intro\">Introduction"});
        put(text(), "</p>");

        // A blank section a link leads into stays; a blank one without
        // does not.
        p.add_section(uint32_t(here(text())));
        put(text(), " </div> ");
        p.add_section(uint32_t(here(text())));
        int32_t blank_target = here(text());
        target(text(), path("ch4.html"), u"", " </p> ");
        links.push_back({links_start + int32_t(second), false, " </p> "});
        EXPECT_EQ(blank_target, int32_t(p.sections().back().start));

        // The order matters. The main text must be complete and its end noted before the frame
        // stream is appended, because the stream's position would then include the frames. Links
        // can be resolved only when the targets are registered, and patching comes last, since it
        // writes the resolved positions over the X's in the finished text.
        ASSERT_TRUE(p.write_document_end(text()));
        p.parts()[0].end = here(text());
        ASSERT_TRUE(p.append_frame_stream());
        p.resolve_links();
        p.mark_target_sections();
        ASSERT_TRUE(p.patch_links(text()));
        ASSERT_TRUE(p.status().ok()) << p.status().error();
        ASSERT_TRUE(p.notices().empty()) << p.notices()[0].code << " " << p.notices()[0].argument;
    }
};

// The Palm::PDB records by number.
std::map<uint32_t, Bytes> pdb_records(const std::string& file)
{
    int status = -1;
    std::map<uint32_t, Bytes> records;
    for (const std::string& line : test::palm_pdb_lines(file, status)) {
        if (line.rfind("record ", 0) != 0)
            continue;
        uint32_t n = uint32_t(std::stoul(line.substr(7)));
        std::string hex = line.substr(line.find("data=") + 5);
        Bytes bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        records[n] = bytes;
    }
    EXPECT_EQ(status, 0);
    return records;
}

// Writes a frame tree as one line for comparison: part index, name in quotes, then the children in
// parentheses. A root holding a menu frame and the main text gives "-1''(1'menu' 0'')".
std::string shape(const FrameTreeNode& n)
{
    std::string out = std::to_string(n.part_index) + "'"
        + std::string(reinterpret_cast<const char*>(n.name.data()), n.name.byte_length()) + "'";
    if (!n.has_children())
        return out;
    out += "(";
    for (uint32_t i = 0; i < n.child_count(); ++i)
        out += (i ? " " : "") + shape(n.child(i));
    return out + ")";
}

// Same notation for a tree decoded from the records. A node with children prints -1 in place of
// its decoded part index, and the root prints as "-1''" whatever its name, so the result can be
// compared with the publisher's tree.
std::string shape(const test::DecodedFrameNode& n, bool root)
{
    std::string out = std::to_string(n.has_children ? -1 : n.part_index) + "'" + n.name + "'";
    if (root)
        out = "-1''";
    if (!n.has_children)
        return out;
    out += "(";
    for (size_t i = 0; i < n.children.size(); ++i)
        out += (i ? " " : "") + shape(n.children[i], false);
    return out + ")";
}

TEST(FramedBookOutside, TheReaderAndPalmPdbReadWhatThePublisherCompiled)
{
    install_book_index_tables();
    FramedBookCompile c;
    c.compile();
    // An ASSERT that fails inside compile() only leaves compile(), so without this check the test
    // would go on with a half-written book.
    if (HasFatalFailure())
        return;
    const std::string text = stream_bytes(c.p.text_stream());
    const uint32_t body = c.p.body_length();
    std::vector<FrameTreeNode> trees;
    std::vector<uint32_t> starts;
    // Collects what the written book must contain. Section 2 is the blank one no link leads into,
    // and it is left out unless it is marked to be kept or has a frameset. Sections 0, 1 and 3
    // remain, so trees[2] is the blank section that ch4.html points to.
    for (const SectionRecord& s : c.p.sections())
        if (s.keep || s.has_frameset || s.start != c.p.sections()[2].start) {
            trees.push_back(s.root);
            starts.push_back(s.start);
        }

    const std::string book = c.path("framed.prc");
    EbookBuilder b;
    ASSERT_TRUE(b.open_output(path_from_utf8(book), COMPRESSION_PALMDOC_KIND));
    b.set_full_name(utf8("Framed book"));
    // The length covers the main text and the frame documents appended to it, not the body alone.
    b.set_text_length(uint32_t(text.size()));
    b.set_book_type(2, CODEPAGE_UTF8, 9);
    b.close_image_part();
    b.add_header_flags(c.p.book_flags());
    ASSERT_FALSE(c.p.build_indexes(b));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    b.compress_text(bytes, uint32_t(text.size()));
    RecordPacker packer;
    ASSERT_TRUE(c.p.fill_record_packer(packer));
    // The packer must have dropped the same blank section as the loop above, or the decoded
    // sections would not line up with trees and starts.
    ASSERT_EQ(packer.section_count(), trees.size());
    b.write_frame_records(packer);
    ASSERT_TRUE(b.status().ok()) << b.status().error();
    ASSERT_TRUE(b.write_book(true, bytes, uint32_t(text.size())));
    ASSERT_TRUE(b.close_output());

    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    // Parts 0 to 3 joined in order must give back the compiled stream, so offsets into text hold
    // for served too. Comparing inside ASSERT_TRUE keeps a failure message down to the two sizes.
    std::string served;
    for (uint32_t part = 0; part < 4; ++part)
        served += test::served_part_text(reader, part);
    ASSERT_TRUE(served == text) << served.size() << " of " << text.size();

    // Every patched position leads to its target's text.
    for (const FramedBookCompile::Link& link : c.links) {
        // Frame-stream offsets are shifted by the body's length, since the frames follow the main
        // text. The second link of the links frame is thus read at body + links_start + 49. A
        // placeholder left unpatched makes stoul throw, as it finds no digit.
        size_t at = size_t(link.placeholder) + (link.in_text ? 0 : body);
        size_t position = std::stoul(served.substr(at, 10));
        EXPECT_EQ(served.substr(position, link.leads_to.size()), link.leads_to) << at;
    }
    // Each frame document once, where the part table puts it.
    for (size_t i = 0; i < c.frame_texts.size(); ++i) {
        // Part 0 is the main text, so frame_texts[i] belongs to part i + 1. The reader's range
        // counts from the start of the whole text, while the publisher's part record counts from
        // the start of the frame stream; hence body is added for one and not for the other.
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(reader.section_range(uint32_t(i + 1), &start, &end));
        const PartRecord& part = c.p.parts()[i + 1];
        std::string written
            = text.substr(body + uint32_t(part.start), uint32_t(part.end - part.start));
        EXPECT_EQ(served.substr(start, end - start), written);
        EXPECT_EQ(served.find(written), served.rfind(written));
        // The document itself, or with its placeholders patched.
        if (written.find("filepos") == std::string::npos)
            EXPECT_EQ(written, c.frame_texts[i]);
        else
            EXPECT_EQ(written.size(), c.frame_texts[i].size());
    }
    // The main text must end exactly where the frames begin, and the inline frame's content must
    // not have been left in it.
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(reader.section_range(0, &start, &end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, body);
    EXPECT_EQ(served.substr(0, body).find("A note"), std::string::npos);
    // External anchors and script functions.
    for (const FramedBookCompile::Anchor& a : c.anchors) {
        LinkTarget t;
        ASSERT_TRUE(reader.resolve_target(a.name.data(), uint32_t(a.name.size()), 0, -1, t));
        EXPECT_EQ(t.position, a.position);
        EXPECT_EQ(served.substr(size_t(t.position), a.text.size()), a.text);
    }
    // Functions are looked up as kind 7, anchors above as kind 0. The extra values carry the
    // length and the part, and the position is relative to that part, so the part's start is added
    // before the text is compared.
    for (const FramedBookCompile::Function& f : c.functions) {
        LinkTarget t;
        ASSERT_TRUE(reader.resolve_target(f.name.data(), uint32_t(f.name.size()), 7, -1, t));
        EXPECT_EQ(t.position, f.start);
        EXPECT_EQ(t.extra[0], f.length);
        EXPECT_EQ(t.extra[1], f.part);
        ASSERT_TRUE(reader.section_range(uint32_t(f.part), &start, &end));
        EXPECT_EQ(served.substr(start + uint32_t(t.position), f.text.size()), f.text);
    }

    // Palm::PDB reads the frame records at the numbers record 0 gives.
    std::map<uint32_t, Bytes> records = pdb_records(book);
    const Bytes& r0 = records[0];
    // The last field read below is the four-byte value at offset 212, which needs 216 bytes.
    ASSERT_GE(r0.size(), 216u);
    auto at = [&](uint32_t offset) { return read_be32(r0.data() + offset); };
    // Gathers count consecutive records. A number the dump didn't list yields an empty record,
    // which is passed on to the decoder. Adding such an entry to the map leaves the reference r0
    // valid.
    auto group = [&](uint32_t first, uint32_t count) {
        std::vector<Bytes> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(records[first + i]);
        return out;
    };
    // Four parts for five frame uses and the main text would be too few without sharing: main
    // text, menu, note and links, with the menu used by both chapters.
    ASSERT_EQ(at(196), 4u);
    test::DecodedFrames d = test::decode_frame_records(
        group(at(192), 1), at(196), group(at(208), at(212)), group(at(200), at(204)));
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.parts.size(), 4u);
    EXPECT_EQ(d.parts[0], std::make_pair(0u, body));
    // Decoded part ranges count from the start of the whole text, so body isn't added here as it
    // is for the publisher's own part records.
    EXPECT_EQ(
        text.substr(d.parts[1].first, d.parts[1].second - d.parts[1].first), c.frame_texts[0]);
    ASSERT_EQ(d.sections.size(), trees.size());
    for (size_t i = 0; i < trees.size(); ++i) {
        EXPECT_EQ(d.sections[i].position, starts[i]);
        EXPECT_EQ(shape(d.sections[i].root, true), shape(trees[i])) << i;
    }
    // The two chapters' trees differ; the blank section kept shows the main text.
    EXPECT_EQ(shape(trees[0]), "-1''(1'menu' 0'')");
    // The order of the nodes follows the sides, not the order of writing: the two frames with side
    // 1 stand before the main text, the later one nearer to it, and the note with side 3 stands
    // after it.
    EXPECT_EQ(shape(trees[1]), "-1''(1'menu again' 3'links' 0'' 2'note')");
    EXPECT_EQ(shape(trees[2]), "-1''(0'')");
}

} // namespace
} // namespace quil
