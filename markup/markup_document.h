// MarkupDocument: the program's own in-memory XML/HTML document. A flat
// table of MarkupNode records addressed by index (node 0 is the root);
// children are index lists, attributes are child nodes of their element, and
// removal marks nodes deleted without ever renumbering. Texts are kept in
// their escaped markup form; getters decode and setters escape on request.
// The parser, the serialiser and the path queries build on this model.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/containers/chunk_array.h"
#include "core/text/error_state.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"

namespace quil {

class HtmlDtd;
class DateTime;
class ProgressTask;
class ByteFilter;
class Win32File;
class MarkupTextWriter;
class MarkupDocument;

inline constexpr uint32_t NO_NODE = 0xFFFFFFFFu;

enum MarkupNodeKind : int32_t {
    NODE_TEXT = 0,
    NODE_ATTRIBUTE = 1,
    NODE_DECLARATION = 2,
    NODE_ELEMENT = 3,
    NODE_END_TAG = 4,
    NODE_ROOT = 5,
    NODE_DELETED = 6,
    NODE_ANY = 7,
};

enum MarkupParseMode : int32_t {
    PARSE_XML = 0,
    PARSE_XSL_TEMPLATE = 1,
    PARSE_RAW_BLOCKS = 2,
    PARSE_HTML_HEAD_CHARSET = 3,
    PARSE_XML_PROLOG_ENCODING = 4,
    PARSE_XSL_ENCODING = 5,
    PARSE_HTML_HEAD = 6,
    PARSE_XML_PROLOG = 7,
    PARSE_SINGLE_TAG = 8,
    PARSE_INCREMENTAL = 9,
};

// Document status codes (errors unless noted).
enum MarkupStatus : int32_t {
    MARKUP_ERR_CANCELLED = 1,
    MARKUP_ERR_LIST_MEMORY = 14,
    MARKUP_ERR_BAD_INDEX = 19,
    MARKUP_ERR_TAG_NAME = 20,
    MARKUP_ERR_STRUCTURE = 22,
    MARKUP_ERR_WRITE = 23,
    MARKUP_ERR_NODE_OP = 24,
    MARKUP_ERR_TEMPLATE_END = 25,
    MARKUP_ERR_OPEN_DECLARATION = 26,
    MARKUP_ERR_OPEN_CDATA = 27,
    MARKUP_ERR_TEXT_IN_ERROR = 28,
    MARKUP_ERR_FILE_READ = 29,
    MARKUP_ERR_NO_PARENT = 30,
    MARKUP_ERR_NOT_ELEMENT = 68,
    // Conditions.
    MARKUP_COND_NO_EQUALS = 8,
    MARKUP_COND_CLOSED_MORE = 9,
    MARKUP_COND_UNMATCHED_END = 10,
    MARKUP_COND_NO_ENCODING = 11,
    MARKUP_COND_UNKNOWN_ENCODING = 12,
    MARKUP_COND_BAD_TAG_CHAR = 13,
    MARKUP_COND_END_TAG_OPEN = 14,
    MARKUP_COND_START_TAG_CHAR = 15,
    // Malformed markup that the parser reads on as it always did, recorded
    // so that a truncated or damaged file does not read as clean.
    MARKUP_COND_OPEN_AT_END = 70, // input ended with elements open
    MARKUP_COND_DUPLICATE_ATTRIBUTE = 71,
    MARKUP_COND_UNQUOTED_VALUE = 72, // XML modes
    MARKUP_COND_BARE_AMPERSAND = 73, // a '&' that starts no reference (XML modes)
    MARKUP_COND_BAD_CHARACTER = 74, // a character XML does not allow there (XML modes)
    MARKUP_COND_BAD_DECLARATION = 75, // a malformed XML declaration or processing instruction
    MARKUP_COND_COMMENT_DASHES = 76, // "--" inside a comment (XML modes)
    MARKUP_COND_AFTER_DOCUMENT = 77, // content outside the document element (XML modes)
    MARKUP_COND_CASE_FOLDED_END = 78, // an end tag that matches only with case folded
    MARKUP_COND_OPEN_QUOTE = 79, // an attribute value whose quote never closes
};

// Marks callers set for the serialiser.
inline constexpr uint8_t MARK_NONE = 0;
inline constexpr uint8_t MARK_UNWRAP = 1;
inline constexpr uint8_t MARK_SKIP = 2;

// A text of the node table, kept in its document's text store: where its
// bytes start and how many there are. A text never set has no offset.
inline constexpr uint32_t NO_TEXT = 0xFFFFFFFFu;
struct MarkupTextRef {
    uint32_t offset = NO_TEXT;
    uint32_t length = 0;
};

// One record of the node table. Its texts live in the document's text store
// and are read and written through the document (value_of, set_value_of, and
// name_of and set_name_of for an attribute's name); an attribute keeps its
// name where an element keeps its child list, so a record stays small.
struct MarkupNode {
    uint32_t parent = NO_NODE;
    int8_t kind = NODE_ROOT;
    uint8_t closed = 0;
    uint8_t self_closing = 0;
    uint8_t mark = 0;
    uint32_t start_offset = 0;
    uint32_t end_offset = 0;
    int32_t line = -1;
    MarkupTextRef text; // text, attribute value, declaration, element name

private:
    uint32_t m_count = 0; // children, or NAME_HELD

public:
    // Back to a freshly constructed record (kind 5, parent -1); the child
    // list is forgotten, not released.
    void reinit() { *this = MarkupNode(); }

