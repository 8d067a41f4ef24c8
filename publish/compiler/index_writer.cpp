// Index record writer: keys, values and references in memory, then the
// header record, entry records and string-pool records in one write.
#include "publish/compiler/index_writer.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/collation.h"

#include <algorithm>
#include <cstring>

namespace quil {

namespace {

int8_t compare_1252(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void*)
{
    return int8_t(collation_compare(a, la, b, lb, SORT_TABLE_1252, 256, 0));
}

// Bytes decide only where collation finds no difference, so two keys that collate alike but differ
// in bytes remain separate keys with a fixed order.
int8_t compare_1252_exact(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void*)
{
    int r = collation_compare(a, la, b, lb, SORT_TABLE_1252, 256, 0);
    return int8_t(r ? r : compare_bytes(a, la, b, lb));
}

// Code-table keys compare by the weights of the writer's own code table,
// which is the comparator's context.
int compare_code_units(
    const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void* table)
{
    // Lengths arrive in bytes while the collation counts two-byte units, hence the halving. The
    // weights are read from the live table, so fold values order the keys while they are added and
    // ranks do so after rank_code_table().
    const IndexCodeTable& t = *static_cast<const IndexCodeTable*>(table);
    return code_collation_compare_raw_high(a, la / 2, b, lb / 2, t.weights(), t.count(), 0);
}

int8_t compare_code_table(
    const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void* table)
{
    return int8_t(compare_code_units(a, la, b, lb, table));
}

int8_t compare_code_table_exact(
    const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void* table)
{
    int r = compare_code_units(a, la, b, lb, table);
    return int8_t(r ? r : compare_bytes(a, la, b, lb));
}

// Seven bits fit in a byte: 0 to 127 take one byte, 300 takes two and 0xFFFFFFFF takes five.
// Buffers elsewhere reserve five bytes per number on this ground.
uint32_t varint_bytes(uint32_t v)
{
    uint32_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Most significant group first, bit 7 on the last byte.
uint32_t put_varint(uint8_t* out, uint32_t v)
{
    // For 300 the groups are 2 and 44, written as 0x02 0xAC, the last byte being 0x2C with bit 7
    // set.
    uint32_t n = varint_bytes(v);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = uint8_t((v >> (7 * (n - 1 - i))) & 0x7F);
    out[n - 1] |= 0x80;
    return n;
}

inline uint32_t round4(uint32_t v)
{
    return (v + 3) & ~3u;
}

void put32(uint8_t* record, uint32_t offset, uint32_t value)
{
    write_u32_be(record + offset, value);
}

// Marks the start of a run in an entry's value list: it is followed by the tag word that the next
// values belong to. A value equal to the marker is stored twice, so the word after a marker tells
// the two cases apart.
constexpr uint32_t OPENER = 0xFFFFFFFF;

using RefPair = std::pair<int32_t, uint32_t>; // (entry, target position)

// Sorts the keys sixteen bits at a time, lowest first.
void radix_sort(std::vector<uint64_t>& keys, std::vector<uint64_t>& spare)
{
    // The list must not be empty, since from[0] is read to test each digit. sort_ref_pairs() calls
    // this with 4096 keys or more.
    size_t n = keys.size();
    spare.resize(n);
    uint64_t* from = keys.data();
    uint64_t* to = spare.data();
    std::vector<size_t> counts(1 << 16);
    for (uint32_t shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++counts[(from[i] >> shift) & 0xFFFF];
        // A digit all keys share leaves the order as it is.
        if (counts[(from[0] >> shift) & 0xFFFF] == n)
            continue;
        size_t at = 0;
        // Turns the counts into start places: counts of 2, 0, 3 become 0, 2, 2. Keys are then
        // copied in their present order, which keeps the order made by the lower digits.
        for (size_t& c : counts) {
            size_t k = c;
            c = at;
            at += k;
        }
        for (size_t i = 0; i < n; ++i)
            to[counts[(from[i] >> shift) & 0xFFFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of copying passes the sorted keys lie in the spare buffer, so the two
    // vectors change places.
    if (from != keys.data())
        keys.swap(spare);
}

// Sorts reference pairs by entry then position, or by position then entry,
// with a radix sort over packed keys: a dictionary's similar-word index holds
// millions of them. Equal pairs are alike, so the order is that of any sort.
void sort_ref_pairs(std::vector<RefPair>& pairs, bool by_position)
{
    size_t n = pairs.size();
    if (n < 2)
        return;
    // The sign bit flipped keeps the order of the signed entries.
    std::vector<uint64_t> keys(n), spare;
    // Whichever half goes on top is the main sort key. Flipping the sign bit turns entry -1 into
    // 0x7FFFFFFF and entry 0 into 0x80000000, so negative entries still sort first as unsigned
    // numbers.
    for (size_t i = 0; i < n; ++i) {
        uint64_t entry = uint32_t(pairs[i].first) ^ 0x80000000u;
        uint64_t position = pairs[i].second;
        keys[i] = by_position ? position << 32 | entry : entry << 32 | position;
    }
    // Each radix pass goes over all 65536 counters, which costs more than a plain sort on a short
    // list.
    if (n < 4096) {
        std::sort(keys.begin(), keys.end());
    } else {
        radix_sort(keys, spare);
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t high = uint32_t(keys[i] >> 32), low = uint32_t(keys[i]);
        uint32_t entry = by_position ? low : high;
        uint32_t position = by_position ? high : low;
        pairs[i] = {int32_t(entry ^ 0x80000000u), position};
    }
}

} // namespace

IndexRecordWriter::IndexRecordWriter()
    : m_pool_keys(0x10000)
{
    configure(-1, -1, 0);
}

IndexRecordWriter::IndexRecordWriter(int32_t code_page)
    : m_pool_keys(0x10000)
{
    configure(code_page, -1, 0);
}

// Of the four constructors this one alone turns collation on. Page 1252 gets byte keys with the
// ligature and sort tables, and other pages get code-table keys, with a condition noted unless the
// page is UTF-8 or UTF-16. configure() must run first because it clears these fields.
IndexRecordWriter::IndexRecordWriter(int32_t code_page, int32_t language)
    : m_pool_keys(0x10000)
{
    configure(code_page, language, 0);
    if (code_page == 1252) {
        m_ligatures = LIGATURES_1252;
        m_ligature_count = LIGATURE_COUNT_1252;
        m_sort_table = SORT_TABLE_1252;
    } else {
        if (code_page != CODEPAGE_UTF8 && code_page != CODEPAGE_UTF16)
            m_status.set_condition(IDX_COND_CODE_PAGE);
        m_code_keys = true;
    }
    m_has_collation = true;
    install_comparator();
}

IndexRecordWriter::IndexRecordWriter(int32_t code_page, int32_t language, int32_t type)
    : m_pool_keys(0x10000)
{
    configure(code_page, language, type);
}

// The writer owns both its code table and its similar-word index.
IndexRecordWriter::~IndexRecordWriter()
{
    delete m_code_table;
    delete m_similar;
}

void IndexRecordWriter::configure(int32_t code_page, int32_t language, int32_t type)
{
    m_code_page = code_page;
    m_language = language;
    m_type = type;
    m_exact_order = m_code_keys = false;
    m_ligatures = nullptr;
    m_ligature_count = 0;
    m_sort_table = nullptr;
    // Resetting the table in place keeps its address, which the comparator may already hold as its
    // context.
    if (!m_code_table)
        m_code_table = new IndexCodeTable();
    else
        m_code_table->reset();
    for (auto& list : m_local_refs)
        list.clear();
    for (auto& list : m_cross_refs)
        list.clear();
}

// Has to be called again whenever the collation, key form or exactness changes, because the choice
// is made here once and not at each comparison.
void IndexRecordWriter::install_comparator()
{
    if (!m_has_collation) {
        set_comparator(nullptr, nullptr);
    } else if (m_code_keys) {
        set_comparator(m_exact_order ? compare_code_table_exact : compare_code_table, m_code_table);
    } else {
        set_comparator(m_exact_order ? compare_1252_exact : compare_1252, nullptr);
    }
}

// The name is kept as bytes in the page its keys are taken in: UTF-8 for code-table keys, else the
// writer's page. write() puts it in the header only for type 0.
void IndexRecordWriter::set_name(const String& text)
{
    String converted(text);
    if (m_code_page > 0 && converted.code_page() != m_code_page && !m_code_keys)
        converted.convert_to(m_code_page);
    else if (m_code_keys && converted.code_page() != CODEPAGE_UTF8)
        converted.convert_to(CODEPAGE_UTF8);
    m_name.assign(converted.data(), converted.data() + converted.byte_length());
}

bool IndexRecordWriter::use_exact_order()
{
    // Keys already stored were placed by the looser order, and another comparator would no longer
    // find them where they lie. True means the change was refused; asking again when the order is
    // already exact is harmless.
    if (node_count() > 0 && !m_exact_order)
        return true;
    m_exact_order = true;
    install_comparator();
    return false;
}

// Stores the key in its coded form, makes sure it has a tag record, then adds its values; true
// means failure. A tag word holds the tag in the low byte and the values per group above it, so
// 259 (0x103) is tag 3 with one value. If only the values fail, the key stays and entry still
// names it.
bool IndexRecordWriter::add_entry(const uint8_t* key, uint32_t length, bool always_new,
    const uint32_t* values, uint32_t tag_word, int32_t* entry)
{
    // A tag word with a value count needs values. Checking this before the insertion keeps a
    // refused call from leaving a bare key behind.
    if (tag_word >= 256 && !values)
        return true;
    uint8_t buffer[255];
    uint32_t out = sizeof buffer;
    if (m_code_keys) {
        bool full = false;
        // A cut key is reported but still stored in its shortened form. A full table is an error
        // in the status, yet the key goes in unless one of its characters is unstorable.
        if (m_code_table->utf8_to_code_units(key, length, buffer, out, full))
            m_status.set_condition(IDX_COND_CODE_KEY_CUT);
        if (full)
            m_status.set_error(IDX_ERR_CODE_TABLE_FULL);
        // Such a key would read back as other characters: it is refused.
        if (m_code_table->unstorable()) {
            if (entry)
                *entry = -1;
            return true;
        }
    } else {
        if (length > 254) {
            m_status.set_condition(IDX_COND_KEY_TOO_LONG);
            length = 255;
        }
        convert_ligatures(
            key, length, buffer, out, m_ligatures, m_ligature_count, LIGATURES_TO_STORED);
    }
    int32_t node = -1;
    if (quil::insert_key(*this, buffer, out, always_new, node)) {
        m_status.set_error(IDX_ERR_KEY);
        if (entry)
            *entry = -1;
        return true;
    }
    if (entry)
        *entry = node;
    // Records are indexed by node number, so the list must reach this node before anything is
    // stored. write() checks that both counts agree.
    if (m_records.size() <= uint32_t(node))
        m_records.resize(uint32_t(node) + 1);
    // This also happens when the key was already there, so set_indent() has to come after the last
    // add_entry() for a key.
    m_records[uint32_t(node)].indent = 0;
    if (tag_word == 0)
        return false;
    return add_values(node, values, tag_word);
}

// A failed conversion or an overlong key only leaves a condition in the status; the converted
// bytes still go to add_entry(), whose result decides.
bool IndexRecordWriter::add_entry_text(
    const String& text, bool always_new, const uint32_t* values, uint32_t tag_word, int32_t* entry)
{
    String converted(text);
    int32_t target = m_code_keys ? CODEPAGE_UTF8 : m_code_page;
    if (target > 0 && converted.code_page() != target && !converted.convert_to(target))
        m_status.set_condition(IDX_COND_CONVERSION);
    if (converted.byte_length() > 254)
        m_status.set_condition(IDX_COND_KEY_TOO_LONG);
    return add_entry(
        converted.data(), converted.byte_length(), always_new, values, tag_word, entry);
}

// Adds the key when it is missing and returns true only for a new one. False means either a known
// key, with entry set to it, or a failure, with entry at -1.
bool IndexRecordWriter::find_key_bytes(
    const uint8_t* key, uint32_t length, bool always_new, int32_t& entry)
{
    uint32_t before = node_count();
    if (add_entry(key, length, always_new, nullptr, 0, &entry)) {
        entry = -1;
        return false;
    }
    // New keys get node numbers from the old count upwards, so a lower number belongs to a key
    // that was there before.
    return uint32_t(entry) >= before;
}

bool IndexRecordWriter::find_key(const String& text, bool always_new, int32_t& entry)
{
    uint32_t before = node_count();
    if (add_entry_text(text, always_new, nullptr, 0, &entry)) {
        entry = -1;
        return false;
    }
    return uint32_t(entry) >= before;
}

// Splits values by tag. Tags 21 to 36 refer to entries of this index and 37 to 68 to entries of
// another; their value is a node number that can become a position only once all keys are known.
// They wait in lists until the resolve methods run, and other tags are stored at once.
bool IndexRecordWriter::add_values(int32_t entry, const uint32_t* values, uint32_t tag_word)
{
    uint32_t tag = tag_word & 0xFF;
    // The marker's low byte is 255, so with this tag refused no tag word passed on from here can
    // look like OPENER.
    if (tag == 255)
        return true;
    if (tag >= 21 && tag <= 68) {
        if (entry < 0 || uint32_t(entry) >= m_records.size() || !values)
            return true;
        if (tag <= 36) {
            // Only the first value is taken. The tag word is kept once per tag, so the last one
            // given applies to all references waiting under that tag.
            m_local_refs[tag - 21].push_back({entry, values[0]});
            m_local_tag_words[tag - 21] = tag_word;
        } else {
            m_cross_refs[tag - 37].push_back({entry, values[0]});
        }
        // Set now, before the reference is resolved, so has_tag() can already answer for it. Tag
        // 40 is bit 8 of word 1.
        m_records[uint32_t(entry)].presence[tag >> 5] |= 1u << (tag & 31);
        return false;
    }
    return add_plain_values(entry, values, tag_word >> 8, tag_word);
}

// Appends values to the entry's list and opens a new run when the tag word differs from the last.
// Values 5 and 0xFFFFFFFF under a new word 0x105 add OPENER, 0x105, 5, OPENER, OPENER; a following
// 7 under the same word adds just 7.
bool IndexRecordWriter::add_plain_values(
    int32_t entry, const uint32_t* values, uint32_t count, uint32_t tag_word)
{
    if (entry < 0 || uint32_t(entry) >= m_records.size() || (!values && count))
        return true;
    if (tag_word == 0)
        return false;
    EntryTagRecord& r = m_records[uint32_t(entry)];
    // The list grows once for the opener, the values and their escapes, then
    // is written through a pointer: an append per value is a call each where
    // the compiler runs unoptimised, for every value of a dictionary.
    const bool opens = r.last_tag_word != tag_word;
    // Each value equal to the marker needs a second slot. The count must match the writing loop
    // below exactly, as that loop does no bounds check.
    size_t escapes = 0;
    for (uint32_t i = 0; i < count; ++i)
        escapes += values[i] == OPENER;
    const size_t at = r.values.size();
    r.values.resize(at + (opens ? 2 : 0) + count + escapes);
    uint32_t* out = r.values.data() + at;
    if (opens) {
        *out++ = OPENER;
        *out++ = tag_word;
        r.last_tag_word = tag_word;
    }
    for (uint32_t i = 0; i < count; ++i) {
        *out++ = values[i];
        if (values[i] == OPENER)
            *out++ = OPENER;
    }
    uint32_t tag = tag_word & 0xFF;
    r.presence[tag >> 5] |= 1u << (tag & 31);
    return false;
}

// Looks at the tag in the low byte alone, so the values per group in the tag word make no
// difference.
bool IndexRecordWriter::has_tag(int32_t entry, uint32_t tag_word) const
{
    if (entry < 0 || uint32_t(entry) >= m_records.size())
        return false;
    uint32_t tag = tag_word & 0xFF;
    return (m_records[uint32_t(entry)].presence[tag >> 5] >> (tag & 31)) & 1;
}

void IndexRecordWriter::set_indent(int32_t entry, int32_t indent)
{
    if (entry >= 0 && uint32_t(entry) < m_records.size())
        m_records[uint32_t(entry)].indent = indent;
}

// Replaces the whole style of the entry. group_entries() turns it into a value at write time, so
// it can still change until then.
void IndexRecordWriter::set_style(
    int32_t entry, bool bold, bool italic, bool underlined, bool inactive, bool numbered)
{
    if (entry < 0 || uint32_t(entry) >= m_records.size())
        return;
    m_records[uint32_t(entry)].style = (bold ? STYLE_BOLD : 0) | (italic ? STYLE_ITALIC : 0)
        | (underlined ? STYLE_UNDERLINED : 0) | (inactive ? STYLE_INACTIVE : 0)
        | (numbered ? STYLE_NUMBERED : 0);
}

// Returns a reference made of page number and offset: offset 20 on page 1 is 0x00010014. Equal
// bytes share one place and get the same reference. -1 means failure.
int32_t IndexRecordWriter::pool_store(const uint8_t* bytes, uint32_t length)
{
    if (length > INDEX_RECORD_LIMIT)
        return -1;
    int32_t known = int32_t(m_pool_keys.lookup(bytes, length, 0xFFFFFFFF));
    if (known != -1)
        return known;
    // A string is kept whole, so a new page starts when the current one can't take it. Earlier
    // pages are not tried again.
    if (m_pool_pages.empty() || m_pool_pages.back().size() + length > INDEX_RECORD_LIMIT) {
        // The highest page number is thus 0xFFFE, which keeps a real reference from being equal to
        // -1.
        if (m_pool_pages.size() >= 0xFFFF)
            return -1;
        m_pool_pages.emplace_back();
    }
    std::vector<uint8_t>& page = m_pool_pages.back();
    uint32_t reference = uint32_t(m_pool_pages.size() - 1) << 16 | uint32_t(page.size());
    page.insert(page.end(), bytes, bytes + length);
    if (m_pool_keys.insert_value(bytes, length, reference))
        return -1;
    return int32_t(reference);
}

// The text is stored without its length, so a caller that needs to read it back must keep
// byte_length.
int32_t IndexRecordWriter::add_pool_text(const String& text, uint32_t* byte_length)
{
    String converted(text);
    int32_t target = m_code_keys ? CODEPAGE_UTF8 : m_code_page;
    if (target > 0 && converted.code_page() != target && !converted.convert_to(target))
        m_status.set_condition(IDX_COND_CONVERSION);
    if (byte_length)
        *byte_length = converted.byte_length();
    return pool_store(converted.data(), converted.byte_length());
}

// Puts the length before the bytes as a variable-length number, so the item can be read from its
// reference alone: 300 bytes are stored as 302.
int32_t IndexRecordWriter::add_pool_data(const uint8_t* bytes, uint32_t length)
{
    if (length > INDEX_RECORD_LIMIT)
        return -1;
    // Five bytes is the longest length prefix; the unused rest is left out when the item is
    // stored.
    std::vector<uint8_t> item(5 + length);
    uint32_t n = put_varint(item.data(), length);
    if (length)
        std::memcpy(item.data() + n, bytes, length);
    return pool_store(item.data(), n + length);
}

int32_t IndexRecordWriter::add_pool_data_text(const String& text)
{
    String converted(text);
    int32_t target = m_code_keys ? CODEPAGE_UTF8 : m_code_page;
    if (target > 0 && converted.code_page() != target && !converted.convert_to(target))
        m_status.set_condition(IDX_COND_CONVERSION);
    return add_pool_data(converted.data(), converted.byte_length());
}

// Walks the keys in sorted order and fills two opposite maps: m_order gives the node at a
// position, m_position the position of a node. With "b" added before "a", both are {1, 0}. Keys
// added later make the maps stale. True means the walk did not meet every node.
bool IndexRecordWriter::build_positions()
{
    uint32_t n = node_count();
    m_order.clear();
    m_order.reserve(n);
    m_position.assign(n, -1);
    SortedIndexIterator it;
    it.begin(*this);
    for (int32_t node = it.next(); node >= 0; node = it.next()) {
        m_position[uint32_t(node)] = int32_t(m_order.size());
        m_order.push_back(node);
    }
    return m_order.size() != n;
}

// Needs build_positions() to have run, since it replaces each target node by its position in key
// order.
bool IndexRecordWriter::resolve_local_references()
{
    bool failed = false;
    for (uint32_t t = 0; t < 16; ++t) {
        for (auto [entry, target] : m_local_refs[t]) {
            if (target >= m_position.size()) {
                m_status.set_error(IDX_ERR_BAD_REFERENCE);
                failed = true;
                continue;
            }
            uint32_t value = uint32_t(m_position[target]);
            // Must go to the plain store: add_values() would see a reference tag and queue the
            // value again, in the very list being walked.
            if (add_plain_values(entry, &value, 1, m_local_tag_words[t]))
                failed = true;
        }
        m_local_refs[t].clear();
    }
    return failed;
}

// Turns the waiting references of one tag into positions in the other index. With collect off they
// are stored in the order they came, and dedupe and limit have no effect. True means a wrong tag,
// a bad target or a failed store; good references are stored even when others fail.
bool IndexRecordWriter::resolve_cross_references(
    uint32_t tag_word, IndexRecordWriter& other, bool collect, bool dedupe, bool limit)
{
    uint32_t tag = tag_word & 0xFF;
    if (tag < 37 || tag > 68)
        return true;
    auto& pending = m_cross_refs[tag - 37];
    // The positions hold for the keys the other index has now, so it must be complete before this
    // call.
    other.build_positions();
    bool failed = false;
    std::vector<RefPair> pairs;
    pairs.reserve(pending.size());
    for (auto [entry, target] : pending) {
        // A target that is no entry of the other index is refused.
        if (target >= other.m_position.size()) {
            failed = true;
            continue;
        }
        pairs.push_back({entry, uint32_t(other.m_position[target])});
    }
    // The waiting list is emptied here, so a second call does not store the same references again.
    pending.clear();
    if (collect) {
        if (limit) {
            // Sorting by entry brings each entry's targets together, which the duplicate removal
            // and the counting of runs below both need.
            sort_ref_pairs(pairs, false);
            pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
            // The cap is 2.5 percent of the other index, but at least 5: 1000 entries allow 25
            // targets, and 100 entries allow 5. An entry with more loses all its targets, not just
            // those above the cap.
            size_t cap = std::max<size_t>(5, size_t(other.node_count()) * 25 / 1000);
            std::vector<RefPair> kept;
            for (size_t i = 0; i < pairs.size();) {
                size_t j = i;
                while (j < pairs.size() && pairs[j].first == pairs[i].first)
                    ++j;
                if (j - i <= cap)
                    kept.insert(kept.end(), pairs.begin() + long(i), pairs.begin() + long(j));
                i = j;
            }
            pairs.swap(kept);
            // Back to position order, so that each entry receives its targets in ascending order.
            sort_ref_pairs(pairs, true);
            pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        } else {
            sort_ref_pairs(pairs, true);
            if (dedupe)
                pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        }
    }
    for (auto [entry, position] : pairs)
        if (add_plain_values(entry, &position, 1, tag_word))
            failed = true;
    return failed;
}

// Gives the character behind a code, so that group_entries() can test for commas and spaces in
// either key form. A unit beyond the table is already a character.
uint32_t IndexRecordWriter::key_unit(const uint8_t* key, uint32_t i) const
{
    if (!m_code_keys)
        return key[i];
    uint32_t u = uint32_t(key[2 * i]) << 8 | key[2 * i + 1];
    return u < m_code_table->count() ? m_code_table->character(u) : u;
}

// Adds two values that depend on the final key order: for an indented entry, how much of its key
// repeats the main entry, and for a styled one, its style with a running number. It needs m_order
// and must run before the tag table is built, which counts these values.
void IndexRecordWriter::group_entries()
{
    if (m_order.empty())
        return;
    // Node 0 serves as the main entry until the first entry without indent is met.
    int32_t last_main = 0;
    int32_t previous = -1;
    uint32_t counter = 1;
    for (int32_t entry : m_order) {
        EntryTagRecord& r = m_records[uint32_t(entry)];
        uint32_t length = 0;
        const uint8_t* key = key_at(entry, length);
        if (r.indent != 0) {
            uint32_t main_length = 0;
            const uint8_t* main = key_at(last_main, main_length);
            uint32_t units = key_units(length), main_units = key_units(main_length);
            uint32_t shared = 0;
            // With the main key "dog" and the key "dog, hunting", three units are shared; the
            // comma and the space bring the value to 5, where the entry's own text begins.
            while (shared < units && shared < main_units
                && key_unit(key, shared) == key_unit(main, shared))
                ++shared;
            auto is_space
                = [](uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
            while (shared < units && is_space(key_unit(key, shared)))
                ++shared;
            if (shared < units && key_unit(key, shared) == ',')
                ++shared;
            while (shared < units && is_space(key_unit(key, shared)))
                ++shared;
            add_plain_values(entry, &shared, 1, 259);
        } else {
            last_main = entry;
        }
        if (previous >= 0) {
            uint32_t pl = 0;
            const uint8_t* pk = key_at(previous, pl);
            // Numbers a run of identical keys from 1. After 15 it goes to 0 and on to 1 again, so
            // it stays within four bits; another key starts again at 1.
            if (pl != length || (length && std::memcmp(pk, key, length) != 0)) {
                counter = 1;
            } else if (++counter > 15) {
                counter = 0;
            }
        }
        if (r.style != 0) {
            // The flag for numbering is replaced by the counter from bit 5 upwards: the third of
            // three identical numbered keys adds 96 to its other style bits.
            uint32_t value
                = (r.style & STYLE_NUMBERED) ? (r.style & ~STYLE_NUMBERED) + counter * 32 : r.style;
            add_plain_values(entry, &value, 1, 260);
        }
        previous = entry;
    }
}

// Works out which tags the entries use and how many control bits each needs, fills m_tag_items and
// m_control_bytes for encode_entry(), and writes the TAGX table at offset, which it moves past the
// table. True means a tag out of range or no room.
bool IndexRecordWriter::write_tag_table(uint8_t* header, uint32_t& offset)
{
    for (auto& t : m_tags)
        t = TagInfo();
    // Per tag: the largest value count of one entry and its tag word.
    for (const EntryTagRecord& r : m_records) {
        uint32_t counts[INDEX_MAX_TAG + 1] = {};
        uint32_t words[INDEX_MAX_TAG + 1] = {};
        uint32_t current = 0;
        for (size_t i = 0; i < r.values.size(); ++i) {
            // Reading one past the marker is within the list, because add_plain_values() writes
            // each marker together with its tag word or its double.
            if (r.values[i] == OPENER && r.values[i + 1] != OPENER) {
                uint32_t word = r.values[++i];
                current = word & 0xFF;
                if (current > INDEX_MAX_TAG)
                    return true;
                words[current] = word;
                continue;
            }
            if (r.values[i] == OPENER)
                ++i;
            ++counts[current];
        }
        for (uint32_t t = 0; t <= INDEX_MAX_TAG; ++t) {
            // The tag word comes from the entry with the most values; among equals the first entry
            // wins.
            if (counts[t] > m_tags[t].max_values) {
                m_tags[t].max_values = counts[t];
                m_tags[t].tag_word = words[t];
            }
        }
    }
    m_tag_items.clear();
    std::vector<uint32_t> order;
    for (uint32_t t = 0; t <= INDEX_MAX_TAG; ++t)
        if (m_tags[t].max_values && (m_tags[t].tag_word >> 8))
            order.push_back(t);
    // Tags with the fewest values come first, and the stable sort leaves ties in tag order, so the
    // same content gives the same table.
    std::stable_sort(order.begin(), order.end(),
        [&](uint32_t a, uint32_t b) { return m_tags[a].max_values < m_tags[b].max_values; });
    uint32_t bits_left = 8;
    for (uint32_t t : order) {
        uint32_t per_group = m_tags[t].tag_word >> 8;
        uint32_t groups = m_tags[t].max_values / per_group;
        // One bit can say whether a single group is there; anything else gets two bits.
        uint32_t width = groups == 1 ? 1 : 2;
        // A field may not straddle two control bytes. An end item closes the full byte and a new
        // one begins, even if a bit is left over.
        if (bits_left < width) {
            m_tag_items.push_back({0, 0, 0, 1});
            bits_left = 8;
        }
        // Fields fill the byte from its low end: a one-bit tag gets 0x01, and two-bit tags after
        // it get 0x06 and 0x18.
        uint32_t mask = ((1u << width) - 1) << (8 - bits_left);
        bits_left -= width;
        m_tags[t].mask = mask;
        m_tag_items.push_back({uint8_t(t), uint8_t(per_group), uint8_t(mask), 0});
    }
    if (!order.empty())
        m_tag_items.push_back({0, 0, 0, 1});
    // Each end item closes one control byte, so their number is the count of control bytes in
    // every entry.
    m_control_bytes = 0;
    for (const TagItem& item : m_tag_items)
        m_control_bytes += item.end;
    uint32_t length = 12 + 4 * uint32_t(m_tag_items.size());
    if (length > 64503 || offset + length > INDEX_RECORD_LIMIT)
        return true;
    std::memcpy(header + offset, "TAGX", 4);
    put32(header, offset + 4, length);
    put32(header, offset + 8, m_control_bytes);
    uint32_t at = offset + 12;
    for (const TagItem& item : m_tag_items) {
        header[at++] = item.tag;
        header[at++] = item.per_group;
        header[at++] = item.mask;
        header[at++] = item.end;
    }
    offset = round4(at);
    return false;
}

bool IndexRecordWriter::encode_key(uint8_t* buffer, int32_t entry, uint32_t& at)
{
    if (entry < 0 || uint32_t(entry) >= node_count()) {
        m_status.set_error(IDX_ERR_KEY);
        return true;
    }
    uint32_t length = 0;
    const uint8_t* key = key_at(entry, length);
    // While byte_keys() holds, every code is at most 255 and the high byte can be left out. The
    // length byte then counts units rather than bytes.
    if (m_code_keys && m_code_table->byte_keys()) {
        uint32_t units = length / 2;
        buffer[at++] = uint8_t(units);
        for (uint32_t i = 0; i < units; ++i)
            buffer[at++] = key[2 * i + 1];
    } else {
        uint32_t n = std::min<uint32_t>(length, 255);
        buffer[at++] = uint8_t(n);
        if (n) // an empty key (group entries) has no bytes at all
            std::memcpy(buffer + at, key, n);
        at += n;
    }
    return false;
}

// Writes the key, then the control bytes, the byte sizes of long value lists and the values. With
// key_only it stops after the key, which is what the header record needs. The tag table must be
// built first.
bool IndexRecordWriter::encode_entry(
    uint8_t* buffer, int32_t entry, uint32_t& length, bool key_only)
{
    uint32_t at = 0;
    if (encode_key(buffer, entry, at))
        return true;
    length = at;
    if (key_only)
        return false;
    if (at + m_control_bytes > INDEX_RECORD_LIMIT) {
        m_status.set_error(IDX_ERR_ENTRY_TOO_LONG);
        return true;
    }
    const EntryTagRecord& r = m_records[uint32_t(entry)];
    uint8_t control[64] = {};
    uint8_t sizes[64 * 5];
    uint32_t sizes_used = 0;
    // Reused between entries: a million-entry write allocates nothing here.
    static thread_local std::vector<uint8_t> values;
    static thread_local std::vector<uint32_t> mine;
    values.clear();
    uint32_t control_index = 0;
    for (size_t k = 0; k < m_tag_items.size(); ++k) {
        const TagItem& item = m_tag_items[k];
        if (item.end) {
            ++control_index;
            continue;
        }
        // Complete groups only, so a reader counting groups stays aligned.
        mine.clear();
        uint32_t current = 0;
        // The whole list is searched for each tag, so runs of one tag that were interrupted by
        // others are joined in the order they were added.
        for (size_t i = 0; i < r.values.size(); ++i) {
            if (r.values[i] == OPENER && r.values[i + 1] != OPENER) {
                current = r.values[++i] & 0xFF;
                continue;
            }
            uint32_t v = r.values[i];
            if (v == OPENER)
                ++i;
            if (current == item.tag)
                mine.push_back(v);
        }
        // With three values per group, seven values make two groups and the seventh is dropped.
        uint32_t groups = uint32_t(mine.size()) / item.per_group;
        mine.resize(size_t(groups) * item.per_group);
        if (groups == 0)
            continue;
        // Room for the longest numbers, cut back to what they took.
        size_t start = values.size();
        values.resize(start + 5 * mine.size());
        uint8_t* out = values.data() + start;
        for (uint32_t v : mine)
            out += put_varint(out, v);
        values.resize(size_t(out - values.data()));
        uint32_t shift = __builtin_ctz(item.mask);
        uint32_t field = item.mask >> shift;
        // A two-bit field holds 1 or 2 as the number of groups, and 3 for three or more, when the
        // size in bytes is written too. With mask 0x06, two groups set 0x04, and five set 0x06
        // plus the size.
        uint32_t bits = groups >= field ? field : groups;
        control[control_index] |= uint8_t(bits << shift);
        if (bits == field && field > 1)
            sizes_used += put_varint(sizes + sizes_used, uint32_t(values.size() - start));
    }
    uint32_t total = at + m_control_bytes + sizes_used + uint32_t(values.size());
    if (total > INDEX_RECORD_LIMIT) {
        m_status.set_error(IDX_ERR_ENTRY_TOO_LONG);
        return true;
    }
    std::memcpy(buffer + at, control, m_control_bytes);
    at += m_control_bytes;
    std::memcpy(buffer + at, sizes, sizes_used);
    at += sizes_used;
    if (!values.empty())
        std::memcpy(buffer + at, values.data(), values.size());
    at += uint32_t(values.size());
    length = at;
    return false;
}

namespace {

// A record being built: bytes, entry offsets, its last entry.
struct RecordDraft {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> offsets;
    int32_t last_entry = -1;
};

// IDXT at the end rounded to 4, the record padded to a multiple of 4.
void close_record(RecordDraft& draft)
{
    // With 198 bytes and three entries, IDXT starts at 200, the offsets end at 210 and the record
    // is padded to 212. Offsets 20 and 24 then receive the table's place and the entry count.
    uint32_t idxt = round4(uint32_t(draft.bytes.size()));
    draft.bytes.resize(idxt + 4 + 2 * draft.offsets.size());
    std::memcpy(draft.bytes.data() + idxt, "IDXT", 4);
    for (size_t i = 0; i < draft.offsets.size(); ++i)
        write_u16_be(draft.bytes.data() + idxt + 4 + 2 * i, draft.offsets[i]);
    draft.bytes.resize(round4(uint32_t(draft.bytes.size())));
    put32(draft.bytes.data(), 20, idxt);
    put32(draft.bytes.data(), 24, uint32_t(draft.offsets.size()));
}

// Appends a tagged table at a multiple of four and notes its offset in the given header field. Its
// length is not stored. The record may move in memory when it grows, so callers must fetch its
// pointer again.
void append_table(std::vector<uint8_t>& record, const char* tag, const uint8_t* bytes,
    uint32_t length, uint32_t field)
{
    uint32_t at = round4(uint32_t(record.size()));
    record.resize(at + 4 + length);
    std::memcpy(record.data() + at, tag, 4);
    if (length)
        std::memcpy(record.data() + at + 4, bytes, length);
    put32(record.data(), field, at);
}

} // namespace

// Ranks the codes, fixes positions, resolves references and groups entries, then builds all
// records in memory before the first goes into the database. Returns the number of the header
// record, or -1. Cross references must have been resolved beforehand.
int32_t IndexRecordWriter::write(RecordDatabase& database)
{
    uint32_t count = node_count();
    // Outside type 3 each key must have its tag record. Type 3 may come without them and has them
    // filled in next.
    if (count == 0 || (m_type != 3 && m_records.size() != count))
        return -1;
    if (m_records.size() < count)
        m_records.resize(count);
    uint32_t first_record = database.record_count();
    bool code_keys = m_code_keys;
    int32_t result = -1;
    auto finish = [&](int32_t value) {
        if (m_code_page == 1252)
            m_status.set_warning(22);
        else if (code_keys)
            m_status.set_warning(m_code_table->byte_keys() ? 20 : 19);
        else if (m_code_page == CODEPAGE_UTF8)
            m_status.set_warning(21);
        return value;
    };
    // Must come before the keys are walked and the header is built: the comparator and the ORDT
    // table both use these weights, and ranks keep the key order.
    if (code_keys)
        m_code_table->rank_code_table();
    if (build_positions())
        return finish(-1);
    if (resolve_local_references())
        return finish(-1);
    if (m_similar && fill_similar_index())
        return finish(-1);
    // Adds values under tags 3 and 4, so it has to precede the tag table, which would otherwise
    // have no field for them.
    if (m_type != 3)
        group_entries();

    // Header record head and tag table.
    std::vector<uint8_t> header(INDEX_RECORD_CAPACITY + 1, 0);
    uint32_t name_length = m_type == 0 ? uint32_t(m_name.size()) : 0;
    if (INDEX_HEADER_SIZE + name_length > 0xF000) {
        m_status.set_error(IDX_ERR_HEADER_FULL);
        return finish(-1);
    }
    uint32_t header_end = INDEX_HEADER_SIZE + name_length;
    if (name_length)
        std::memcpy(header.data() + INDEX_HEADER_SIZE, m_name.data(), name_length);
    if (m_type == 3) {
        // Type 3 entries carry no tags, so no TAGX table is written and entries hold no control
        // bytes.
        m_tag_items.clear();
        m_control_bytes = 0;
    } else if (write_tag_table(header.data(), header_end)) {
        m_status.set_error(IDX_ERR_KEY);
        return finish(-1);
    }

    // Entry records.
    std::vector<RecordDraft> drafts;
    std::vector<uint8_t> buffer(64512);
    auto open_record = [&]() {
        drafts.emplace_back();
        RecordDraft& d = drafts.back();
        d.bytes.assign(INDEX_HEADER_SIZE, 0);
        uint8_t* h = d.bytes.data();
        std::memcpy(h, "INDX", 4);
        put32(h, 4, INDEX_HEADER_SIZE);
        put32(h, 8, uint32_t(m_type));
        put32(h, 12, 1);
        put32(h, 28, 0xFFFFFFFF);
        put32(h, 32, 0xFFFFFFFF);
    };
    open_record();
    for (int32_t entry : m_order) {
        uint32_t length = 0;
        if (encode_entry(buffer.data(), entry, length, false))
            return finish(-1);
        // The six bytes are the IDXT tag and one offset. An entry that fails here would not fit
        // even in a record of its own.
        if (INDEX_HEADER_SIZE + length + 6 > INDEX_RECORD_LIMIT) {
            m_status.set_error(IDX_ERR_ENTRY_TOO_LONG);
            return finish(-1);
        }
        RecordDraft* d = &drafts.back();
        // Counts the IDXT tag and the offset list with the new entry in it. If that is too much,
        // the record is closed and the entry opens the next one.
        if (d->bytes.size() + length + 4 + 2 * (d->offsets.size() + 1) > INDEX_RECORD_LIMIT) {
            close_record(*d);
            open_record();
            // Opening a record may move the drafts in memory, so the old pointer can't be used any
            // more.
            d = &drafts.back();
        }
        d->offsets.push_back(uint16_t(d->bytes.size()));
        d->bytes.insert(d->bytes.end(), buffer.data(), buffer.data() + length);
        // Entries come in key order, so the last one set here is the highest key of the record.
        // The header lists it so that a search can pick the record.
        d->last_entry = entry;
    }
    close_record(drafts.back());

    // Header entries: the last key of every entry record and its count.
    uint32_t tables = 0;
    if (m_type == 0) {
        // Each table is counted with its four-byte tag and up to three bytes of padding. The code
        // tables are counted at two bytes per code even when they are narrowed later, so the sum
        // is an upper bound.
        if (m_sort_table)
            tables += 4 + 256 + 3;
        if (code_keys)
            tables += 2 * (4 + 2 * m_code_table->count() + 3);
        if (m_ligatures)
            tables += 4 + 4 * m_ligature_count + 3;
        HeaderTable spl[6];
        for (uint32_t i = 0, n = word_rule_tables(spl); i < n; ++i)
            tables += 4 + spl[i].length + 3;
    }
    RecordDraft head;
    head.bytes.assign(header.begin(), header.begin() + header_end);
    for (size_t i = 0; i < drafts.size(); ++i) {
        uint32_t length = 0;
        if (encode_entry(buffer.data(), drafts[i].last_entry, length, true))
            return finish(-1);
        // Room for the entry, the IDXT and the tables that follow it.
        uint32_t need
            = uint32_t(head.bytes.size()) + length + 2 + 3 + 4 + 2 * uint32_t(i + 1) + tables;
        if (need > INDEX_RECORD_LIMIT) {
            m_status.set_error(IDX_ERR_HEADER_FULL);
            return finish(-1);
        }
        head.offsets.push_back(uint16_t(head.bytes.size()));
        head.bytes.insert(head.bytes.end(), buffer.data(), buffer.data() + length);
        uint8_t n[2];
        write_u16_be(n, uint16_t(drafts[i].offsets.size()));
        head.bytes.insert(head.bytes.end(), n, n + 2);
    }
    close_record(head);
    // This pointer holds until the tables are appended below, which may move the bytes; after that
    // head.bytes.data() is asked for each time.
    uint8_t* h = head.bytes.data();
    std::memcpy(h, "INDX", 4);
    put32(h, 4, INDEX_HEADER_SIZE + name_length);
    put32(h, 8, uint32_t(m_type));
    put32(h, 12, 0);
    put32(h, 16, 2);
    // Code-table keys are declared as UTF-16 whatever page the writer was made for, because their
    // codes stand for 16-bit characters.
    int32_t written_code_page = code_keys ? CODEPAGE_UTF16 : m_code_page;
    put32(h, 28, uint32_t(written_code_page));
    put32(h, 32, uint32_t(m_language));
    put32(h, 36, count);
    put32(h, 52, uint32_t(m_pool_pages.size()));
    put32(h, 160, m_exact_order ? 1 : 0);
    put32(h, 180, INDEX_HEADER_SIZE);
    put32(h, 184, name_length);
    if (m_type == 0) {
        if (m_sort_table)
            append_table(head.bytes, "ORDT", m_sort_table, 256, 40);
        if (code_keys) {
            uint32_t n = m_code_table->count();
            put32(head.bytes.data(), 164, m_code_table->byte_keys() ? 1 : 0);
            put32(head.bytes.data(), 168, n);
            if (m_code_table->byte_keys()) {
                // One byte per weight is enough here: byte keys mean fewer than 256 codes, and a
                // rank is below the number of codes.
                std::vector<uint8_t> narrow(n);
                for (uint32_t i = 0; i < n; ++i)
                    narrow[i] = uint8_t(m_code_table->weight(i));
                append_table(head.bytes, "ORDT", narrow.data(), n, 172);
            } else {
                append_table(head.bytes, "ORDT", m_code_table->weights(), 2 * n, 172);
            }
            append_table(head.bytes, "ORDT", m_code_table->characters(), 2 * n, 176);
        }
        if (m_ligatures) {
            append_table(head.bytes, "LIGT", m_ligatures, 4 * m_ligature_count, 44);
            put32(head.bytes.data(), 48, m_ligature_count);
        }
        HeaderTable spl[6];
        for (uint32_t i = 0, n = word_rule_tables(spl); i < n; ++i)
            append_table(head.bytes, spl[i].tag, spl[i].bytes, spl[i].length, spl[i].field);
        put_word_rule_fields(head.bytes.data());
        head.bytes.resize(round4(uint32_t(head.bytes.size())));
    }
    put32(head.bytes.data(), 24, uint32_t(drafts.size()));
    if (head.bytes.size() > INDEX_RECORD_CAPACITY) {
        m_status.set_error(IDX_ERR_HEADER_FULL);
        return finish(-1);
    }

    // Into the database: header, entry records, pool pages; all or nothing.
    uint32_t total = 1 + uint32_t(drafts.size()) + uint32_t(m_pool_pages.size());
    // Record numbers are 16 bits wide, so the check comes before the first insertion.
    if (first_record + total > 0xFFFF) {
        m_status.set_error(IDX_ERR_ADD_RECORD);
        return finish(-1);
    }
    auto add_record = [&](const uint8_t* bytes, uint32_t size, uint32_t padded) {
        PdbRecord* view = database.insert_record(uint16_t(database.record_count()), padded);
        if (!view)
            return true;
        if (size)
            view->write(0, bytes, size);
        // Pool pages are passed with their real size and a size rounded up to four; the rest is
        // filled with zeros. Header and entry records are already padded.
        if (padded > size) {
            std::vector<uint8_t> zeros(padded - size, 0);
            view->write(size, zeros.data(), padded - size);
        }
        database.release_record(view, true);
        return false;
    };
    bool failed
        = add_record(head.bytes.data(), uint32_t(head.bytes.size()), uint32_t(head.bytes.size()));
    for (size_t i = 0; !failed && i < drafts.size(); ++i)
        failed = add_record(drafts[i].bytes.data(), uint32_t(drafts[i].bytes.size()),
            uint32_t(drafts[i].bytes.size()));
    // Pages go in by number straight after the entry records, so the page half of a pool reference
    // counts from there.
    for (size_t i = 0; !failed && i < m_pool_pages.size(); ++i) {
        const std::vector<uint8_t>& page = m_pool_pages[i];
        failed = add_record(page.data(), uint32_t(page.size()), round4(uint32_t(page.size())));
    }
    // The similar-word index follows; the header counts its records.
    if (!failed && m_similar) {
        int32_t s = m_similar->write(database);
        failed = s < 0;
        if (!failed) {
            uint8_t n[4];
            // The similar-word index has just been added at the end, from record s on, so the
            // difference is its number of records. The header is already in the database by now
            // and has to be opened again to take it.
            write_u32_be(n, database.record_count() - uint32_t(s));
            PdbRecord* view = database.get_record(uint16_t(first_record), true);
            failed = !view;
            if (view) {
                view->write(56, n, 4);
                database.release_record(view, true);
            }
        }
    }
    if (failed) {
        m_status.set_error(IDX_ERR_ADD_RECORD);
        // Removes records from the end until the database has its old length, including those of
        // the similar-word index. Stopping at a failed deletion keeps the loop from running
        // forever.
        while (database.record_count() > first_record)
            if (!database.delete_record(uint16_t(database.record_count() - 1)))
                break;
        return finish(-1);
    }
    result = int32_t(first_record);
    return finish(result);
}

// Takes the bytes as they are, without code table, ligatures or tag record. The limit leaves room
// for the two length bytes that encode_entry() puts in front: 64504 bytes at most, within
// write()'s buffer of 64512.
bool RawRecordIndexWriter::insert_raw_key(
    const uint8_t* key, uint32_t length, bool always_new, int32_t& entry)
{
    if (length > 64502) {
        m_status.set_condition(IDX_COND_RAW_KEY_CUT);
        length = 64502;
    }
    return quil::insert_key(*this, key, length, always_new, entry);
}

// Replaces the tagged layout by a 16-bit length and the bytes. key_only makes no difference, so
// the header record repeats the whole entry.
bool RawRecordIndexWriter::encode_entry(
    uint8_t* buffer, int32_t entry, uint32_t& length, bool key_only)
{
    if (entry < 0 || uint32_t(entry) >= node_count()) {
        m_status.set_error(IDX_ERR_KEY);
        return true;
    }
    uint32_t key_length = 0;
    const uint8_t* key = key_at(entry, key_length);
    write_u16_be(buffer, uint16_t(key_length));
    if (key_length) // an empty description has no bytes to copy
        std::memcpy(buffer + 2, key, key_length);
    length = 2 + key_length;
    return false;
}

} // namespace quil
