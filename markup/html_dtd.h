// HTML element table for tag soup: which elements exist, which end tags may
// be left out, which elements are empty, what each element may contain and
// which container may be implied. The markup parser hands every start tag,
// end tag and the end of input to an attached table, which keeps the node
// tree well formed and records what it repaired in the document's status.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/grow_array.h"
#include "core/text/string.h"

namespace quil {

class MarkupDocument;
class EntityGroup;
struct ElementDecl;

// Occurrence codes of content items and cells of the containment matrix.
enum ContentOccurrence : int32_t {
    OCCURS_NOT_ALLOWED = 0, // matrix only
    OCCURS_EXCLUDED = 1, // may not occur anywhere inside, at any depth
    OCCURS_ONE = 2,
    OCCURS_OPTIONAL = 3,
    OCCURS_ANY = 4,
    OCCURS_ONE_OR_MORE = 5,
    OCCURS_DROP = 6, // matrix only: the start tag is dropped
};

// Status codes the element table records in the document it repairs.
enum HtmlDtdStatus : int32_t {
    DTD_ERR_END_TAG_MISSING = 33,
    DTD_ERR_UNKNOWN_ELEMENT = 34,
    DTD_ERR_CANNOT_PLACE = 35,
    DTD_ERR_NO_OPEN_ELEMENT = 36,
    DTD_ERR_BLOCKED_END_TAG = 37,
    DTD_COND_IMPLIED = 18,
    DTD_COND_CLOSED_IMPLICITLY = 19,
};

struct ContentItem {
    ElementDecl* element = nullptr;
    EntityGroup* group = nullptr;
    int32_t occurrence = 0;
};

struct ElementDecl {
    String name; // ASCII, lower case
    int32_t number = -1; // position in the name index
    uint8_t start_implied = 0; // start tag may be implied
    uint8_t end_optional = 0; // end tag may be omitted
    uint8_t empty = 0; // empty element
    uint8_t root_mark = 1; // cleared for every element some model mentions
    GrowArray<ContentItem*> content; // owned items
    ElementDecl* implied_parent = nullptr;
    uint8_t level = 0;

    // Internal key (lower-case ASCII) used by the name index.
    std::string key;

    ElementDecl() = default;
    ~ElementDecl();
    ElementDecl(const ElementDecl&) = delete;
    ElementDecl& operator=(const ElementDecl&) = delete;

    void add_child(ElementDecl* child, int32_t occurrence);
    void add_group(EntityGroup* group, int32_t occurrence);
};

class EntityGroup {
public:
    String name;
    GrowArray<EntityGroup*> groups; // sub-groups, not owned
    GrowArray<ElementDecl*> members; // not owned

    explicit EntityGroup(const char* group_name);
    void add_member(ElementDecl* e) { members.append(e); }
    void add_sub_group(EntityGroup* g) { groups.append(g); }
    bool contains(const ElementDecl* e) const;
    void set_implied_parent(ElementDecl* parent);
    // Calls fn for every member, sub-groups included (members may repeat).
    template <class Fn> void for_each_member(Fn&& fn) const;

private:
    std::string m_key;
};

class HtmlDtd {
public:
    explicit HtmlDtd(bool autocomplete);
    virtual ~HtmlDtd();
    HtmlDtd(const HtmlDtd&) = delete;
    HtmlDtd& operator=(const HtmlDtd&) = delete;

    // Builds the table; the owner calls it once before use.
    virtual void build();
    // True when the open element may be closed implicitly by a start tag
    // (start_tag set) or an end tag of the other element (either may be null
    // for an unknown element).
    virtual bool may_close(const ElementDecl* open, const ElementDecl* other, bool start_tag) const;

    // Declaration of a name (converted to ASCII, lower case) or null.
    const ElementDecl* find_element(const String& name) const;
    const ElementDecl* find_element(const char* name) const;
    const ElementDecl* element_by_number(int32_t number) const;
    uint32_t element_count() const { return m_count; }
    const ElementDecl* root() const { return m_root; }
    const ElementDecl* pcdata() const { return m_pcdata; }
    bool autocomplete() const { return m_autocomplete; }
    int32_t cell(const ElementDecl* container, const ElementDecl* contained) const;