    uint32_t child_count() const { return m_count == NAME_HELD ? 0 : m_count; }
    uint32_t child(uint32_t i) const { return m_list[i]; }
    const uint32_t* child_data() const { return m_count == NAME_HELD ? nullptr : m_list; }
    bool holds_name() const { return m_count == NAME_HELD; }
    MarkupTextRef name() const
    {
        return m_count == NAME_HELD ? MarkupTextRef {m_name.offset, m_name.length}
                                    : MarkupTextRef {};
    }

private:
    friend class MarkupDocument;
    static constexpr uint32_t NAME_HELD = 0xFFFFFFFFu;
    struct NameSlot {
        uint32_t offset;
        uint32_t length;
    };
    union {
        uint32_t* m_list = nullptr; // child indexes in the document's child pool
        NameSlot m_name; // an attribute's name (m_count is NAME_HELD)
    };
};

static_assert(sizeof(void*) != 8 || sizeof(MarkupNode) == 40, "a node record stays small");

// The large blocks of node tables, text stores and child pools. Blocks a
// document gives back are kept for the next one (up to a bound for the whole
// process), so that parsing one document after another reuses memory the
// program has already touched instead of asking the system for it again.
void* markup_block_new(size_t size); // null when memory runs out
void markup_block_delete(void* block, size_t size);
// Frees the blocks kept for reuse.
void markup_release_spare_blocks();

template <class T, size_t SIZE> struct MarkupBlockDelete {
    void operator()(T* block) const { markup_block_delete(block, SIZE); }
};

// The records of the node table: pages of records that never move.
class MarkupNodeTable {
public:
    MarkupNodeTable() = default;
    MarkupNodeTable(const MarkupNodeTable&) = delete;
    MarkupNodeTable& operator=(const MarkupNodeTable&) = delete;
    ~MarkupNodeTable() { release_from(0); }

    uint32_t count() const { return m_count; }
    MarkupNode* at(uint32_t i) const { return m_pages[i >> PAGE_SHIFT] + (i & (PAGE - 1)); }
    // A freshly constructed record at the end; null when no page can be had.
    MarkupNode* append_new()
    {
        if (m_count >= m_room && !add_page())
            return nullptr;
        return new (at(m_count++)) MarkupNode();
    }
    void drop_back(uint32_t n) { m_count = n >= m_count ? 0 : m_count - n; }
    // No records; the pages stay.
    void empty() { m_count = 0; }
    // The pages past the last record go back.
    void shrink() { release_from((m_count + PAGE - 1) >> PAGE_SHIFT); }

private:
    static constexpr uint32_t PAGE_SHIFT = 10;
    static constexpr uint32_t PAGE = 1u << PAGE_SHIFT;
    bool add_page();
    void release_from(size_t page);
    std::vector<MarkupNode*> m_pages;
    uint32_t m_count = 0;
    uint32_t m_room = 0; // records the pages hold
};

// A stored text read in place: its bytes (null for a text never set), their
// count and the unit kind and code page it was stored with. Valid until the
// text or its store changes.
struct MarkupTextView {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    UnitKind kind = UNIT_NONE;
    int32_t tag = CODEPAGE_UNKNOWN;
    bool wide() const { return kind == UNIT_UTF16; }
    // Unit i of the text (a UTF-16 unit or a byte); the bytes of a wide
    // text need not be aligned, so units are read byte-wise.
    uint32_t unit(uint32_t i) const
    {
        if (!wide())
            return bytes[i];
        char16_t u;
        std::memcpy(&u, bytes + 2 * i, 2);
        return u;
    }
    uint32_t unit_count() const { return wide() ? length / 2 : length; }
};

// The bytes of a document's node texts: blocks that never move, each text
// after one byte naming its unit kind and code page in a small table. A text
// longer than a block gets a block of its own.
class MarkupTextStore {
public:
    MarkupTextStore() = default;
    MarkupTextStore(const MarkupTextStore&) = delete;
    MarkupTextStore& operator=(const MarkupTextStore&) = delete;

