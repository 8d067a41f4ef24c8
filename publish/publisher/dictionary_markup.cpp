// The dictionary handlers of the source compiler: an entry read whole into
// the index builder (headwords and their grammar groups and inflected
// forms, keys into key indexes, short forms, sub-entries, named strings,
// scriptable entries and the entry's "id"), the positions of short forms
// and sub-entries taken while the entry's text is written, and extended
// sub-entries addressed to an entry by its "id".
#include "publish/publisher/dictionary_markup.h"

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/text_utils.h"
#include "database/entry_format.h"
#include "markup/markup_writer.h"
#include "publish/compiler/index_builder.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quil {

namespace {

// The dictionary meaning of an element. content_only marks names that are known but need no work
// of their own: start_element still claims them, and collect walks through them to the parts
// inside.
enum class Element {
    none,
    entry,
    headword,
    grammar_group,
    key,
    short_form,
    subentry,
    ext_subentry,
    string,
    inflections,
    inflected_form,
    exclude_keys,
    compound_keys,
    content_only,
};

struct ElementName {
    const char* name;
    Element kind;
};

// Several names may share one kind, and kind_of takes the first that fits. A name added here must
// contain a colon, since kind_of turns away names without one before it looks at the table.
const ElementName ELEMENT_NAMES[] = {
    {"idx:entry", Element::entry},
    {"tei-ms:entry", Element::entry},
    {"idx:orth", Element::headword},
    {"tei-ms:orth", Element::headword},
    {"idx:gramgrp", Element::grammar_group},
    {"tei-ms:gramgrp", Element::grammar_group},
    {"idx:key", Element::key},
    {"tei-ms:key", Element::key},
    {"idx:short", Element::short_form},
    {"tei-ms:short", Element::short_form},
    {"idx:subentry", Element::subentry},
    {"idx:ext-subentry", Element::ext_subentry},
    {"idx:string", Element::string},
    {"idx:infl", Element::inflections},
    {"idx:iform", Element::inflected_form},
    {"idx:exclude-keys", Element::exclude_keys},
    {"idx:compound-keys", Element::compound_keys},
    {"idx:link", Element::content_only},
    {"idx:uint", Element::content_only},
    {"idx:int", Element::content_only},
};

// Names the lookups and the select language give a meaning of their own.
const char* const RESERVED_NAMES[] = {"anchor", "url", "bof", "eof", "orth", "gramgrp",
    "move_previous", "move_next", "move_first", "move_last", "move_random", "find_next",
    "find_first", "infl", "add_line", "remove_line", "format"};

// An invalid node, a text node and an unknown name all answer Element::none, so callers can pass a
// child or parent number without testing it first.
Element kind_of(const SourceCompiler& c, uint32_t node)
{
    if (!c.valid(node))
        return Element::none;
    const MarkupNode& n = c.node_unchecked(node);
    if (n.kind != NODE_ELEMENT)
        return Element::none;
    // Every name above has a prefix: the book's own elements, which run
    // through here one by one, are refused on that alone.
    MarkupTextView name = c.value_view(n);
    // The length counts bytes, so a wide name is halved to give its number of two-byte units.
    bool prefixed = false;
    for (uint32_t i = 0, units = name.wide() ? name.length / 2 : name.length; i < units; ++i)
        if (name.unit(i) == ':') {
            prefixed = true;
            break;
        }
    if (!prefixed)
        return Element::none;
    for (const ElementName& e : ELEMENT_NAMES)
        if (c.value_is(n, e.name))
            return e.kind;
    return Element::none;
}

bool blank_byte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A string of blanks only gives an empty one: the first loop moves a up to b, and the second then
// has nothing to do.
std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && blank_byte(s[a]))
        ++a;
    while (b > a && blank_byte(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// Bytes of an entry's text that show nothing: blanks and the markup
// brackets (line ends and the no-break space included).
bool invisible_byte(uint8_t b)
{
    return b == '\t' || b == '\n' || b == '\r' || b == 0x10 || b == 0x13 || b == ' ' || b == '<'
        || b == '>' || b == 0xA0;
}

// Empty items are dropped, so "a, ,b" gives "a" and "b". After the last comma find answers npos,
// and the huge count that results makes substr take the rest of the string.
std::vector<std::string> comma_items(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string item = trimmed(list.substr(start, comma - start));
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// Splits at runs of blanks. The length test is needed because trailing blanks leave the outer loop
// with a word of no length.
std::vector<std::string> blank_words(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank_byte(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !blank_byte(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

String attribute_key(const char* name)
{
    String s(name, CODEPAGE_UTF8);
    s.select_all();
    return s;
}

} // namespace

// The comparison is exact, case included. Names of keys, sub-entries and strings are tested here
// before the builder is asked for an index or a column.
bool is_reserved_dictionary_name(const std::string& name)
{
    for (const char* reserved : RESERVED_NAMES)
        if (name == reserved)
            return true;
    return false;
}

DictionaryMarkup::DictionaryMarkup(SourceCompiler& compiler, Publisher& owner)
    : m_compiler(compiler)
    , m_owner(owner)
{
}

DictionaryMarkup::~DictionaryMarkup() = default;

// ---- small readers ----

String DictionaryMarkup::text_of(const std::string& utf8) const
{
    String s;
    s.assign(utf8.data(), uint32_t(utf8.size()), CODEPAGE_UTF8);
    s.select_all();
    return s;
}

// False means the attribute is absent, and out is then left alone. An attribute that is present
// but empty answers true, so callers that need text must test for it themselves. Where decoding
// the references gives nothing, the raw text is used.
bool DictionaryMarkup::attribute(uint32_t node, const char* name, String& out) const
{
    String raw;
    if (!m_compiler.get_attribute(node, attribute_key(name), raw, false))
        return false;
    String decoded;
    raw.select_all();
    (void)decode_char_references(raw, decoded, false);
    out = text_of(path_to_utf8(decoded.is_empty() ? raw : decoded));
    return true;
}

// An absent attribute and an empty one look alike here; use attribute() where the difference
// matters.
std::string DictionaryMarkup::attribute_utf8(uint32_t node, const char* name) const
{
    String v;
    return attribute(node, name, v) ? path_to_utf8(v) : std::string();
}

// Blanks around the word and its case do not count, so " Yes " is a yes; a missing attribute or
// another word is a no.
bool DictionaryMarkup::yes(uint32_t node, const char* name) const
{
    std::string v = trimmed(attribute_utf8(node, name));
    for (char& c : v)
        c = char(ascii_lower(uint8_t(c)));
    return v == "yes";
}

// Looks in three places in turn: the "value" attribute, the attribute named by role, then the text
// inside the element. The first attribute present decides even when it is empty, and the inner
// text is then not read.
String DictionaryMarkup::value(uint32_t node, const char* role) const
{
    String v;
    if (attribute(node, "value", v) || attribute(node, role, v))
        return text_of(trimmed(path_to_utf8(v)));
    // The element's whole text, its references decoded.
    std::string whole;
    std::vector<uint32_t> stack {node};
    while (!stack.empty()) {
        uint32_t at = stack.back();
        stack.pop_back();
        const MarkupNode& n = m_compiler.node_unchecked(at);
        if (n.kind == NODE_TEXT) {
            String raw = m_compiler.value_of(n), decoded;
            raw.select_all();
            (void)decode_char_references(raw, decoded, false);
            whole += path_to_utf8(decoded.is_empty() ? raw : decoded);
            continue;
        }
        if (n.kind != NODE_ELEMENT)
            continue;
        // Children go on the stack last one first, so they come off in document order and the
        // pieces of text join up as they read.
        for (uint32_t i = n.child_count(); i-- > 0;)
            if (m_compiler.valid(n.child(i)))
                stack.push_back(n.child(i));
    }
    return text_of(trimmed(whole));
}

// ---- dispatch ----

bool DictionaryMarkup::start_element(Win32File& file, uint32_t node, bool& keep)
{
    Element kind = kind_of(m_compiler, node);
    // The return value says whether the element belongs to the dictionary; keep is a separate
    // answer, and only an entry started without an index builder sets it to true.
    keep = false;
    switch (kind) {
    case Element::none:
        return false;
    case Element::entry:
        keep = entry_start(file, node);
        return true;
    case Element::exclude_keys:
    case Element::compound_keys:
        word_list(node, kind == Element::exclude_keys);
        return true;
    case Element::ext_subentry:
        ext_subentry_start(file, node);
        return true;
    // Nothing to do: entry_start has already gathered the keys of the entry through collect.
    case Element::key:
        return true;
    default:
        inner_start(file, node);
        return true;
    }
}

// Closes what start_element opened, while the positions are still at hand. A short form only has
// its end noted here; it is not stored until the entry itself ends, because normalise_shorts may
// still widen it or join it to another.
void DictionaryMarkup::before_end(Win32File& file, uint32_t node)
{
    Element kind = kind_of(m_compiler, node);
    if (kind == Element::short_form) {
        if (Span* s = span_of(m_shorts, m_short_at, node))
            s->end = file.position();
    } else if (kind == Element::entry) {
        entry_end(file, node);
    }
}

// Gives the extension begun by ext_subentry_start its end. In these spans index holds the table
// and entry holds the id that the builder gave out, which is why they are passed in that order.
void DictionaryMarkup::after_end(MarkupTextWriter& writer, uint32_t node)
{
    if (kind_of(m_compiler, node) != Element::ext_subentry)
        return;
    IndexBuilder* builder = m_owner.index_builder();
    Win32File* file = writer.file();
    int64_t here = file ? file->position() : -1;
    for (size_t i = 0; i < m_extensions.size();) {
        const Span& s = m_extensions[i];
        if (s.node != node) {
            ++i;
            continue;
        }
        if (builder && here >= 0)
            builder->set_ext_subentry_end(s.index, s.entry, uint32_t(here));
        // i is not advanced after an erase, because the next span has moved into this place.
        m_extensions.erase(m_extensions.begin() + std::ptrdiff_t(i));
    }
    writer.set_after_space(true);
}

// ---- the entry ----

bool DictionaryMarkup::top_level(uint32_t entry) const
{
    // Climbs the parents until one is an entry. The answer decides whether entry_start and
    // entry_end may drop the state shared by an entry and the entries nested in it.
    uint32_t at = m_compiler.node_unchecked(entry).parent;
    while (m_compiler.valid(at)) {
        if (kind_of(m_compiler, at) == Element::entry)
            return false;
        at = m_compiler.node_unchecked(at).parent;
    }
    return true;
}

// Gathers the parts of one entry in document order, before any of them is written. build_entry
// depends on that order, as a grammar group applies to the headwords ahead of it.
void DictionaryMarkup::collect(uint32_t entry, EntryParts& parts) const
{
    const MarkupNode& e = m_compiler.node_unchecked(entry);
    std::vector<uint32_t> stack;
    for (uint32_t i = e.child_count(); i-- > 0;)
        stack.push_back(e.child(i));
    while (!stack.empty()) {
        uint32_t at = stack.back();
        stack.pop_back();
        if (!m_compiler.valid(at) || m_compiler.node_unchecked(at).kind != NODE_ELEMENT)
            continue;
        switch (kind_of(m_compiler, at)) {
        case Element::entry:
            // It and what lies below it belong to that entry.
            parts.nested = true;
            continue;
        case Element::headword:
        case Element::grammar_group:
            parts.heads.push_back(at);
            break;
        case Element::key:
            parts.keys.push_back(at);
            break;
        case Element::short_form:
            parts.shorts.push_back(at);
            break;
        case Element::subentry:
            parts.subentries.push_back(at);
            break;
        case Element::string:
            parts.strings.push_back(at);
            break;
        default:
            break;
        }
        // Recorded parts are walked into as well, so a key placed inside a headword is still
        // found.
        const MarkupNode& n = m_compiler.node_unchecked(at);
        for (uint32_t i = n.child_count(); i-- > 0;)
            stack.push_back(n.child(i));
    }
}

bool DictionaryMarkup::entry_start(Win32File& file, uint32_t node)
{
    // Without a builder there is no index to fill, and the answer true goes back through keep.
    // With one, the answer is false on every path, failures included.
    IndexBuilder* builder = m_owner.index_builder();
    if (!builder)
        return true;
    int64_t position = file.position();
    if (position < 0) {
        m_compiler.set_error(MARKUP_ERR_WRITE);
        return false;
    }
    // An href moves the entry to the place it names. The part from '#' on is cut off before
    // resolving, so "a.html#x" looks up "a.html", and a result of 0 leaves the entry at the
    // current position.
    std::string href = attribute_utf8(node, "href");
    if (!href.empty()) {
        std::string path = m_compiler.resolve(href.substr(0, href.find('#')), false);
        LinkFixup target;
        target.url = path_from_utf8(path);
        target.url.convert_to(CODEPAGE_UTF16);
        int32_t found = path.empty() ? 0 : m_owner.find_target_position(target);
        if (found != 0)
            position = found;
    }
    // One list of short forms serves the entry being written. A nested entry may empty it because
    // an enclosing entry that has both nested entries and short forms is refused below and has put
    // none in it.
    clear_shorts();
    OpenEntry open;
    open.top_level = top_level(node);
    // An entry left open (a source cut short) ends with the next one.
    if (open.top_level)
        m_open.clear();
    open.node = node;
    open.start = position;
    if (open.top_level)
        m_scriptable.clear();

    // The index is chosen by "name", then by "type", and by an empty name when the entry has
    // neither.
    String name;
    if (!attribute(node, "name", name) && !attribute(node, "type", name))
        name = text_of("");
    int32_t index = builder->index_by_name(name);
    if (index < 0) {
        m_compiler.set_error(DICT_ERR_NAME);
        return false;
    }
    open.index = index;
    // The entry goes on the stack before its parts are built, so entry_end can match it by node
    // even if the steps below fail. Its slot is filled in once build_entry has one.
    m_open.push_back(open);
    IndexRecordWriter& writer = *builder->main_writer(index);
    // "spell" brings "wild" with it: spell="yes" alone passes true for both. A refusal with
    // IDX_ERR_SIMILAR_CHANGED is copied to the builder's status, and the entry is still built.
    bool spell = yes(node, "spell");
    if (writer.enable_similar_words(yes(node, "wild") || spell, spell)
        && writer.status().error() == IDX_ERR_SIMILAR_CHANGED)
        builder->status().set_error(IDX_ERR_SIMILAR_CHANGED);

    EntryParts parts;
    collect(node, parts);
    // This must come before keys, short forms, sub-entries and strings, as all of them are
    // attached to the slot it returns.
    int32_t slot = build_entry(parts, index, position);
    if (slot < 0) {
        m_owner.notice_condition(DICT_COND_ENTRY_FAILED, attribute_utf8(node, "id"));
        return false;
    }
    m_open.back().slot = slot;
    // True means failure. The short forms, sub-entries, strings and the entry's id are then not
    // registered.
    if (add_keys(parts, index, slot))
        return false;
    if (!parts.shorts.empty() && parts.nested) {
        m_owner.status().set_error(DICT_ERR_SHORT_AND_NESTED);
    } else {
        // Start, end and tag begin at -1. inner_start fills in the start and before_end the end
        // when the writer reaches the element, finding the span again through m_short_at.
        for (uint32_t s : parts.shorts) {
            m_short_at[s] = m_shorts.size();
            m_shorts.push_back({s, slot, index, -1, -1, -1});
        }
    }
    add_subentries(parts, index, slot, position);
    add_strings(parts, index, slot);
    // Only the start is known now; entry_end works out the length from it when the entry has been
    // written.
    if (yes(node, "scriptable"))
        m_scriptable.push_back({node, slot, index, position, -1, -1});
    (void)m_compiler.register_element_id(node, index, slot);
    return false;
}

// Returns the slot of the main headword, the first one to get a slot, or -1 on failure. The first
// loop finds or makes the slots, and the later ones link them: the position goes on the main
// headword only, and the others point to it.
int32_t DictionaryMarkup::build_entry(const EntryParts& parts, int32_t index, int64_t position)
{
    IndexBuilder& builder = *m_owner.index_builder();
    IndexRecordWriter& writer = *builder.main_writer(index);
    std::vector<Headword> heads;
    bool failed = false;
    int32_t main = -1;
    for (uint32_t node : parts.heads) {
        bool group = kind_of(m_compiler, node) == Element::grammar_group;
        String text = value(node, group ? "gramgrp" : "orth");
        if (text.is_empty())
            continue;
        // For a group, id is the number of the grammar group; for a headword it is a slot in the
        // index. The group flag tells the two apart, and every later loop over heads has to test
        // it.
        if (group) {
            int32_t id = builder.grammar_group_id(text);
            if (id < 0)
                failed = true;
            else
                heads.push_back({text, id, node, true});
            continue;
        }
        // Each headword its own entry: a homograph of an earlier entry, or
        // an earlier entry's form key, keeps its own position and tags.
        int32_t slot = -1;
        (void)writer.find_key(text, true, slot);
        // The answer of find_key is passed over on purpose: a slot still at -1 is what shows that
        // the headword has no place.
        if (slot < 0) {
            failed = true;
            continue;
        }
        add_inflections(node, text, index, slot, failed);
        heads.push_back({text, slot, node, false});
        if (main < 0)
            main = slot;
        // A missing indent reads as an empty string, which atoi turns into 0, and 0 sets nothing.
        int32_t indent = std::atoi(attribute_utf8(node, "indent").c_str());
        if (uint8_t(indent) != 0)
            writer.set_indent(slot, uint8_t(indent));
        String style;
        if (attribute(node, "style", style)) {
            bool bold, italic, underlined, inactive, numbered;
            parse_style_flags(style, bold, italic, underlined, inactive, numbered);
            writer.set_style(slot, bold, italic, underlined, inactive, numbered);
        }
        String format;
        // The format text is stored in the pool and the headword carries only its number. An
        // invalid format sets an error but does not make the headword fail; one with a remark is
        // stored all the same and reported.
        if (attribute(node, "format", format)) {
            EntryFormat checked;
            int32_t answer = checked.parse(format);
            if (answer == ENTRY_FORMAT_INVALID) {
                m_owner.status().set_error(DICT_ERR_FORMAT);
            } else {
                int32_t id = writer.add_pool_text(format, nullptr);
                uint32_t value = uint32_t(id);
                if (id < 0 || writer.add_values(slot, &value, DICT_TAG_FORMAT))
                    failed = true;
                if (answer == ENTRY_FORMAT_REMARK)
                    m_owner.notice_condition(DICT_COND_FORMAT_REMARK, path_to_utf8(text));
            }
        }
    }
    // An entry made of groups alone ends here too, since only a headword can set main.
    if (heads.empty() || main < 0 || failed)
        return -1;
    uint32_t at = uint32_t(position);
    if (writer.add_values(main, &at, DICT_TAG_POSITION))
        return -1;
    uint32_t main_slot = uint32_t(main);
    // The main headword carries the position itself, so it is given no link to itself.
    for (const Headword& h : heads)
        if (!h.group && h.id != main)
            (void)writer.add_values(h.id, &main_slot, DICT_TAG_MAIN_HEADWORD);
    // Each group belongs to the headwords since the group before it.
    std::vector<int32_t> run;
    // With headwords A and B, group G, headword C and group H, G is attached to A and B, and H to
    // C. A headword after the last group gets none.
    for (const Headword& h : heads) {
        if (!h.group) {
            run.push_back(h.id);
            continue;
        }
        uint32_t group = uint32_t(h.id);
        for (int32_t slot : run)
            (void)writer.add_values(slot, &group, DICT_TAG_GRAMMAR_GROUP);
        run.clear();
    }
    add_listed_forms(heads, index, main, failed);
    return main;
}

// Finds the inflection lists inside one headword and turns each into a group of rules tied to the
// headword's slot. Nested entries are passed by, because their own headwords bring them here
// later.
void DictionaryMarkup::add_inflections(
    uint32_t headword, const String& text, int32_t index, int32_t slot, bool& failed)
{
    IndexBuilder& builder = *m_owner.index_builder();
    IndexRecordWriter& writer = *builder.main_writer(index);
    std::vector<uint32_t> stack {headword};
    while (!stack.empty()) {
        uint32_t at = stack.back();
        stack.pop_back();
        const MarkupNode& n = m_compiler.node_unchecked(at);
        if (n.kind != NODE_ELEMENT)
            continue;
        Element kind = kind_of(m_compiler, at);
        if (kind == Element::entry)
            continue;
        if (kind != Element::inflections) {
            for (uint32_t i = n.child_count(); i-- > 0;)
                if (m_compiler.valid(n.child(i)))
                    stack.push_back(n.child(i));
            continue;
        }
        // The two lists run in parallel: position i in one belongs with position i in the other. A
        // form is added to both or to neither.
        std::vector<int32_t> rules, names;
        // Only forms directly below the list are read; those deeper down are not looked for.
        for (uint32_t i = 0; i < n.child_count(); ++i) {
            uint32_t c = n.child(i);
            if (kind_of(m_compiler, c) != Element::inflected_form)
                continue;
            String form;
            (void)attribute(c, "value", form);
            form = text_of(trimmed(path_to_utf8(form)));
            // A form with no value attribute, or a blank one, is reported under its headword and
            // skipped, and the rest of the list goes on.
            if (form.is_empty()) {
                m_owner.notice_condition(DICT_COND_FORM_WITHOUT_VALUE, path_to_utf8(text));
                continue;
            }
            String form_name;
            if (!attribute(c, "name", form_name))
                form_name = text_of("");
            int32_t name_id = builder.form_name_id(form_name);
            int32_t rule = builder.rule_id(text, form);
            if (name_id >= 0 && rule >= 0) {
                rules.push_back(rule);
                names.push_back(name_id);
            }
            // A form the lookup's rule search cannot reach from the
            // headword would be lost: it gets a key that leads there.
            bool known = false;
            if (!builder.add_headword_form(text, form, known) && !known) {
                uint32_t target = uint32_t(slot);
                int32_t own = -1;
                if (writer.add_entry_text(form, true, &target, DICT_TAG_FORM_OF, &own))
                    failed = true;
            }
        }
        // The answers differ in sense here: add_inflection_group says true for success, while
        // add_entry_text above says true for failure.
        if (rules.empty())
            m_owner.notice_condition(DICT_COND_NO_FORMS, path_to_utf8(text));
        else if (!builder.add_inflection_group(rules, names, index, slot))
            failed = true;
    }
}

// Handles forms written as a comma list in the "infl" attribute. On a headword they belong to it
// alone; on a group they belong to all the headwords since the group before.
void DictionaryMarkup::add_listed_forms(
    const std::vector<Headword>& heads, int32_t index, int32_t main, bool& failed)
{
    (void)main;
    IndexBuilder& builder = *m_owner.index_builder();
    IndexRecordWriter& writer = *builder.main_writer(index);
    std::vector<String> run;
    int32_t run_first = -1;
    for (const Headword& h : heads) {
        if (!h.group) {
            run.push_back(h.text);
            if (run_first < 0)
                run_first = h.id;
        }
        for (const std::string& item : comma_items(attribute_utf8(h.node, "infl"))) {
            String form = text_of(item);
            bool known = false;
            // run.empty() is tested first, so a group with no headwords before it is refused and
            // run_first is never used while it is -1.
            bool refused = h.group ? run.empty() || builder.add_group_form(run, form, known, h.id)
                                   : builder.add_headword_form(h.text, form, known);
            if (refused || known)
                continue;
            // A group's form leads to the first headword of its run: with "go" at slot 7, "walk"
            // at slot 8 and a group after them, the target is 7.
            uint32_t target = uint32_t(h.group ? run_first : h.id);
            int32_t own = -1;
            if (writer.add_entry_text(form, true, &target, DICT_TAG_FORM_OF, &own))
                failed = true;
        }
        if (h.group) {
            run.clear();
            run_first = -1;
        }
    }
}

// ---- keys ----

bool DictionaryMarkup::insert_key(const String& text, int32_t index, int32_t key_index,
    int32_t link, bool scriptable, int32_t slot, int32_t& inserted)
{
    // Returns true on failure. The key is stored in its own index and points at the entry's slot
    // under the tag given by link.
    IndexBuilder& builder = *m_owner.index_builder();
    IndexRecordWriter& keys = *builder.secondary_writer(key_index);
    uint32_t target = uint32_t(slot);
    int32_t key = -1;
    if (keys.add_entry_text(text, false, &target, uint32_t(link), &key) || key < 0)
        return true;
    inserted = key;
    // A scriptable key needs the way back as well, so the main entry also stores the number of the
    // key, under the tag for this pair of indexes.
    if (scriptable) {
        int32_t tag = builder.link_tag(index, key_index);
        uint32_t value = uint32_t(key);
        if (tag < 0 || builder.main_writer(index)->add_values(slot, &value, uint32_t(tag)))
            return true;
    }
    return false;
}

// Returns true on failure. A reserved name or one that has no index stops at once; a key that
// cannot be inserted is remembered in failed while the keys after it are still tried.
bool DictionaryMarkup::add_keys(const EntryParts& parts, int32_t index, int32_t slot)
{
    IndexBuilder& builder = *m_owner.index_builder();
    bool failed = false;
    for (uint32_t node : parts.keys) {
        String text = value(node, "key");
        if (text.is_empty()) {
            m_owner.notice_condition(DICT_COND_EMPTY_KEY, attribute_utf8(node, "name"));
            continue;
        }
        int32_t indent = std::atoi(attribute_utf8(node, "indent").c_str());
        String style;
        bool styled = attribute(node, "style", style);
        bool scriptable = yes(node, "scriptable");
        bool exact = yes(node, "exact");
        String name;
        if (!attribute(node, "name", name) && !attribute(node, "type", name))
            name = text_of("");
        if (is_reserved_dictionary_name(path_to_utf8(name))) {
            m_compiler.set_error(DICT_ERR_RESERVED);
            return true;
        }
        int32_t link = -1;
        int32_t key_index = builder.key_index_by_name(name, index, link);
        if (key_index < 0) {
            m_compiler.set_error(DICT_ERR_NAME);
            return true;
        }
        IndexRecordWriter& keys = *builder.secondary_writer(key_index);
        // An index can change to exact order only while it is empty. An exact key meeting an empty
        // plain index passes and switches it below; an exact key meeting a filled plain index, or
        // a plain key meeting an exact index, is refused.
        if (exact != keys.exact_order() && (keys.entry_count() > 0 || !exact)) {
            // One index orders its keys one way only.
            m_compiler.set_error(DICT_ERR_EXACT_MIXED);
            continue;
        }
        if (exact && !keys.exact_order())
            (void)keys.use_exact_order();
        int32_t last = -1;
        bool key_failed = false;
        String each_word;
        // The attribute works by being present; its value is not read. The words are cut from a
        // lower-case copy, while a key kept whole is inserted with its case as written.
        if (m_compiler.get_attribute(node, attribute_key("each-word"), each_word, false)) {
            String lower = text;
            lower.to_lower();
            std::string pending;
            for (const std::string& word : blank_words(path_to_utf8(lower))) {
                String w = text_of(word);
                // The word lists are searched by bytes, so the word is first brought to the
                // builder's code page; the key itself is built from the UTF-8 word.
                if (builder.code_page() > 0)
                    (void)w.convert_to(builder.code_page());
                // With "the" excluded and "de" a compound word, "The Vin de Table" gives the keys
                // "vin" and "de table". "de" waits in pending until a plain word takes it along,
                // and an excluded word throws away what is waiting.
                if (builder.excluded_words().find(w.data(), w.byte_length()) >= 0) {
                    pending.clear();
                    continue;
                }
                if (builder.compound_words().find(w.data(), w.byte_length()) >= 0) {
                    pending += word + " ";
                    continue;
                }
                key_failed |= insert_key(
                    text_of(pending + word), index, key_index, link, scriptable, slot, last);
                pending.clear();
            }
        } else {
            key_failed = insert_key(text, index, key_index, link, scriptable, slot, last);
        }
        failed |= key_failed;
        // last is still -1 when no word was left to insert, for example when all were excluded,
        // and there is then no key to style.
        if (key_failed || last < 0)
            continue;
        if (uint8_t(indent) != 0)
            keys.set_indent(last, uint8_t(indent));
        if (styled) {
            bool bold, italic, underlined, inactive, numbered;
            parse_style_flags(style, bold, italic, underlined, inactive, numbered);
            keys.set_style(last, bold, italic, underlined, inactive, numbered);
        }
    }
    return failed;
}

// ---- sub-entries, strings, word lists ----

void DictionaryMarkup::add_subentries(
    const EntryParts& parts, int32_t index, int32_t slot, int64_t start)
{
    // Prepares a span for each sub-entry, but its offset can only be written once the writer
    // reaches it, in inner_start. The span's start is the position of the entry, not of the
    // sub-entry. The first bad name ends the loop.
    IndexBuilder& builder = *m_owner.index_builder();
    for (uint32_t node : parts.subentries) {
        String name;
        if (!attribute(node, "name", name) || name.is_blank()) {
            m_owner.status().set_error(DICT_ERR_NO_NAME);
            return;
        }
        if (is_reserved_dictionary_name(path_to_utf8(name))) {
            m_owner.status().set_error(DICT_ERR_RESERVED);
            return;
        }
        int32_t tag = -1, column = -1;
        int32_t result = builder.value_column(name, index, VALUE_COLUMN_SUBENTRY, tag, column);
        if (result != 0) {
            m_owner.status().set_error(result);
            return;
        }
        m_subentry_at[node] = m_subentries.size();
        m_subentries.push_back({node, slot, index, start, -1, tag});
    }
}

// The string goes into the pool and the entry stores its number under the column's tag. The name
// must not be blank and the value must be present, though it may be empty; the first failure
// leaves the remaining strings out.
void DictionaryMarkup::add_strings(const EntryParts& parts, int32_t index, int32_t slot)
{
    IndexBuilder& builder = *m_owner.index_builder();
    IndexRecordWriter& writer = *builder.main_writer(index);
    for (uint32_t node : parts.strings) {
        String name, text;
        if (!attribute(node, "name", name) || name.is_blank() || !attribute(node, "value", text)) {
            m_owner.status().set_error(DICT_ERR_STRING);
            return;
        }
        if (is_reserved_dictionary_name(path_to_utf8(name))) {
            m_owner.status().set_error(DICT_ERR_RESERVED);
            return;
        }
        int32_t tag = -1, column = -1;
        int32_t result = builder.value_column(name, index, VALUE_COLUMN_STRING, tag, column);
        if (result != 0) {
            m_owner.status().set_error(result);
            return;
        }
        int32_t id = writer.add_pool_text(text, nullptr);
        uint32_t value = uint32_t(id);
        if (id < 0 || writer.add_values(slot, &value, uint32_t(tag))) {
            m_owner.status().set_error(DICT_ERR_NAME);
            return;
        }
    }
}

// add_keys consults the lists as they stand when an entry starts, so a list affects only the
// entries that start after it.
void DictionaryMarkup::word_list(uint32_t node, bool exclude)
{
    IndexBuilder* builder = m_owner.index_builder();
    String list;
    if (!builder || !attribute(node, "value", list))
        return;
    builder->add_words(list, exclude ? builder->excluded_words() : builder->compound_words());
}

// Registers a piece that lies outside the entry it adds to and names that entry by its id in
// "extends". The builder returns the piece's own id, which after_end needs to set its end.
void DictionaryMarkup::ext_subentry_start(Win32File& file, uint32_t node)
{
    IndexBuilder* builder = m_owner.index_builder();
    if (!builder)
        return;
    String name;
    if (!attribute(node, "name", name) || name.is_blank()) {
        m_compiler.set_error(DICT_ERR_NO_NAME);
        return;
    }
    int32_t table = builder->ext_subentry_table(name);
    if (table < 0)
        m_compiler.set_error(DICT_ERR_NAME);
    String extends;
    if (!attribute(node, "extends", extends) || extends.is_blank()) {
        m_compiler.set_error(DICT_ERR_NO_EXTENDS);
        return;
    }
    int64_t here = file.position();
    int32_t id = -1;
    int32_t result = here < 0
        ? DICT_ERR_NAME
        : builder->add_ext_subentry(extends, yes(node, "scriptable"), table, uint32_t(here), id);
    if (result != 0) {
        m_compiler.set_error(result);
        return;
    }
    // Every extension is given its end, scriptable or not: one left
    // without would fail the whole index at the build.
    m_extensions.push_back({node, id, table, here, -1, -1});
}

// ---- positions while the entry is written ----

void DictionaryMarkup::inner_start(Win32File& file, uint32_t node)
{
    Element kind = kind_of(m_compiler, node);
    // start_element sends several other kinds here too, such as headwords and strings; they have
    // no position to note.
    if (kind != Element::short_form && kind != Element::subentry)
        return;
    int64_t here = file.position();
    if (here < 0)
        return;
    if (kind == Element::short_form) {
        Span* s = span_of(m_shorts, m_short_at, node);
        if (s && s->start < 0)
            s->start = here;
        return;
    }
    IndexBuilder* builder = m_owner.index_builder();
    Span* s = span_of(m_subentries, m_subentry_at, node);
    // end serves as the mark that the offset has been written, so a second visit to the same node
    // adds nothing.
    if (!s || s->end >= 0 || !builder)
        return;
    s->end = here;
    // The offset counts from the entry's position: an entry at 1000 with a sub-entry at 1240
    // stores 240.
    uint32_t offset = uint32_t(here - s->start);
    IndexRecordWriter* writer = builder->main_writer(s->index);
    if (!writer || writer->add_values(s->entry, &offset, uint32_t(s->tag)))
        builder->status().set_error(DICT_ERR_NAME);
}

// The place found in the map is checked against the node, since normalise_shorts reorders and
// joins spans without updating the map. The pointer holds only until the list next changes.
DictionaryMarkup::Span* DictionaryMarkup::span_of(
    std::vector<Span>& list, const std::unordered_map<uint32_t, size_t>& at, uint32_t node)
{
    auto found = at.find(node);
    return found != at.end() && found->second < list.size() && list[found->second].node == node
        ? &list[found->second]
        : nullptr;
}

void DictionaryMarkup::clear_shorts()
{
    m_shorts.clear();
    m_short_at.clear();
}

// Tidies the short forms of a finished entry: drops the unusable ones, sorts them, reads the
// written text back to see what lies between them, widens each over gaps that show nothing, and
// joins those that then touch.
void DictionaryMarkup::normalise_shorts(Win32File& file, int64_t start, int64_t end)
{
    std::vector<Span>& spans = m_shorts;
    // A span that was never opened or never closed still has a -1 and goes out here, along with
    // empty ones and those reaching outside the entry.
    spans.erase(
        std::remove_if(spans.begin(), spans.end(),
            [&](const Span& s) { return s.start < start || s.end > end || s.end <= s.start; }),
        spans.end());
    if (spans.empty())
        return;
    // The scan below moves forward through the spans with a single index, so they must be in order
    // of their start.
    std::stable_sort(
        spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // The entry's text as written, bounded so a huge entry cannot fill
    // memory.
    uint64_t length = uint64_t(end - start);
    if (length > m_read_limit) {
        m_compiler.set_error(SRC_ERR_PIECE_TOO_LARGE);
        m_owner.notice_condition(DICT_COND_ENTRY_FAILED,
            "entry at " + std::to_string(start) + " is longer than " + std::to_string(m_read_limit)
                + " bytes");
        spans.clear();
        return;
    }
    std::vector<uint8_t> text(length);
    // The file is still being written, so the position has to be put back after the read, or the
    // next output would land inside this entry. If either step fails, the spans are dropped.
    int64_t here = file.position();
    bool read = file.seek(start, 0) == start
        && file.read(text.data(), uint32_t(length)) == uint32_t(length);
    if (file.seek(here, 0) != here || !read) {
        m_compiler.set_error(ERR_READ);
        spans.clear();
        return;
    }
    // k is the span the scan is in or heading for, and visible counts the bytes shown since the
    // last span. Markup is followed inside spans as well, so a tag that crosses the edge of one is
    // still recognised.
    size_t k = 0;
    bool inside_span = false, in_markup = false;
    uint64_t visible = 0;
    for (uint64_t i = 0; i < length; ++i) {
        int64_t at = start + int64_t(i);
        while (k < spans.size() && spans[k].end <= at) {
            ++k;
            inside_span = false;
        }
        bool in_span = k < spans.size() && spans[k].start <= at;
        if (in_span && !inside_span) {
            // Nothing shown since the previous span: the span takes the
            // blanks and markup before it.
            int64_t back = k > 0 ? spans[k - 1].end : start;
            // With spans 100 to 120 and 125 to 140 and only "<br/>" between them, the second is
            // moved back to 120, and the joining step below makes one span of 100 to 140.
            if (visible == 0 && back < spans[k].start)
                spans[k].start = back;
            inside_span = true;
            visible = 0;
        }
        uint8_t b = text[size_t(i)];
        if (b == '<')
            in_markup = true;
        if (!in_markup && !in_span && !invisible_byte(b))
            ++visible;
        if (b == '>')
            in_markup = false;
    }
    // When nothing is shown after the last span, it is stretched to the end of the entry. The
    // second test covers a last span that reaches the end itself and so was never passed by the
    // scan.
    if (visible == 0 || k < spans.size())
        spans.back().end = std::max(spans.back().end, end);
    std::vector<Span> merged;
    // Only spans that meet exactly are joined, and the joined span keeps the slot and index of the
    // first.
    for (const Span& s : spans) {
        if (!merged.empty() && merged.back().end == s.start)
            merged.back().end = s.end;
        else
            merged.push_back(s);
    }
    spans.swap(merged);
}

// Acts only when the node is the innermost open entry. The record is copied before it is popped,
// because its slot, index and start are needed to the end.
void DictionaryMarkup::entry_end(Win32File& file, uint32_t node)
{
    if (m_open.empty() || m_open.back().node != node)
        return;
    OpenEntry entry = m_open.back();
    m_open.pop_back();
    IndexBuilder* builder = m_owner.index_builder();
    if (!builder)
        return;
    int64_t end = file.position();
    IndexRecordWriter* writer = builder->main_writer(entry.index);
    if (end >= 0 && writer && entry.slot >= 0 && !m_shorts.empty()) {
        // An href can place the start at or past the end of the written text. There is then no
        // stretch to read back, and the next line alone removes spans that were not opened and
        // closed.
        if (entry.start < end)
            normalise_shorts(file, entry.start, end);
        std::erase_if(m_shorts, [](const Span& s) { return s.start < 0 || s.end < s.start; });
        // A single span counts as the whole entry when at most 7 bytes lie outside it. For an
        // entry of 200 bytes a span of 195 is enough (200 < 203), and one of 190 is not (200 is
        // not below 198).
        if (m_shorts.size() == 1 && end - entry.start < m_shorts[0].end - m_shorts[0].start + 8) {
            uint32_t v[2]
                = {uint32_t(m_shorts[0].start), uint32_t(m_shorts[0].end - m_shorts[0].start)};
            (void)writer->add_values(entry.slot, v, DICT_TAG_SHORT_WHOLE);
        } else {
            for (const Span& s : m_shorts) {
                if (s.entry < 0)
                    continue;
                // The pair is the position in the file and the length, unlike a sub-entry, which
                // is stored as an offset from its entry.
                uint32_t v[2] = {uint32_t(s.start), uint32_t(s.end - s.start)};
                (void)writer->add_values(s.entry, v, DICT_TAG_SHORT);
            }
        }
    }
    clear_shorts();
    for (size_t i = 0; i < m_scriptable.size();) {
        Span& s = m_scriptable[i];
        if (s.node != node) {
            ++i;
            continue;
        }
        // An end that is unknown or not past the start gives a length of 0. The 0 is still stored
        // with the entry, but the builder is not told of a scriptable entry.
        uint32_t length = end > s.start ? uint32_t(end - s.start) : 0;
        if (writer)
            (void)writer->add_values(s.entry, &length, DICT_TAG_SCRIPTABLE_LENGTH);
        if (length != 0)
            builder->add_scriptable_entry(uint32_t(s.start), length, s.index, s.entry);
        m_scriptable.erase(m_scriptable.begin() + std::ptrdiff_t(i));
    }
    // Sub-entries of an outer entry may still be written after a nested one ends, so these lists
    // have to live until the outermost entry closes.
    if (entry.top_level) {
        m_scriptable.clear();
        m_subentries.clear();
        m_subentry_at.clear();
    }
}

} // namespace quil
