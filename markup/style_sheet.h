// CSS rules of one HTML source and the cascade the publisher runs element by
// element: simple selectors (element, class, id, one pseudo-class),
// specificity 1/10/100 and 1000 for a style attribute, then source order.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/error_state.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quil {

class ComputedStyle;
class MarkupDocument;
class Win32File;

// Errors a sheet records.
inline constexpr int32_t STYLE_ERR_DUMP_FILE = 23;
inline constexpr int32_t STYLE_ERR_FILE_UNREADABLE = 29;
inline constexpr int32_t STYLE_ERR_CONVERSION = 189;

// The code page an "@charset" rule at the start of the text names; -1 when
// the rule is absent, malformed, cut off or names an unknown charset.
int32_t read_charset_rule(const String& text);

struct CssSelector {
    String element, cls, id, pseudo;
    // The four parts in ASCII lower case when all four are ASCII: the
    // cascade compares every selector with every element, and bytes
    // compare faster than folded characters.
    std::string keys[4];
    bool ascii_keys = false;
    uint32_t specificity() const
    {
        return (element.is_empty() ? 0 : 1) + (cls.is_empty() ? 0 : 10) + (id.is_empty() ? 0 : 100);
    }
};

struct CssDeclaration {
    String name, value;
    uint32_t specificity = 0;
    uint32_t order = 0;
    // Specificity first, then order.
    bool before(const CssDeclaration& other) const
    {
        return specificity != other.specificity ? specificity < other.specificity
                                                : order < other.order;
    }
};

// An element's four parts as the selectors' keys hold theirs; ascii false
// when one part is not ASCII (then the characters are compared).
struct CssElementKeys {
    std::string keys[4];
    bool ascii = false;
};
CssElementKeys css_element_keys(
    const String& name, const String& cls, const String& id, const String& pseudo);

class CssRule : public ErrorState {
public:
    CssRule();
    CssRule(const CssRule& other);
    CssRule& operator=(const CssRule& other);

    // Both lists emptied, room for five entries each.
    void reset();
    // Drops declarations with an empty name or value.
    void add_declaration(const String& name, const String& value, uint32_t order);
    // Index of the first selector matching the element's parts; -1 when none.
    int32_t matches(
        const String& name, const String& cls, const String& id, const String& pseudo) const;
    // The same with the element's keys made once for all rules.
    int32_t matches(const CssElementKeys& keys, const String& name, const String& cls,
        const String& id, const String& pseudo) const;
    // Selectors, then the block, each text as its own raw bytes. False when
    // a write fails.
    [[nodiscard]] bool write(Win32File& file) const;

    GrowArray<CssSelector> selectors;
    GrowArray<CssDeclaration> declarations;
};

class StyleSheet : public ErrorState {
public:
    StyleSheet();
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    // Reads a style-sheet file: an "@charset" rule or else the default code
    // page tags 8-bit text (a byte-order mark keeps its encoding); with a
    // target other than -1 the text is converted first (failure: error 189,
    // the text is read unconverted). False (error 29) when unreadable.
    [[nodiscard]] bool load_file(
        const String& path, int32_t default_code_page, int32_t target_code_page);
    // Writes every rule to a new file; false (error 23) when it cannot be
    // created or written.
    [[nodiscard]] bool write_file(const String& path);
    // Reads the rules of a style text (a style element's text). True.
    bool parse_text(const String& text);
    // Appends the rules of another sheet as if its text were read here:
    // the same rules in the same order, its declarations after ours.
    void append_rules(const StyleSheet& other);

    // Cascade for one element: true when a computed style was pushed (and the
    // element's attributes rewritten), false when no declaration applies.
    bool apply_to_element(MarkupDocument& document, uint32_t node);
    // The top computed style when its element name equals the node's.
    ComputedStyle* top_style_for(const MarkupDocument& document, uint32_t node) const;
    // False when the stack is empty.
    bool pop_style();

    // The rules, in order, that can match an element with these (ASCII)
    // keys: those the cascade tries.
    void candidate_rules(const CssElementKeys& keys, std::vector<uint32_t>& out) const;

    uint32_t rule_count() const { return m_rules.count(); }
    const CssRule& rule(uint32_t i) const { return m_rules.at(i); }
    uint32_t style_depth() const { return m_styles.count(); }

private:
    // The style text as UTF-16 units, and the code page of its pieces.
    void parse(const std::u16string& text, int32_t code_page);
    size_t parse_declarations(
        const std::u16string& text, size_t i, int32_t code_page, CssRule& rule);

    // The rule last appended entered in the index below.
    void index_rule(uint32_t r);

    GrowArray<CssRule> m_rules;
    // Each rule under the first part of each of its ASCII selectors (part,
    // key); rules with a selector of no part or not ASCII are always
    // tried. Lists in rule order.
    std::unordered_map<std::string, std::vector<uint32_t>> m_rules_by_key[4];
    std::vector<uint32_t> m_unkeyed_rules;
    uint32_t m_order = 0;
    ChunkArray<ComputedStyle*> m_styles;
    // The cascade runs for every element: its list of rules to try is kept.
    std::vector<uint32_t> m_candidates;
};

} // namespace quil