    // Stores the range of s in ref, over ref's old bytes when they have
    // room; false (ref unchanged) when the store cannot grow.
    bool store(MarkupTextRef& ref, const String& s)
    {
        uint32_t a = s.range_start(), e = std::min(s.range_end(), s.byte_length());
        uint32_t n = s.data() && a < e ? e - a : 0;
        return store_bytes(ref, n ? s.data() + a : nullptr, n, s.unit_kind(), s.code_page());
    }
    bool store_bytes(MarkupTextRef& ref, const void* bytes, uint32_t n, UnitKind kind, int32_t tag)
    {
        // The usual case in one place: a new text that fits the last block,
        // in the format of the text before it.
        if (ref.offset == NO_TEXT && m_used + uint64_t(n) + 1 <= BLOCK && m_last_format >= 0
            && m_last_kind == kind && m_last_tag == tag && (bytes || n || kind != UNIT_NONE)) {
            ref.offset = m_tail_offset + m_used;
            uint8_t* at = m_tail + m_used;
            m_used += n + 1;
            at[0] = uint8_t(m_last_format);
            copy_short(at + 1, static_cast<const uint8_t*>(bytes), n);
            ref.length = n;
            return true;
        }
        return store_bytes_slow(ref, bytes, n, kind, tag);
    }
    // The text as a String whose range is the whole text.
    // Whether a fresh text of n bytes (that are there) in a format can be
    // cut from the last block as store_bytes does it without leaving the
    // line, and that cut.
    bool fits_quick(uint32_t n, UnitKind kind, int32_t tag) const
    {
        return uint64_t(m_used) + n < BLOCK && m_quick_format == format_key(kind, tag);
    }
    MarkupTextRef store_quick(const uint8_t* bytes, uint32_t n)
    {
        MarkupTextRef ref {m_tail_offset + m_used, n};
        uint8_t* at = m_tail + m_used;
        m_used += n + 1;
        at[0] = uint8_t(m_last_format);
        copy_short(at + 1, bytes, n);
        return ref;
    }
    bool is_wide(MarkupTextRef ref) const
    {
        return ref.offset != NO_TEXT && m_formats[address(ref.offset)[0]].kind == UNIT_UTF16;
    }
    void load(MarkupTextRef ref, String& out) const;
    MarkupTextView view(MarkupTextRef ref) const
    {
        if (ref.offset == NO_TEXT)
            return {};
        const uint8_t* at = address(ref.offset);
        const Format& f = m_formats[at[0]];
        return {at + 1, ref.length, f.kind, f.tag};
    }
    const uint8_t* bytes(MarkupTextRef ref) const
    {
        return ref.offset == NO_TEXT ? nullptr : address(ref.offset) + 1;
    }
    UnitKind unit_kind(MarkupTextRef ref) const;
    int32_t code_page(MarkupTextRef ref) const;
    void clear();

private:
    // Most texts are a few bytes: copied in place of a call.
    static void copy_short(uint8_t* to, const uint8_t* from, uint32_t n)
    {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 16) {
            std::memcpy(to, from, n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                to[i] = from[i];
        }
    }
    static constexpr uint32_t BLOCK_SHIFT = 16;
    static constexpr uint32_t BLOCK = 1u << BLOCK_SHIFT;
    uint8_t* address(uint32_t offset) const
    {
        return m_blocks[offset >> BLOCK_SHIFT].get() + (offset & (BLOCK - 1));
    }
    int32_t format_of(UnitKind kind, int32_t tag)
    {
        if (m_last_format >= 0 && m_last_kind == kind && m_last_tag == tag)
            return m_last_format;
        m_last_format = find_format(kind, tag);
        m_last_kind = kind;
        m_last_tag = tag;
        m_quick_format = m_last_format >= 0 ? format_key(kind, tag) : NO_FORMAT_KEY;
        return m_last_format;
    }
    int32_t find_format(UnitKind kind, int32_t tag);
    bool store_bytes_slow(
        MarkupTextRef& ref, const void* bytes, uint32_t n, UnitKind kind, int32_t tag);
    // A clear keeps the formats when there are no more than these.
    static constexpr size_t KEPT_FORMATS = 8;
    int32_t m_last_format = -1; // the format of the last text stored, its kind and tag
    UnitKind m_last_kind = UNIT_NONE;
    int32_t m_last_tag = 0;
    static constexpr uint64_t NO_FORMAT_KEY = ~uint64_t(0);
    static constexpr uint64_t format_key(UnitKind kind, int32_t tag)
    {
        return (uint64_t(uint32_t(kind)) << 32) | uint32_t(tag);
    }
    uint64_t m_quick_format = NO_FORMAT_KEY; // the two as one key while the format is set
    uint8_t* m_tail = nullptr; // the last block while texts are cut from it
    uint32_t m_tail_offset = 0; // the offset of its first byte
    // A block of BLOCK bytes, or one of its own for a long text (sized 0,
    // so it goes back to the system).
    struct BlockDelete {
        size_t size;
        void operator()(uint8_t* block) const { markup_block_delete(block, size); }
    };
    std::vector<std::unique_ptr<uint8_t[], BlockDelete>> m_blocks;
    uint32_t m_used = BLOCK; // bytes used in the last block
    struct Format {
        UnitKind kind;
        int32_t tag;
    };
    std::vector<Format> m_formats; // at most 256
};

// The child lists of a document: each list a run of indexes with its room
// in the slot before it; runs of the same room are reused once freed, small
// ones are cut from blocks that never move.
class MarkupChildPool {
public:
    MarkupChildPool() = default;
    ~MarkupChildPool() { clear(); }
    MarkupChildPool(const MarkupChildPool&) = delete;
    MarkupChildPool& operator=(const MarkupChildPool&) = delete;

