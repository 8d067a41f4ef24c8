// Reading CSS style texts into rules and running the cascade for one element
// into a computed style and its presentational markup.
#include "markup/style_sheet.h"

#include "core/chars/shared_wstring.h"
#include "core/files/string_file.h"
#include "core/files/win32_file.h"
#include "markup/computed_style.h"
#include "markup/markup_document.h"

#include <algorithm>
#include <vector>

namespace quil {

namespace {

// Reads CSS text into rules and applies them to one element at a time. load_file and parse_text
// feed parse, which cuts the text into selector lists and declaration blocks, appends each rule
// and files it in an index by its selectors' parts. apply_to_element gathers the declarations of
// matching rules and of the style attribute, sorts them, applies them to a new ComputedStyle and
// lets that produce its markup. The style is then pushed on m_styles, which owns it until
// pop_style. The counter m_order must keep rising through all parsing, since it tells which
// declaration came later.
bool is_blank(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// The bound on i + 1 allows the question at any position, the end of the text included.
bool comment_at(const std::u16string& t, size_t i)
{
    return i + 1 < t.size() && t[i] == u'/' && t[i + 1] == u'*';
}

// Past the comment starting at i (to the end of the text when unclosed).
size_t skip_comment(const std::u16string& t, size_t i)
{
    size_t end = t.find(u"*/", i + 2);
    return end == std::u16string::npos ? t.size() : end + 2;
}

size_t skip_blanks_and_comments(const std::u16string& t, size_t i)
{
    // Blanks and comments may alternate, so both steps repeat until neither applies. The result
    // never passes t.size() when i did not, which parse needs: compare throws for a position
    // beyond the end.
    for (;;) {
        while (i < t.size() && is_blank(t[i]))
            ++i;
        if (!comment_at(t, i))
            return i;
        i = skip_comment(t, i);
    }
}

// A piece of the style text, in the text's own code page where it can be.
String piece(const std::u16string& units, int32_t code_page)
{
    String s;
    s.assign_utf16(units.c_str());
    // Empty pieces and text in UTF-16 or an unknown code page stay as assigned. A piece that
    // cannot be converted stays in UTF-16.
    if (code_page != CODEPAGE_UTF16 && code_page != CODEPAGE_UNKNOWN && !units.empty()) {
        String converted(s);
        if (converted.convert_to(code_page))
            s = converted;
    }
    s.select_all();
    return s;
}

bool same_nocase(const String& a, const String& b)
{
    return a.equals_nocase(b);
}

// The text in ASCII lower case; false when it holds another character.
bool ascii_key(const std::u16string& text, std::string& key)
{
    // On false, key holds just the characters before the first non-ASCII one, so callers may use
    // it only while their ASCII flag is set. "H1" gives "h1".
    key.clear();
    for (char16_t c : text) {
        if (c >= 0x80)
            return false;
        key += char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return true;
}

// Splits the selector in [a, b) at its punctuation. For "a.nav:link" the letter a goes to part 0,
// '.' switches to part 1 for "nav", and ':' to part 3 for "link"; the id stays empty. A blank or
// comment ends the reading, so the space in front of '{' does not get into a part.
CssSelector parse_selector(const std::u16string& t, size_t a, size_t b, int32_t code_page)
{
    std::u16string parts[4]; // element, class, id, pseudo-class
    size_t i = skip_blanks_and_comments(t, a);
    int part = 0;
    for (; i < b; ++i) {
        char16_t c = t[i];
        if (is_blank(c) || comment_at(t, i))
            break;
        if (part == 0 && (c == u'.' || c == u'#' || c == u':')) {
            part = c == u'.' ? 1 : c == u'#' ? 2 : 3;
            continue;
        }
        if (part == 1 && (c == u'#' || c == u':')) {
            part = c == u'#' ? 2 : 3;
            continue;
        }
        parts[part] += c;
    }
    CssSelector s;
    s.element = piece(parts[0], code_page);
    s.cls = piece(parts[1], code_page);
    s.id = piece(parts[2], code_page);
    s.pseudo = piece(parts[3], code_page);
    for (String* p : {&s.element, &s.cls, &s.id, &s.pseudo})
        if (p->is_empty())
            p->clear();
    s.ascii_keys = true;
    // ascii_key stands left of the &&, so each part gets its key even after an earlier one has
    // failed.
    for (int k = 0; k < 4; ++k)
        s.ascii_keys = ascii_key(parts[k], s.keys[k]) && s.ascii_keys;
    return s;
}

} // namespace

// Answers -1 unless the text begins with the rule, in either case, followed by a quoted name and a
// later ';'. A blank or comment in front of the rule already makes it -1.
int32_t read_charset_rule(const String& text)
{
    std::u16string t = utf16_of(text);
    const std::u16string rule = u"@charset";
    if (t.size() < rule.size())
        return -1;
    for (size_t k = 0; k < rule.size(); ++k) {
        char16_t c = t[k] >= u'A' && t[k] <= u'Z' ? char16_t(t[k] + 32) : t[k];
        if (c != rule[k])
            return -1;
    }
    size_t i = rule.size();
    while (i < t.size() && is_blank(t[i]))
        ++i;
    if (i >= t.size() || t[i] != u'"')
        return -1;
    // For @charset "utf-8"; the opening quote is at 9 and the closing one at 15, so the name is
    // the 5 units from 10.
    size_t end = t.find(u'"', i + 1);
    if (end == std::u16string::npos || t.find(u';', end) == std::u16string::npos)
        return -1;
    String name = piece(t.substr(i + 1, end - i - 1), CODEPAGE_UTF16);
    String probe;
    probe.set_code_page(-1);
    // A result of 0 means success, with the code page left in probe.
    if (MarkupDocument::charset_to_code_page(probe, name) != 0)
        return -1;
    return probe.code_page();
}

// ---- rules ----

CssRule::CssRule()
    : selectors(5)
    , declarations(5)
{
}

// Delegates to the default constructor so that both lists exist before the assignment resets and
// fills them.
CssRule::CssRule(const CssRule& other)
    : CssRule()
{
    *this = other;
}

CssRule& CssRule::operator=(const CssRule& other)
{
    // Without this test the reset below would empty the source before it is copied.
    if (this == &other)
        return *this;
    selectors.reset(other.selectors.count());
    for (uint32_t i = 0; i < other.selectors.count(); ++i)
        selectors.append(other.selectors.at(i));
    declarations.reset(other.declarations.count());
    for (uint32_t i = 0; i < other.declarations.count(); ++i)
        declarations.append(other.declarations.at(i));
    return *this;
}

void CssRule::reset()
{
    selectors.reset(5);
    declarations.reset(5);
}

void CssRule::add_declaration(const String& name, const String& value, uint32_t order)
{
    // A declaration lacking its name or value is dropped without notice. parse_declarations counts
    // its order number all the same, which leaves a gap but keeps the sequence rising.
    if (name.is_empty() || value.is_empty())
        return;
    CssDeclaration d;
    d.name = name;
    d.value = value;
    d.order = order;
    declarations.append(d);
}

// Answers the index of the first matching selector, or -1; apply_to_element takes the specificity
// from the selector at that index. An empty part of a selector accepts anything, while a filled
// part must equal the element's, ignoring case.
int32_t CssRule::matches(
    const String& name, const String& cls, const String& id, const String& pseudo) const
{
    for (uint32_t i = 0; i < selectors.count(); ++i) {
        const CssSelector& s = selectors.at(i);
        if ((s.element.is_empty() || same_nocase(s.element, name))
            && (s.cls.is_empty() || same_nocase(s.cls, cls))
            && (s.id.is_empty() || same_nocase(s.id, id))
            && (s.pseudo.is_empty() || same_nocase(s.pseudo, pseudo)))
            return int32_t(i);
    }
    return -1;
}

// The element's counterpart to the keys parse_selector makes. They are computed once per element,
// so testing many rules needs plain string comparisons only. With ascii false the keys may be cut
// short and must not be compared.
CssElementKeys css_element_keys(
    const String& name, const String& cls, const String& id, const String& pseudo)
{
    CssElementKeys e;
    e.ascii = true;
    const String* parts[] = {&name, &cls, &id, &pseudo};
    for (int k = 0; k < 4; ++k)
        e.ascii = ascii_key(utf16_of(*parts[k]), e.keys[k]) && e.ascii;
    return e;
}

int32_t CssRule::matches(const CssElementKeys& keys, const String& name, const String& cls,
    const String& id, const String& pseudo) const
{
    // Keys that may be incomplete are of no use here, so the slower comparison of the texts does
    // the whole job.
    if (!keys.ascii)
        return matches(name, cls, id, pseudo);
    for (uint32_t i = 0; i < selectors.count(); ++i) {
        const CssSelector& s = selectors.at(i);
        bool match = true;
        // Both sides are already in lower case, so equality is enough. A selector with a non-ASCII
        // part falls back to comparing the texts.
        if (s.ascii_keys) {
            for (int k = 0; k < 4 && match; ++k)
                match = s.keys[k].empty() || s.keys[k] == keys.keys[k];
        } else {
            match = (s.element.is_empty() || same_nocase(s.element, name))
                && (s.cls.is_empty() || same_nocase(s.cls, cls))
                && (s.id.is_empty() || same_nocase(s.id, id))
                && (s.pseudo.is_empty() || same_nocase(s.pseudo, pseudo));
        }
        if (match)
            return int32_t(i);
    }
    return -1;
}

// Writes a rule such as p.note, h1 on one line, then the braces with one tabbed name:value; line
// per declaration. Texts go out in the bytes they are stored in, with no conversion.
bool CssRule::write(Win32File& file) const
{
    bool ok = true;
    // A short write clears ok but does not stop the rest. An empty text skips the call, so the
    // element part of ".note" writes nothing.
    auto bytes = [&](const String& s) {
        if (s.byte_length() && file.write(s.data(), s.byte_length()) != s.byte_length())
            ok = false;
    };
    auto literal = [&](const char* text) {
        uint32_t n = uint32_t(std::char_traits<char>::length(text));
        if (file.write(text, n) != n)
            ok = false;
    };
    for (uint32_t i = 0; i < selectors.count(); ++i) {
        const CssSelector& s = selectors.at(i);
        if (i)
            literal(", ");
        bytes(s.element);
        if (!s.cls.is_empty()) {
            literal(".");
            bytes(s.cls);
        }
        if (!s.id.is_empty()) {
            literal("#");
            bytes(s.id);
        }
        if (!s.pseudo.is_empty()) {
            literal(":");
            bytes(s.pseudo);
        }
    }
    literal("\r\n{\r\n");
    for (uint32_t i = 0; i < declarations.count(); ++i) {
        literal("\t");
        bytes(declarations.at(i).name);
        literal(":");
        bytes(declarations.at(i).value);
        literal(";\r\n");
    }
    literal("}\r\n");
    return ok;
}

// ---- the sheet ----

StyleSheet::StyleSheet()
    : m_styles(4)
{
}

StyleSheet::~StyleSheet()
{
    // The list holds plain pointers that the sheet owns, so styles not yet popped are deleted
    // here.
    while (pop_style()) { }
}

bool StyleSheet::load_file(const String& path, int32_t default_code_page, int32_t target_code_page)
{
    String text;
    load_text_file(text, path);
    if (text.error() != 0) {
        set_error(STYLE_ERR_FILE_UNREADABLE);
        return false;
    }
    // The sheet's own charset rule wins over the caller's default, and both count only when
    // loading left the code page unknown.
    if (text.code_page() == CODEPAGE_UNKNOWN) {
        int32_t charset = read_charset_rule(text);
        text.set_code_page(charset != -1 ? charset : default_code_page);
    }
    // -1 keeps the text's code page. If the conversion fails, the error is set but the text is
    // still parsed in its old code page and the answer is true, so callers interested in this must
    // look at the error.
    if (target_code_page != -1 && text.code_page() != target_code_page) {
        String converted(text);
        if (converted.convert_to(target_code_page))
            text = converted;
        else
            set_error(STYLE_ERR_CONVERSION);
    }
    text.select_all();
    parse(utf16_of(text), text.code_page());
    return true;
}

bool StyleSheet::write_file(const String& path)
{
    Win32File file;
    if (!file.open(path, OPEN_CREATE_WRITE, 0)) {
        set_error(STYLE_ERR_DUMP_FILE);
        return false;
    }
    bool ok = true;
    // write stands left of the &&, so the remaining rules are still written after one has failed.
    for (uint32_t r = 0; r < m_rules.count(); ++r)
        ok = m_rules.at(r).write(file) && ok;
    file.close();
    return ok;
}

bool StyleSheet::parse_text(const String& text)
{
    // Works on a copy, so selecting everything does not change the caller's range.
    String whole(text);
    whole.select_all();
    parse(utf16_of(whole), whole.code_page());
    return true;
}

void StyleSheet::append_rules(const StyleSheet& other)
{
    // Adds the other sheet's rules behind this one's. Its order numbers are shifted by m_order:
    // with 5 numbers used here, its number 2 becomes 7, so its declarations count as later. other
    // must be a different sheet, because the loop reads its rule count while rules are being
    // added.
    CssRule rule;
    for (uint32_t r = 0; r < other.m_rules.count(); ++r) {
        rule = other.m_rules.at(r);
        for (uint32_t d = 0; d < rule.declarations.count(); ++d)
            rule.declarations.at(d).order += m_order;
        uint32_t before = m_rules.count();
        m_rules.append(rule);
        // Only a rule that was really appended is indexed; an index entry without a rule would
        // send apply_to_element past the end of m_rules.
        if (m_rules.count() > before)
            index_rule(before);
    }
    // Moves past the shifted numbers, so whatever is parsed next is later than both sheets.
    m_order += other.m_order;
}

// Reads name and value pairs from i and returns the position behind the closing '}', or the end of
// the text if there is none. That second ending lets apply_to_element pass a style attribute,
// which has no braces, starting at 0.
size_t StyleSheet::parse_declarations(
    const std::u16string& t, size_t i, int32_t code_page, CssRule& rule)
{
    for (;;) {
        i = skip_blanks_and_comments(t, i);
        if (i >= t.size())
            return i;
        if (t[i] == u'}')
            return i + 1;
        size_t name_start = i;
        while (i < t.size() && t[i] != u':' && !is_blank(t[i]) && !comment_at(t, i))
            ++i;
        std::u16string name = t.substr(name_start, i - name_start);
        i = skip_blanks_and_comments(t, i);
        if (i >= t.size() || t[i] != u':') {
            // No colon: the rest of the block is abandoned.
            while (i < t.size() && t[i] != u'}')
                i = comment_at(t, i) ? skip_comment(t, i) : i + 1;
            return i < t.size() ? i + 1 : i;
        }
        i = skip_blanks_and_comments(t, i + 1);
        std::u16string value;
        while (i < t.size() && t[i] != u';' && t[i] != u'}') {
            if (comment_at(t, i)) {
                value += u' ';
                i = skip_comment(t, i);
            } else {
                value += t[i++];
            }
        }
        rule.add_declaration(piece(name, code_page), piece(css_trimmed(value), code_page), m_order);
        ++m_order;
        if (i >= t.size())
            return i;
        // Steps over the character that ended the value: '}' ends the block, ';' leads on to the
        // next declaration.
        if (t[i++] == u'}')
            return i;
    }
}

void StyleSheet::parse(const std::u16string& t, int32_t code_page)
{
    // One rule object serves the whole text; it is reset before each selector list, which also
    // discards selectors left from a list that had no block.
    CssRule rule;
    size_t i = 0;
    while (i < t.size()) {
        // Between rules.
        for (;;) {
            i = skip_blanks_and_comments(t, i);
            // The HTML comment marks around an embedded sheet are skipped, but what stands between
            // them is read as CSS.
            if (t.compare(i, 4, u"<!--") == 0)
                i += 4;
            else if (t.compare(i, 3, u"-->") == 0)
                i += 3;
            else
                break;
        }
        // Another '<' here, such as the start of an end tag, finishes the sheet; rules read so far
        // are kept.
        if (i >= t.size() || t[i] == u'<')
            return;
        if (t[i] == u'@') {
            // A statement starting with '@' is passed over up to its ';' and adds no rule. A ';'
            // inside a comment does not end it.
            while (i < t.size() && t[i] != u';')
                i = comment_at(t, i) ? skip_comment(t, i) : i + 1;
            ++i;
            continue;
        }
        // Selector list.
        rule.reset();
        // mark is where the current selector starts. In "h1, p {" the comma closes h1 and moves
        // mark behind itself, and the brace closes p.
        size_t mark = i;
        bool block = false;
        for (; i < t.size(); ++i) {
            if (t[i] == u',') {
                rule.selectors.append(parse_selector(t, mark, i, code_page));
                mark = i + 1;
            } else if (t[i] == u'{') {
                rule.selectors.append(parse_selector(t, mark, i, code_page));
                block = true;
                break;
            } else if (t[i] == u'}') {
                break; // stray: back between rules
            }
        }
        // No block followed: either a stray '}' is stepped over, or the text is at its end and the
        // increment lets the outer loop finish.
        if (!block) {
            ++i;
            continue;
        }
        i = parse_declarations(t, i + 1, code_page, rule);
        uint32_t before = m_rules.count();
        m_rules.append(rule);
        if (m_rules.count() > before)
            index_rule(before);
    }
}

// Files the rule under the first filled part of each selector, in the order element, class, id,
// pseudo-class: "p.note" goes under element "p", ".note" under class "note". Selectors with no
// part at all or with a non-ASCII part go into the unkeyed list, which candidate_rules always
// includes.
void StyleSheet::index_rule(uint32_t r)
{
    auto enter = [r](std::vector<uint32_t>& list) {
        // Rules are indexed in rising order, so looking at the last entry is enough to keep a rule
        // such as "h1, h1.top" from entering the same list twice.
        if (list.empty() || list.back() != r)
            list.push_back(r);
    };
    const CssRule& rule = m_rules.at(r);
    for (uint32_t i = 0; i < rule.selectors.count(); ++i) {
        const CssSelector& s = rule.selectors.at(i);
        int part = 0;
        while (part < 4 && s.keys[part].empty())
            ++part;
        if (!s.ascii_keys || part == 4)
            enter(m_unkeyed_rules);
        else
            enter(m_rules_by_key[part][s.keys[part]]);
    }
}

void StyleSheet::candidate_rules(const CssElementKeys& keys, std::vector<uint32_t>& out) const
{
    // A matching selector's first filled part must equal the element's same part, so these lists
    // together contain every rule that can match. They may contain others too, so matches still
    // has to decide.
    out = m_unkeyed_rules;
    for (int part = 0; part < 4; ++part) {
        if (keys.keys[part].empty())
            continue;
        auto found = m_rules_by_key[part].find(keys.keys[part]);
        if (found != m_rules_by_key[part].end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    }
    // Brings the rules back into sheet order and removes repeats: for a p of class note, rule 3
    // with "p, .note" is found twice, and its declarations would otherwise be collected twice.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// True means a style was pushed, which the caller has to pop when it is done with the element.
// When no declaration applies the answer is false, nothing is pushed and the node keeps its
// attributes.
bool StyleSheet::apply_to_element(MarkupDocument& document, uint32_t node)
{
    if (!document.valid(node) || document.node_unchecked(node).kind != NODE_ELEMENT)
        return false;
    String name = document.value_of(document.node_unchecked(node));
    name.select_all();
    // The first attribute of each name, found in one walk (as
    // get_attribute finds it), its value decoded.
    const MarkupNode& element = document.node_unchecked(node);
    // NO_NODE marks a name not seen yet, so a repeated attribute does not replace the first one.
    uint32_t found[4] = {NO_NODE, NO_NODE, NO_NODE, NO_NODE};
    static const char* const NAMES[4] = {"class", "id", "style", "href"};
    for (uint32_t i = 0; i < element.child_count(); ++i) {
        uint32_t c = element.child(i);
        if (!document.valid(c) || document.node_unchecked(c).kind != NODE_ATTRIBUTE)
            continue;
        const MarkupNode& a = document.node_unchecked(c);
        for (int k = 0; k < 4; ++k)
            if (found[k] == NO_NODE && document.name_is(a, NAMES[k])) {
                found[k] = c;
                break;
            }
    }
    // A missing attribute and one that cannot be decoded both count as empty.
    auto attribute = [&](int k) {
        String out;
        if (found[k] == NO_NODE
            || !markup_escape(document.value_of(document.node_unchecked(found[k])), out, false))
            out.clear();
        out.select_all();
        return out;
    };
    String cls = attribute(0), id = attribute(1), style = attribute(2);
    String pseudo;
    // Only an anchor with a non-empty href gets the pseudo-class link; for other elements a
    // selector that names a pseudo-class cannot match.
    if (name.equals_text_nocase(u"a") && !attribute(3).is_empty())
        pseudo.assign_utf16(u"link");
    pseudo.select_all();

    std::vector<CssDeclaration> collection;
    const CssElementKeys keys = css_element_keys(name, cls, id, pseudo);
    // An element of ASCII parts tries only the rules that can match it.
    std::vector<uint32_t>& candidates = m_candidates;
    candidates.clear();
    if (keys.ascii)
        candidate_rules(keys, candidates);
    // An element with a non-ASCII part has no usable keys, so it tries all rules by their own
    // index.
    const uint32_t tried = keys.ascii ? uint32_t(candidates.size()) : m_rules.count();
    for (uint32_t k = 0; k < tried; ++k) {
        const CssRule& rule = m_rules.at(keys.ascii ? candidates[k] : k);
        int32_t s = rule.matches(keys, name, cls, id, pseudo);
        if (s < 0)
            continue;
        uint32_t specificity = rule.selectors.at(uint32_t(s)).specificity();
        for (uint32_t d = 0; d < rule.declarations.count(); ++d) {
            collection.push_back(rule.declarations.at(d));
            // The specificity belongs to the selector that matched, so it is set on the collected
            // copy and not in the sheet.
            collection.back().specificity = specificity;
        }
    }
    if (!style.is_empty()) {
        CssRule inline_rule;
        parse_declarations(utf16_of(style), 0, style.code_page(), inline_rule);
        for (uint32_t d = 0; d < inline_rule.declarations.count(); ++d) {
            collection.push_back(inline_rule.declarations.at(d));
            // Inline declarations get a fixed 1000 as their specificity. Their order numbers come
            // from the same counter as the sheet's and so are higher than those parsed before.
            collection.back().specificity = 1000;
        }
    }
    if (collection.empty())
        return false;
    // Declarations are applied in sorted order, one after another, and the stable sort leaves
    // equal ones in the order they were collected.
    std::stable_sort(collection.begin(), collection.end(),
        [](const CssDeclaration& a, const CssDeclaration& b) { return a.before(b); });

    auto* computed = new (std::nothrow) ComputedStyle(name.code_page());
    if (!computed)
        return false;
    for (const CssDeclaration& d : collection)
        computed->apply_declaration(d.name, d.value);
    computed->element_name = name;
    computed->to_markup(document, node);
    // On failure the list has not taken the style, so it must be deleted here.
    if (m_styles.append(computed) < 0) {
        delete computed;
        return false;
    }
    return true;
}

// Gives the top style only if its element has the same name as node, ignoring case, since elements
// without declarations push nothing. The pointer stays the sheet's and is valid until pop_style.
ComputedStyle* StyleSheet::top_style_for(const MarkupDocument& document, uint32_t node) const
{
    if (m_styles.is_empty() || !document.valid(node))
        return nullptr;
    ComputedStyle* top = m_styles.back();
    String name = document.value_of(document.node_unchecked(node));
    name.select_all();
    return top->element_name.equals_nocase(name) ? top : nullptr;
}

// Deletes the style before its slot is dropped, so pointers from top_style_for end here. False on
// an empty stack is what stops the destructor's loop.
bool StyleSheet::pop_style()
{
    if (m_styles.is_empty())
        return false;
    delete m_styles.back();
    m_styles.drop_back(1);
    return true;
}

} // namespace quil