    // Parser hooks. open_element returns true when the element's content is
    // raw text (style, script).
    bool open_element(MarkupDocument& doc, const String& tag_name, uint32_t start_offset);
    void close_element(MarkupDocument& doc, const String& tag_name, uint32_t end_offset);
    void close_all(MarkupDocument& doc, const String& text, uint32_t end_offset);

    // Costing, exposed for tests: depth counts open elements from 0 at the
    // bottom; -1 means no open element.
    int32_t relation(MarkupDocument& doc, int32_t depth, const ElementDecl* e);
    int32_t closings_needed(MarkupDocument& doc, int32_t depth, const ElementDecl* e);
    static constexpr int32_t COST_IMPOSSIBLE = -1;
    static constexpr int32_t COST_DROP = 0x3fffffff;

protected:
    ElementDecl* declare(const char* name, bool start_implied, bool end_optional, bool empty);
    EntityGroup* add_entity_group(const char* name);
    EntityGroup* group(const char* name) const;
    ElementDecl* element(const char* name) const;
    ElementDecl* cdata_decl() { return m_cdata; }
    ElementDecl* pcdata_decl() { return m_pcdata; }
    void finalize();
    void rebuild_exclusions();
    void set_cell(const ElementDecl* container, const ElementDecl* contained, int32_t code);

    bool m_level_rule = false; // may_close follows the level rule (fast end-tag checks)
    const ElementDecl* m_form = nullptr;
    const ElementDecl* m_table = nullptr;

private:
    void sync_owner(MarkupDocument& doc);
    bool excluded_at(MarkupDocument& doc, int32_t depth, const ElementDecl* e);
    int32_t cost_no_open(const ElementDecl* e) const;
    int32_t close_mode(
        MarkupDocument& doc, uint32_t node, const ElementDecl* x, const ElementDecl* e);
    int8_t refusal_class(const ElementDecl* decl) const;
    void make_room(MarkupDocument& doc, const ElementDecl* e, uint32_t offset);
    void imply(MarkupDocument& doc, const ElementDecl* e, uint32_t offset);
    uint32_t add_node(MarkupDocument& doc, const ElementDecl* decl, const String* name,
        uint32_t start_offset, uint32_t name_end);
    void close_top(MarkupDocument& doc, uint32_t end_offset);
    void close_seen_tops(MarkupDocument& doc, uint32_t end_offset);
    void report_unclosed(MarkupDocument& doc, uint32_t node, const ElementDecl* decl, bool at_end);
    bool refuses(const ElementDecl* open, const ElementDecl* other) const;
    bool end_tag_blocked(MarkupDocument& doc, int32_t found, const ElementDecl* e);
    const ElementDecl* decl_of(MarkupDocument& doc, uint32_t node) const;

    ElementDecl* m_cdata = nullptr;
    ElementDecl* m_pcdata = nullptr;
    ElementDecl* m_root = nullptr;
    std::vector<std::unique_ptr<EntityGroup>> m_groups;
    std::vector<std::unique_ptr<ElementDecl>> m_building;
    // Looked up by a name folded into a stack buffer, without a string.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const
        {
            return std::hash<std::string_view> {}(key);
        }
    };
    std::unordered_map<std::string, ElementDecl*, KeyHash, std::equal_to<>> m_index;
    uint32_t m_count = 0;
    std::vector<std::unique_ptr<ElementDecl>> m_elements; // by number
    std::vector<int32_t> m_matrix; // m_count x m_count
    bool m_autocomplete;
    // For each element number, the numbers of the elements it excludes, and
    // the same as a bit mask.
    std::vector<std::vector<int32_t>> m_excludes;
    std::vector<std::array<uint64_t, 2>> m_excl_mask;
};

// The HTML 4.01 Transitional and Frameset element set.
class StandardHtmlDtd : public HtmlDtd {
public:
    explicit StandardHtmlDtd(bool autocomplete);
    void build() override;
    bool may_close(
        const ElementDecl* open, const ElementDecl* other, bool start_tag) const override;

protected:
    void build_tables(bool book_elements);
};

// The HTML set with the book elements of the reader.
class BookHtmlDtd : public StandardHtmlDtd {
public:
    explicit BookHtmlDtd(bool autocomplete);
    void build() override;
};

} // namespace quil