    // A list with room for at least want indexes holding the count first
    // ones of list (which is given back); null when memory runs out.
    uint32_t* grow(uint32_t* list, uint32_t count, uint32_t want);
    // grow(list, count, count + 1) for a full list; a short one moves to a
    // spare list of the next room without a call.
    uint32_t* grow_full(uint32_t* list, uint32_t count)
    {
        uint32_t had = room(list);
        if (had == count && had < 64) {
            uint32_t next = had ? had * 4 : 1;
            uint32_t*& spare = m_free[std::countr_zero(next)];
            uint32_t* fresh = nullptr;
            if (spare) {
                fresh = spare;
                std::memcpy(&spare, fresh - 1, sizeof spare);
            } else if (m_used + next + 1 <= BLOCK && !m_blocks.empty()) {
                fresh = m_blocks.back().get() + m_used + 1;
                m_used += next + 1;
            }
            if (fresh) {
                fresh[-1] = next;
                for (uint32_t i = 0; i < count; ++i)
                    fresh[i] = list[i];
                if (list) {
                    uint32_t*& back = m_free[std::countr_zero(had)];
                    std::memcpy(list - 1, &back, sizeof back);
                    back = list;
                }
                return fresh;
            }
        }
        return grow(list, count, count + 1);
    }
    void release(uint32_t* list);
    static uint32_t room(const uint32_t* list) { return list ? list[-1] : 0; }
    void clear();

private:
    static constexpr uint32_t BLOCK = 1u << 16; // slots per block
    static constexpr uint32_t LARGEST_SMALL = 4096;
    std::vector<std::unique_ptr<uint32_t[], MarkupBlockDelete<uint32_t, BLOCK * 4>>> m_blocks;
    uint32_t m_used = BLOCK;
    // Freed runs by room 1, 2, 4 ... 4096, each linked to the next through
    // its first two slots (its room slot and the one after it).
    uint32_t* m_free[13] = {};
    std::unordered_map<uint32_t*, std::unique_ptr<uint32_t[]>> m_large;
};

// Walks children of a node, optionally descending into elements.
class MarkupChildIterator {
public:
    uint32_t next(bool descend, int32_t kind);
    uint32_t last() const { return m_last; }

private:
    friend class MarkupDocument;
    const MarkupDocument* m_doc = nullptr;
    uint32_t m_last = NO_NODE;
    uint32_t m_walked = NO_NODE;
    uint32_t m_pos = 0;
    std::vector<uint32_t> m_stack;
};

// Parser-side companion of the open-element stack: per-depth facts that make
// name look-ups and the element table's costing independent of the depth.
// Entries live in pages (a deep document never copies the whole stack), each
// links to the next entry below with the same name key, and the element
// table's memos are kept apart, made only for depths the table asks about.
struct MarkupOpenEntry {
    uint32_t node;
    int32_t elem; // element number under an element table, else -1
    uint64_t name_key;
    int32_t below_same; // next depth down with the same name key, -1 none
    int8_t refusal_class; // element-table end-tag refusal class, -1 none
};

struct MarkupOpenMemo {
    uint64_t excluded[2]; // element numbers excluded at this depth or below
    uint8_t excl_valid;
    uint8_t memo_count;
    int32_t memo_elem[6];
    int32_t memo_cost[6];
};

// A stack in pages of 1024 entries that never move: growing it never copies
// what it holds; pages stay for reuse until it is cleared, and the first
// stays then too (a document read tag by tag clears it for every tag).
template <class T> class MarkupPagedStack {
public:
    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](uint32_t i) { return m_pages[i >> SHIFT][i & (PAGE - 1)]; }
    const T& operator[](uint32_t i) const { return m_pages[i >> SHIFT][i & (PAGE - 1)]; }
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }
    void push_back(const T& value)
    {
        if (m_size == uint32_t(m_pages.size()) << SHIFT)
            m_pages.emplace_back(new T[PAGE]);
        (*this)[m_size++] = value;
    }
    void pop_back() { --m_size; }
    void clear()
    {
        if (m_pages.size() > 1)
            m_pages.resize(1);
        m_size = 0;
    }

private:
    static constexpr uint32_t SHIFT = 10;
    static constexpr uint32_t PAGE = 1u << SHIFT;
    std::vector<std::unique_ptr<T[]>> m_pages;
    uint32_t m_size = 0;
};

class MarkupOpenStack {
public:
    uint32_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    uint32_t at(uint32_t depth) const { return m_entries[depth].node; }
    uint32_t top() const { return m_entries.back().node; }
    const MarkupOpenEntry& entry(uint32_t depth) const { return m_entries[depth]; }
    // The element table's memo of a depth below size(), fresh (nothing
    // valid) the first time it is asked for after a push.
    MarkupOpenMemo& memo(uint32_t depth)
    {
        if (depth >= m_memos.size())
            m_memos.resize(depth + 1, MarkupOpenMemo {});
        return m_memos[depth];
    }
    // The name index is made on the first look-up (well-formed input closes
    // every element at the top and never asks); from then on each push
    // files its entry under the key that key_of gives for the node.
    template <class KeyOf>
    void push(uint32_t node, int32_t elem, int8_t refusal_class, KeyOf&& key_of)
    {
        if (m_indexed)
            push_indexed(node, key_of(node), elem, refusal_class);
        else
            push_plain(node, elem, refusal_class);
    }
    void pop()
    {
        uint32_t n = m_entries.size();
        if (n && !m_indexed && m_entries.back().refusal_class < 0
            && (m_memos.empty() || m_memos.size() < n))
            m_entries.pop_back();
        else
            pop_filed();
    }
    void truncate(uint32_t depth);
    void clear();
    bool indexed() const { return m_indexed; }
    template <class KeyOf> void make_index(KeyOf&& key_of)
    {
        m_top_by_name.clear();
        for (uint32_t d = 0; d < m_entries.size(); ++d) {
            MarkupOpenEntry& e = m_entries[d];
            e.name_key = key_of(e.node);
            auto [it, fresh] = m_top_by_name.try_emplace(e.name_key, -1);
            e.below_same = it->second;
            it->second = int32_t(d);
        }
        m_indexed = true;
    }
    // Topmost depth holding an element whose name key matches, -1 when none;
    // names are verified by the caller through match. Needs the index.
    template <class Match> int32_t find_name(uint64_t key, Match&& match) const
    {
        auto it = m_top_by_name.find(key);
        if (it == m_top_by_name.end())
            return -1;
        for (int32_t d = it->second; d >= 0; d = m_entries[uint32_t(d)].below_same)
            if (match(m_entries[uint32_t(d)].node))
                return d;
        return -1;
    }
    std::vector<uint32_t>& refusal_depths(int c) { return m_by_class[c]; }
    const void* memo_owner = nullptr; // the element table the memos belong to

private:
    void pop_filed();
    void push_indexed(uint32_t node, uint64_t name_key, int32_t elem, int8_t refusal_class);
    void push_plain(uint32_t node, int32_t elem, int8_t refusal_class)
    {
        m_entries.push_back(MarkupOpenEntry {node, elem, 0, -1, refusal_class});
        if (refusal_class >= 0)
            m_by_class[refusal_class].push_back(m_entries.size() - 1);
    }
    bool m_indexed = false;
    MarkupPagedStack<MarkupOpenEntry> m_entries;
    std::deque<MarkupOpenMemo> m_memos; // never longer than m_entries
    std::unordered_map<uint64_t, int32_t> m_top_by_name; // topmost depth per name key
    std::vector<uint32_t> m_by_class[5];
};

// Hash of a name folded to ASCII lower case (bytes or UTF-16 units).
uint64_t markup_name_key(const String& name);
uint64_t markup_name_key(const uint8_t* bytes, uint32_t n, bool wide);

class MarkupDocument : public ErrorState {
public:
    MarkupDocument();
    virtual ~MarkupDocument();
    MarkupDocument(const MarkupDocument&) = delete;
    MarkupDocument& operator=(const MarkupDocument&) = delete;

    // ---- virtual operations (serialiser hooks, byte filter) ----
    virtual bool accept_node(Win32File* file, uint32_t node);
    virtual void after_start_tag(MarkupTextWriter& writer, uint32_t node);
    virtual void before_end_tag(Win32File* file, uint32_t node);
    virtual void after_end_tag(MarkupTextWriter& writer, uint32_t node);
    virtual void set_byte_filter(ByteFilter* filter);

    ErrorState& status() { return *this; }
    const ErrorState& status() const { return *this; }

    // ---- whole document ----
    void clear();
    void reset();
    uint32_t node_count() const { return m_nodes.count(); }
    bool is_empty() const { return m_nodes.count() < 2; }
    MarkupNode& node(uint32_t index);
    MarkupNode& node_unchecked(uint32_t index)
    {
        return *m_nodes.at(index < m_nodes.count() ? index : 0);
    }
    const MarkupNode& node_unchecked(uint32_t index) const
    {
        return *m_nodes.at(index < m_nodes.count() ? index : 0);
    }
    bool valid(uint32_t index) const { return index < m_nodes.count(); }

    // ---- node texts ----
    // The node's value (text, attribute value, declaration, element name)
    // and an attribute's name, as Strings whose range is the whole text.
    String value_of(const MarkupNode& n) const;
    String name_of(const MarkupNode& n) const;
    void load_value(const MarkupNode& n, String& out) const { m_texts.load(n.text, out); }
    // The node's value and an attribute's name read in place, without a copy.
    MarkupTextView value_view(const MarkupNode& n) const { return m_texts.view(n.text); }
    MarkupTextView name_view(const MarkupNode& n) const { return m_texts.view(n.name()); }
    // False when the text store cannot grow (the node keeps its old text).
    [[nodiscard]] bool set_value_of(MarkupNode& n, const String& s);
    [[nodiscard]] bool set_name_of(MarkupNode& n, const String& s);
    uint32_t value_bytes(const MarkupNode& n) const { return n.text.length; }
    int32_t value_code_page(const MarkupNode& n) const { return m_texts.code_page(n.text); }
    // Compared with ASCII case folded (exact when exact_case), as
    // markup_texts_equal compares two texts.
    bool value_equals(const MarkupNode& n, const String& s, bool exact_case = false) const;
    // 0 when they differ, 1 when they are equal with ASCII case folded, 2
    // when they are equal as they stand.
    int value_match(const MarkupNode& n, const String& s) const;
    bool name_equals(const MarkupNode& n, const String& s) const;
    // The value equals an ASCII literal, case folded.
    [[gnu::always_inline]] bool value_is(const MarkupNode& n, const char* lit) const
    {
        return text_is(n.text, lit);
    }
    [[gnu::always_inline]] bool name_is(const MarkupNode& n, const char* lit) const
    {
        return text_is(n.name(), lit);
    }

    // ---- child lists ----
    // Appends child to parent's list; false when the list cannot grow (or
    // the parent is an attribute, whose record holds its name instead).
    [[nodiscard]] bool append_child(uint32_t parent, uint32_t child)
    {
        MarkupNode& p = *m_nodes.at(parent);
        uint32_t n = p.m_count;
        if (n != MarkupNode::NAME_HELD && n < MarkupChildPool::room(p.m_list)) {
            p.m_list[n] = child;
            p.m_count = n + 1;
            return true;
        }
        return insert_child(parent, child, -1);
    }
    void remove_child_at(uint32_t parent, uint32_t position);
    void set_child_at(uint32_t parent, uint32_t position, uint32_t child);
    // Empties the node's list and gives its room back.
    void release_children(uint32_t node);

    // Per-node numbers of query documents and element tables: the query
    // step (end-tag-seen flag under an element table) and the counter slot
    // (element number under an element table); -1 until set.
    int32_t query_step(uint32_t node) const
    {
        return node < m_extras.size() ? m_extras[node].query_step : -1;
    }
    int32_t counter_slot(uint32_t node) const
    {
        return node < m_extras.size() ? m_extras[node].counter_slot : -1;
    }
    void set_query_step(uint32_t node, int32_t step) { extra(node).query_step = step; }
    void set_counter_slot(uint32_t node, int32_t slot) { extra(node).counter_slot = slot; }
    void set_dtd(HtmlDtd* dtd) { m_dtd = dtd; }
    HtmlDtd* dtd() const { return m_dtd; }
    ByteFilter* byte_filter() const { return m_filter; }
    ByteFilter* clone_byte_filter() const;
    void set_progress(ProgressTask* task) { m_progress = task; }
    void set_target_code_page(int32_t tag) { m_target_code_page = tag; }
    int32_t target_code_page() const { return m_target_code_page; }
    int32_t parse_mode() const { return m_parse_mode; }
    void set_parse_mode(int32_t mode);
    void reset_parser();
    [[nodiscard]] bool add_capture_name(const String& name);
    bool is_capture_name(const String& name) const;
    uint32_t line() const { return m_line; }
    uint32_t current_element() const { return m_current; }
    void set_current_element(uint32_t node) { m_current = node; }
    int32_t parser_state() const { return m_state; }

    // Open-element stack (node indexes, top last).
    uint32_t open_count() const { return m_open.size(); }
    uint32_t open_at(uint32_t depth) const { return m_open.at(depth); }
    uint32_t open_top() const { return m_open.empty() ? NO_NODE : m_open.top(); }
    MarkupOpenStack& open_stack() { return m_open; }
    void push_open(uint32_t node, int32_t elem = -1, int8_t refusal_class = -1)
    {
        m_open.push(node, elem, refusal_class, [this](uint32_t i) { return open_name_key(i); });
    }
    void pop_open() { m_open.pop(); }
    // Topmost depth of an open element named name (ASCII case folded), -1
    // when none.
    int32_t find_open(const String& name);

    // ---- parsing and loading (markup_parser.cpp) ----
    // True when the cursor did not move (nothing read), after a cancellation,
    // or when the text was in error from the start.
    bool parse(String& text);
    [[nodiscard]] int32_t load_file(const String& path, int32_t mode);
    [[nodiscard]] int32_t load_files(const StringArray& paths, int32_t mode);
    // Whether parsing in a mode follows HTML rules: an element table is
    // attached, or the mode reads pages (HTML head, single tag, incremental).
    bool html_rules(int32_t mode) const;
    static int32_t charset_to_code_page(String& text, const String& name);
    static int32_t is_known_code_page(String& text, int32_t code_page);
    int32_t detect_declared_encoding(String& text);
    int32_t detect_stylesheet_encoding(String& text);
    int32_t detect_meta_charset(String& text);
    bool read_attribute_value(uint32_t element, String& text, bool check_raw_text);
    // exact, when given, tells whether the closed element's name is the
    // same as name without folding case.
    bool close_element(const String& name, bool& head_seen, uint32_t& closed, uint32_t end_offset,
        uint32_t captured, bool* exact = nullptr);

    // ---- writing (markup_writer.cpp) ----
    void write_header(MarkupTextWriter& writer, const String& header);
    void write_node(MarkupTextWriter& writer, uint32_t node);
    void save_to_writer(MarkupTextWriter& writer);
    void save_to_file(
        const String& path, uint32_t options, int32_t code_page, const String& header);
    void save_to_string(String& target, uint32_t options, int32_t code_page, const String& header);
    uint32_t measure(uint32_t options, int32_t code_page, const String& header);

    // ---- adding nodes ----
    uint32_t add_element(uint32_t parent, const String& name, uint32_t start_offset,
        uint32_t end_offset, bool end_tag);
    // A new element appended to parent, written as a start tag followed by
    // an end tag of its own; NO_NODE when it cannot be added.
    uint32_t add_closed_element(uint32_t parent, const String& name);
    uint32_t add_text(uint32_t parent, const String& text, bool escape);
    uint32_t add_attribute_node(uint32_t parent, const String& name);
    uint32_t add_declaration(uint32_t parent, const String& text);
    uint32_t append_node(uint32_t parent, const MarkupNode& record, bool at_end);
    [[nodiscard]] bool set_text(uint32_t element, const String& text, bool escape);

    // ---- attributes ----
    uint32_t find_attribute(const MarkupNode& node, const String& name) const;
    uint32_t attribute_index(uint32_t node, const String& name) const;
    bool attribute_value(
        const MarkupNode& node, const String& name, String& out, bool decode) const;
    bool get_attribute(uint32_t node, const String& name, String& out, bool decode) const;
    [[nodiscard]] bool set_attribute(
        uint32_t node, const String& name, const String& value, bool escape);
    bool remove_attribute(uint32_t node, const String& name);

    // ---- children and navigation ----
    uint32_t nth_child_element(const MarkupNode& node, const String& name, uint32_t n) const;
    uint32_t child_element(uint32_t node, const String& name) const;
    uint32_t first_element() const;
    uint32_t first_child(
        MarkupChildIterator& it, bool descend, uint32_t parent, int32_t kind) const;
    bool is_inside(uint32_t node, uint32_t ancestor) const;
    void element_path_id(uint32_t element, String& out) const;

    // ---- text getters ----
    bool element_text(const MarkupNode& node, String& out, bool decode) const;
    bool element_int(const MarkupNode& node, uint32_t& out) const;
    bool element_date(const MarkupNode& node, DateTime& out) const;
    bool find_text_in_element(uint32_t element, const String& name, String& out, bool decode);
    void collect_text_nodes(GrowArray<uint32_t>& list, uint32_t node) const;
    bool inner_text(uint32_t node, String& out, int32_t code_page, bool decode) const;
    void node_text_in_code_page(
        uint32_t node, String& out, bool with_tags, int32_t code_page) const;
    void append_markup(uint32_t element, String& out, bool with_tags) const;

    // ---- HTML head look-ups ----
    bool base_href(String& out) const;
    bool meta_refresh(uint32_t& seconds, String& url) const;

    // ---- edits ----
    void remove_node(uint32_t node, bool children_only);
    void remove_children(uint32_t node);
    bool remove_child_index(uint32_t parent, uint32_t child);
    // Position of child in the parent's list, NO_NODE when absent.
    uint32_t child_position(uint32_t parent, uint32_t child) const;
    void remove_last_node();
    void remove_xml_declaration();
    void move_node(uint32_t node, uint32_t new_parent, int32_t position);
    uint32_t wrap_node(uint32_t node, const String& name);
    void relocate_node(uint32_t from, uint32_t to);
    uint32_t copy_subtree_into(uint32_t target_parent, uint32_t source_node,
        const MarkupDocument& source, bool contents_only, int32_t position);
    uint32_t replace_subtree(
        uint32_t node, uint32_t source_node, const MarkupDocument& source, bool contents_only);
    uint32_t import_subtree(const MarkupDocument& source, uint32_t source_node);
    uint32_t import_subtree_limited(
        const MarkupDocument& source, uint32_t source_node, int32_t limit, int32_t& used);
    bool mark_blank_subtree(uint32_t node);
    uint32_t check_structure();

protected:
    // The name key of an open element, as the open stack files it.
    uint64_t open_name_key(uint32_t node) const;
    // What add_text, add_attribute_node and add_element (kind NODE_TEXT,
    // NODE_ATTRIBUTE, NODE_ELEMENT or NODE_END_TAG) do for the parser, done
    // without a call where the node, its text and the parent's list fit
    // without growing: the text's range [a, b) goes to the record, the
    // element's start offset is start. NO_NODE, and no node added, when the
    // text would need a fresh block or memory runs out.
    uint32_t add_quick(
        uint32_t parent, int32_t kind, const String& text, uint32_t a, uint32_t b, uint32_t start)
    {
        uint32_t index = m_nodes.count();
        if (parent >= index || index == 0xFFFFFFFEu
            || !m_texts.fits_quick(b - a, text.unit_kind(), text.code_page()))
            return NO_NODE;
        MarkupNode& p = *m_nodes.at(parent);
        uint32_t n = p.m_count;
        if (n == MarkupNode::NAME_HELD || (kind == NODE_ATTRIBUTE && p.kind == NODE_END_TAG))
            return NO_NODE;
        if (n >= MarkupChildPool::room(p.m_list)) {
            uint32_t* grown = m_children.grow_full(p.m_list, n);
            if (!grown)
                return NO_NODE;
            p.m_list = grown;
        }
        MarkupNode* r = m_nodes.append_new();
        if (!r)
            return NO_NODE;
        r->kind = int8_t(kind);
        r->parent = parent;
        r->start_offset = kind >= NODE_ELEMENT ? start : a;
        r->end_offset = b;
        r->line = int32_t(m_line);
        MarkupTextRef ref = m_texts.store_quick(text.data() + a, b - a);
        if (kind == NODE_ATTRIBUTE) {
            r->m_count = MarkupNode::NAME_HELD;
            r->m_name = {ref.offset, ref.length};
        } else {
            r->text = ref;
        }
        p.m_list[n] = index;
        p.m_count = n + 1;
        return index;
    }
    // What read_attribute_value does for the attribute the parser just
    // added, done without a call where its value fits as add_quick's texts
    // do and cannot be "raw-text"; false, and nothing changed, otherwise.
    bool attribute_value_quick(
        uint32_t element, uint32_t attribute, const String& text, uint32_t a, uint32_t b)
    {
        uint32_t n = b - a;
        if (element >= m_nodes.count() || attribute >= m_nodes.count() || n == 8 || n == 16
            || !m_texts.fits_quick(n, text.unit_kind(), text.code_page()))
            return false;
        MarkupNode& r = *m_nodes.at(attribute);
        if (r.kind != NODE_ATTRIBUTE || r.text.offset != NO_TEXT)
            return false;
        const MarkupNode& e = *m_nodes.at(element);
        uint32_t count = e.child_count();
        if (e.kind == NODE_END_TAG || !count || e.child(count - 1) != attribute)
            return false;
        r.text = m_texts.store_quick(text.data() + a, n);
        r.start_offset = a;
        r.end_offset = b;
        r.line = int32_t(m_line);
        return true;
    }
    // The open element at the top when its name has exactly the units of
    // name's range, NO_NODE otherwise.
    uint32_t open_top_named_exactly(const String& name) const
    {
        if (m_open.empty())
            return NO_NODE;
        uint32_t top = m_open.top();
        const MarkupNode& t = *m_nodes.at(top);
        uint32_t a = name.range_start(), b = name.range_end();
        if (t.text.offset == NO_TEXT || t.text.length != b - a || b > name.byte_length()
            || m_texts.is_wide(t.text) != (name.unit_kind() == UNIT_UTF16))
            return NO_NODE;
        // Names are short: compared here rather than through a call.
        const uint8_t* x = m_texts.bytes(t.text);
        const uint8_t* y = name.data() + a;
        for (uint32_t i = 0; i < b - a; ++i)
            if (x[i] != y[i])
                return NO_NODE;
        return top;
    }
    // Appends a fresh record; null when the table cannot grow.
    MarkupNode* new_record(uint32_t& index)
    {
        uint32_t count = m_nodes.count();
        if (count == 0xFFFFFFFEu)
            return nullptr;
        MarkupNode* n = m_nodes.append_new();
        if (!n)
            return nullptr;
        index = count;
        return n;
    }
    // Appends a linked record of a kind with offsets from source's range;
    // null (error 30 for a bad parent) when nothing was added.
    MarkupNode* add_record(uint32_t parent, int32_t kind, const String& source, uint32_t& index);
    // Inserts index into the parent's child list at position (-1 = end).
    bool insert_child(uint32_t parent, uint32_t child, int32_t position);

private:
    friend class HtmlDtd;
    template <class U> friend class MarkupParser;

    // The handlers ask this of every node for many names, and most differ
    // in length: those are refused before the stored text is looked up.
    [[gnu::always_inline]] bool text_is(MarkupTextRef ref, const char* lit) const
    {
        size_t length = std::strlen(lit);
        if (ref.offset != NO_TEXT && ref.length != length && ref.length / 2 != length)
            return false;
        return text_is_read(ref, lit, length);
    }
    bool text_is_read(MarkupTextRef ref, const char* lit, size_t length) const;
    void empty_open();
    struct NodeExtra {
        int32_t query_step = -1;
        int32_t counter_slot = -1;
    };
    NodeExtra& extra(uint32_t node)
    {
        if (node >= m_extras.size())
            m_extras.resize(size_t(node) + 1);
        return m_extras[node];
    }
    // Copies texts and numbers of a record of source (this document or
    // another) into n, without its child list.
    bool copy_record_fields(MarkupNode& n, uint32_t index, const MarkupDocument& source,
        const MarkupNode& src, uint32_t src_index);
    uint32_t copy_record_into(
        uint32_t parent, const MarkupDocument& source, uint32_t src_index, int32_t position);
    void copy_children_into(uint32_t target, uint32_t source_node, const MarkupDocument& source,
        int32_t position, uint32_t limit);
    bool write_node_impl(MarkupTextWriter& writer, uint32_t node, std::vector<uint32_t>& work);
    // The serialiser's walk stack, kept for the next walk (a streaming
    // compile writes one piece at a time); a walk inside a walk makes its own.
    struct WriteFrame {
        uint32_t node;
        uint32_t pos;
        uint8_t kind; // 0 element with tags, 1 children only (unwrapped or root)
        bool accepted;
        bool end_tag;
    };
    std::vector<WriteFrame> m_write_stack;

    int32_t m_parse_mode = 0;
    MarkupNodeTable m_nodes;
    MarkupTextStore m_texts;
    MarkupChildPool m_children;
    std::vector<NodeExtra> m_extras;
    uint32_t m_line = 0;
    ByteFilter* m_filter = nullptr;
    HtmlDtd* m_dtd = nullptr;
    ChunkArray<String> m_capture_names {4};
    uint64_t m_capture_lengths = 0; // a bit for each held name's length
    MarkupOpenStack m_open;
    uint32_t m_current = 0;
    int32_t m_state = 0;
    int32_t m_raw_text = 0;
    int32_t m_capturing = 0;
    int32_t m_target_code_page = -1;
    ProgressTask* m_progress = nullptr;

    // Incremental parsing: the captured element and whether a call has read
    // a token yet.
    uint32_t m_captured = NO_NODE;
};

// Escapes (encode) or decodes XML references; false when the output holds
// an error. Wraps the text utilities for the model's getters and setters.
[[nodiscard]] bool markup_escape(const String& in, String& out, bool encode);
// The decoding direction: CDATA sections unwrapped, the five XML entities,
// numeric references and the named ones of the program's entity table
// turned into characters (markup_decode.cpp).
[[nodiscard]] bool markup_decode(const String& in, String& out);

} // namespace quil
