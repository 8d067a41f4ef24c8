// The record packer's FDST, FLIS and FCIS records.
#include "publish/compiler/record_packer.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <new>
#include <string>

namespace quil {

namespace {

// Both flags are worked out from the tree in FlisWriter::node; values a caller sets for them are
// masked off there.
constexpr uint16_t FLAG_HAS_CHILDREN = 0x0001;
constexpr uint16_t FLAG_TOP_LEVEL = 0x0040;
// Four tag bytes and this size field, 4 + 4 = 8, so the first tree in a record starts at offset 8.
constexpr uint32_t FLIS_HEADER = 8;
// Five 4-byte fields: tag, header size, shift, section count and start flag. The end positions in
// the first record come after it and are not counted here.
constexpr uint32_t FCIS_HEADER = 20;
constexpr uint32_t FDST_HEADER = 12;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Overwrites four bytes that are already in the buffer, high byte first; the caller must have
// written a placeholder at that offset.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

std::string bytes_of(const String& s)
{
    // The length is passed along, so a zero byte inside a name does not cut it short and names
    // compare byte for byte.
    return std::string(reinterpret_cast<const char*>(s.data()), s.byte_length());
}

// The FLIS form of trees: node records depth first, then each distinct name
// of the record once. Name offsets are patched in when the name area's place
// is known.
class FlisWriter {
public:
    // Without the header, the bytes serve as a key for comparing trees and are not stored as a
    // record.
    explicit FlisWriter(bool with_header)
    {
        if (with_header) {
            m_bytes.insert(m_bytes.end(), {'F', 'L', 'I', 'S'});
            put32(m_bytes, FLIS_HEADER);
        }
    }
    uint32_t size() const { return uint32_t(m_bytes.size()); }
    // The root's flags, kind and side carry nothing.
    void tree(const FrameTreeNode& root) { node(root, true); }
    // Call once per writer: the names and padding are appended to the same buffer, so a second
    // call would add them again. The reference points into the writer and ends with it.
    const std::vector<uint8_t>& finish()
    {
        std::vector<uint32_t> offsets;
        for (const std::string& name : m_names) {
            // Offsets count from the start of the buffer, header included.
            offsets.push_back(uint32_t(m_bytes.size()));
            put16(m_bytes, uint32_t(name.size()));
            m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        }
        for (const auto& [at, name] : m_fixups)
            set32(m_bytes, at, offsets[name]);
        while (m_bytes.size() % 4)
            m_bytes.push_back(0);
        return m_bytes;
    }

private:
    void node(const FrameTreeNode& n, bool root)
    {
        // The root writes zeros for flags, kind and side, so sections whose roots differ just in
        // those fields still give equal bytes and share one tree.
        uint16_t flags = root ? 0 : uint16_t(n.flags & ~(FLAG_HAS_CHILDREN | FLAG_TOP_LEVEL));
        if (n.has_children()) {
            flags |= FLAG_HAS_CHILDREN;
            // The stored depth field decides this, not the level of recursion.
            if (n.depth == 0)
                flags |= FLAG_TOP_LEVEL;
        }
        put16(m_bytes, flags);
        put16(m_bytes, root ? 0 : uint32_t(n.kind));
        put32(m_bytes, root ? 0 : uint32_t(n.side));
        if (n.name.is_empty()) {
            put32(m_bytes, 0xFFFFFFFFu);
        } else {
            std::string name = bytes_of(n.name);
            // A new name gets the next index and a repeated one keeps its first: names x, y, x
            // give indexes 0, 1, 0 and two stored entries.
            auto found = m_name_index.try_emplace(name, uint32_t(m_names.size()));
            if (found.second)
                m_names.push_back(name);
            // The offset's place has to be noted before the placeholder goes in, while the buffer
            // size still equals that place.
            m_fixups.emplace_back(m_bytes.size(), found.first->second);
            put32(m_bytes, 0);
        }
        if (!n.has_children())
            return;
        put16(m_bytes, n.child_count());
        size_t length_at = m_bytes.size();
        // The length is not known until the children are written, so two zero bytes hold its
        // place. They also round the count and length up to 4 bytes.
        put16(m_bytes, 0);
        size_t start = m_bytes.size();
        for (uint32_t i = 0; i < n.child_count(); ++i)
            node(n.child(i), false);
        // A node takes 12 bytes, or 16 plus its children, so the division leaves no remainder. Two
        // leaf children give 24 bytes, hence 6 words. An empty child list gives 0.
        uint32_t words = uint32_t((m_bytes.size() - start) / 4);
        m_bytes[length_at] = uint8_t(words >> 8);
        m_bytes[length_at + 1] = uint8_t(words);
    }

    std::vector<uint8_t> m_bytes;
    std::vector<std::string> m_names;
    std::map<std::string, uint32_t> m_name_index;
    // Pairs of a place in m_bytes and an index into m_names.
    std::vector<std::pair<size_t, uint32_t>> m_fixups;
};

// The children entries of an FCIS item: counts and lengths of framesets,
// part indexes of frames.
void item_children(const FrameTreeNode& n, std::vector<uint8_t>& out)
{
    put16(out, n.child_count());
    size_t length_at = out.size();
    put16(out, 0);
    size_t start = out.size();
    for (uint32_t i = 0; i < n.child_count(); ++i) {
        const FrameTreeNode& c = n.child(i);
        if (c.has_children())
            item_children(c, out);
        else
            put32(out, uint32_t(c.part_index));
    }
    // Counts the words after the length field, nested framesets included. One leaf beside a
    // frameset of two leaves gives 4 + (4 + 8) = 16 bytes, hence 4 words.
    uint32_t words = uint32_t((out.size() - start) / 4);
    out[length_at] = uint8_t(words >> 8);
    out[length_at + 1] = uint8_t(words);
}

} // namespace

// ---- tree nodes ----

bool FrameTreeNode::insert_child(const FrameTreeNode& node, int32_t index)
{
    try {
        // The copy is made before the list changes, so node may be this node or one of its own
        // children, even if the vector reallocates.
        FrameTreeNode copy(node);
        m_has_list = true;
        if (index < 0 || uint32_t(index) >= m_children.size())
            m_children.push_back(std::move(copy));
        else
            m_children.insert(m_children.begin() + index, std::move(copy));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FrameTreeNode::take_children(FrameTreeNode& other)
{
    if (&other == this)
        return;
    m_children = std::move(other.m_children);
    // The flag is read before clear_children resets it. An empty list is carried over as well, so
    // this node then still counts as having children.
    m_has_list = other.m_has_list;
    other.clear_children();
}

// ---- the packer ----

RecordPacker::RecordPacker() = default;
RecordPacker::~RecordPacker() = default;

bool RecordPacker::set_part(int32_t index, int32_t start, int32_t end)
{
    if (index < 0)
        return false;
    try {
        // Setting part 3 in an empty table makes four entries; 0 to 2 stay (-1, -1) and fail
        // part_is_set until they are set too.
        if (uint32_t(index) >= m_parts.size())
            m_parts.resize(size_t(index) + 1, {-1, -1});
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_parts[size_t(index)] = {start, end};
    return true;
}

bool RecordPacker::add_section_moved(FrameTreeNode& tree, uint32_t position)
{
    // Equal positions pass. The ascending order matters to write_fcis, which uses the position of
    // the section opening a record as the end of the record before.
    if (!m_sections.empty() && position < m_sections.back().position)
        return false;
    try {
        m_sections.emplace_back();
    } catch (const std::bad_alloc&) {
        return false;
    }
    SectionItem& item = m_sections.back();
    item.position = position;
    FrameTreeNode& root = item.root;
    root.kind = tree.kind;
    root.side = tree.side;
    root.depth = tree.depth;
    root.name = tree.name;
    root.flags = tree.flags;
    root.part_index = tree.part_index;
    root.start_position = tree.start_position;
    // Done last, after the step that can run out of memory in growing the list. The caller's tree
    // keeps its own fields but has no child list afterwards.
    root.take_children(tree);
    return true;
}

bool RecordPacker::part_is_set(int32_t index) const
{
    return index >= 0 && uint32_t(index) < m_parts.size() && m_parts[size_t(index)].first != -1
        && m_parts[size_t(index)].second != -1;
}

bool RecordPacker::put_record(
    RecordDatabase& database, uint32_t index, const std::vector<uint8_t>& bytes)
{
    // 0xFFFF is refused because the result uses it to mean that there is no record.
    if (index > 0xFFFE)
        return false;
    PdbRecord* record = database.insert_record(uint16_t(index), uint32_t(bytes.size()));
    if (!record)
        return false;
    bool ok = record->write(0, bytes.data(), uint32_t(bytes.size()));
    // The record is released whether or not the write worked, with the outcome passed along.
    database.release_record(record, ok);
    return ok;
}

bool RecordPacker::write_fdst(RecordDatabase& database, uint32_t first, PackerResult& result)
{
    result.first_fdst = 0xFFFFFFFFu;
    result.fdst_count = 0;
    result.text_parts = 1;
    if (m_text_length < m_body_length)
        return false;
    uint64_t n = m_parts.size();
    if (n == 0)
        return true;
    // A single part needs no FDST record, but it must cover the whole body and there may be no
    // text behind the body. The result then keeps a count of 0 and one text part.
    if (n == 1)
        return m_parts[0].first == 0 && uint32_t(m_parts[0].second) == m_body_length
            && m_body_length == m_text_length;
    for (const auto& [start, end] : m_parts)
        if (start == -1 || end == -1)
            return false;
    uint64_t records = 1;
    uint64_t per = n;
    if (8 * n + FDST_HEADER >= m_limit) {
        // Both divisions round up, to spread the parts evenly. With a limit of 62000, 10000 parts
        // take 80000 bytes: two records of 5000 parts, not one full record and a small rest.
        records = (8 * n + (m_limit - FDST_HEADER) - 1) / (m_limit - FDST_HEADER);
        per = (n + records - 1) / records;
    }
    if (first + records > 0xFFFF)
        return false;
    for (uint64_t k = 0; k < records; ++k) {
        std::vector<uint8_t> bytes;
        bytes.insert(bytes.end(), {'F', 'D', 'S', 'T'});
        put32(bytes, FDST_HEADER);
        put32(bytes, uint32_t(per));
        // The end is clamped to n, since rounding up can leave the last record with fewer parts:
        // 7749 parts split as 3875 and 3874.
        for (uint64_t p = k * per; p < std::min(n, k * per + per); ++p) {
            put32(bytes, uint32_t(m_parts[size_t(p)].first));
            put32(bytes, uint32_t(m_parts[size_t(p)].second));
        }
        if (!put_record(database, first + uint32_t(k), bytes))
            return false;
    }
    result.first_fdst = first;
    result.fdst_count = uint16_t(records);
    result.text_parts = uint32_t(n);
    return true;
}

// Names converted, the child list of every frameset there and every frame
// naming a set part; sizes summed on the way. Stops (false) once the tree
// is past what any record could hold, so a hostile tree costs no more than
// that.
bool RecordPacker::check_tree(FrameTreeNode& node)
{
    // The sums go to the newest entry, so write must add the section's Figures just before calling
    // this.
    Figures& f = m_figures.back();
    if (!node.name.is_empty() && node.name.code_page() != m_code_page && m_code_page > 0) {
        String converted(node.name);
        if (!converted.convert_to(m_code_page))
            return false;
        // The node itself is changed, before its length is measured, so that the sizes here and
        // the bytes FlisWriter emits come from the same converted name.
        node.name = converted;
    }
    // FlisWriter stores the name length in 16 bits.
    if (node.name.byte_length() > 0xFFFF)
        return false;
    // Flags 2, kind 2, side 4 and name offset 4. Names are added at every use though a record
    // stores a repeated one once, so the sum can exceed what is written.
    f.flis_size += 12;
    if (!node.name.is_empty()) {
        f.flis_size += 2 + node.name.byte_length();
        f.name_bytes += node.name.byte_length();
    }
    if (f.flis_size >= m_limit)
        return false;
    // A leaf must name a part with both ends set. A frameset's own part_index is not looked at.
    if (!node.has_children())
        return part_is_set(node.part_index);
    f.flis_size += 4;
    for (uint32_t i = 0; i < node.child_count(); ++i)
        if (!check_tree(node.child(i)))
            return false;
    return true;
}

namespace {

// Must match what item_children writes: 4 bytes for count and length, 4 for a leaf's part index.
// One leaf beside a frameset of two leaves gives 4 + 4 + 12 = 20.
uint32_t item_size(const FrameTreeNode& n)
{
    uint32_t size = 4;
    for (uint32_t i = 0; i < n.child_count(); ++i)
        size += n.child(i).has_children() ? item_size(n.child(i)) : 4;
    return size;
}

} // namespace

void RecordPacker::item_bytes(const SectionItem& section, const Figures& figures, uint32_t shift,
    std::vector<uint8_t>& out) const
{
    out.clear();
    // Record number and offset share one value. With shift 16, a tree at offset 8 of FLIS record 2
    // becomes 2 * 65536 + 8 = 131080. The number is relative to the first FLIS record.
    put32(out, (figures.flis_record << shift) + figures.root_offset);
    if (section.root.has_children())
        item_children(section.root, out);
    else
        put32(out, uint32_t(section.root.part_index));
    if (m_start_flag)
        put32(out, uint32_t(section.root.start_position));
}

bool RecordPacker::write_flis(RecordDatabase& database, uint32_t first, uint32_t& count)
{
    const uint32_t room = m_limit - FLIS_HEADER;
    uint64_t total = 0;
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (m_equal_tree[i] == i)
            total += m_figures[i].flis_size;
    uint64_t target = total;
    if (total >= room) {
        uint64_t groups = (total + room - 1) / room;
        // Aims for groups of similar size. With room for 61992 bytes, a total of 150000 needs 3
        // groups, so a group is closed once it reaches 50000.
        target = (total + groups - 1) / groups;
    }
    count = 0;
    FlisWriter record(true);
    uint64_t group_size = 0;
    bool empty = true;
    auto close = [&]() {
        if (first + count > 0xFFFE || !put_record(database, first + count, record.finish()))
            return false;
        ++count;
        // finish has put the names behind the trees, so the old writer cannot take more trees and
        // a new one replaces it.
        record = FlisWriter(true);
        group_size = 0;
        empty = true;
        return true;
    };
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (m_equal_tree[i] != i)
            continue;
        uint32_t size = m_figures[i].flis_size;
        // The group is closed before the tree's record number and offset are noted below, as
        // closing changes both. An empty group is not closed, so no record without trees is
        // written.
        if (!empty && (group_size >= target || group_size + size >= room) && !close())
            return false;
        if (size >= room)
            return false;
        m_figures[i].flis_record = count;
        m_figures[i].root_offset = record.size();
        record.tree(m_sections[i].root);
        group_size += size;
        empty = false;
    }
    if (!empty && !close())
        return false;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        // The index in m_equal_tree is that of the first equal section, never a later one, so its
        // figures are already in place when they are copied.
        m_figures[i].flis_record = m_figures[m_equal_tree[i]].flis_record;
        m_figures[i].root_offset = m_figures[m_equal_tree[i]].root_offset;
    }
    return true;
}

bool RecordPacker::write_fcis(RecordDatabase& database, uint32_t first, uint32_t& count)
{
    // Enough bits for any offset below the limit: for 62000, 61999 needs 16 bits. item_bytes gets
    // the same shift, as the record header states it once for both kinds of reference.
    const uint32_t shift = uint32_t(std::bit_width(m_limit - 1));
    uint32_t largest = 0;
    uint64_t sum = 0;
    for (const Figures& f : m_figures) {
        largest = std::max(largest, f.fcis_size);
        sum += f.fcis_size;
    }
    // 32 is what a record with one section needs besides the item: header 20, one end position 4,
    // table entry 8.
    if (largest > m_limit - 32)
        return false;
    uint64_t estimate = (sum + 8 * uint64_t(m_sections.size())) / (m_limit - 24) + 1;
    if (4 * estimate > m_limit - FCIS_HEADER)
        return false;

    // Each record: its table of sections and the distinct items behind it.
    struct Record {
        std::vector<std::pair<uint32_t, uint32_t>> table; // position, item offset in items
        std::vector<uint8_t> items;
        std::map<std::vector<uint8_t>, uint32_t> stored;
    };
    std::vector<Record> records(1);
    std::vector<uint32_t> next_positions;
    // The first record also carries one 4-byte end position per FCIS record. Their number is not
    // known yet, so space is set aside by the estimate.
    int64_t room = int64_t(m_limit) - FCIS_HEADER - 4 * int64_t(estimate);
    std::vector<uint8_t> item;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        item_bytes(m_sections[i], m_figures[i], shift, item);
        for (int attempt = 0; attempt < 2; ++attempt) {
            Record& r = records.back();
            auto found = r.stored.find(item);
            // An item already stored in this record costs just its 8-byte table entry. Sharing
            // does not reach across records, so the second attempt looks the item up again.
            int64_t need = found != r.stored.end() ? 8 : int64_t(item.size()) + 8;
            if (need > room) {
                if (attempt == 1)
                    return false;
                // The section that opens the next record marks where the current one ends. If the
                // second record opens at 900 and the body is 2000 long, the list becomes 900,
                // 2000.
                next_positions.push_back(m_sections[i].position);
                // Growing the vector can move the records, so r and found must not be used after
                // this; the next attempt fetches them anew.
                records.emplace_back();
                room = int64_t(m_limit) - FCIS_HEADER;
                continue;
            }
            uint32_t offset = 0;
            if (found != r.stored.end()) {
                offset = found->second;
            } else {
                offset = uint32_t(r.items.size());
                r.items.insert(r.items.end(), item.begin(), item.end());
                r.stored.emplace(item, offset);
                room -= int64_t(item.size());
            }
            room -= 8;
            r.table.emplace_back(m_sections[i].position, offset);
            break;
        }
    }
    next_positions.push_back(m_body_length);

    const uint32_t f = uint32_t(records.size());
    if (first + f > 0xFFFF)
        return false;
    for (uint32_t k = 0; k < f; ++k) {
        const Record& r = records[k];
        std::vector<uint8_t> bytes;
        bytes.insert(bytes.end(), {'F', 'C', 'I', 'S'});
        put32(bytes, FCIS_HEADER);
        put32(bytes, shift);
        put32(bytes, uint32_t(r.table.size()));
        put32(bytes, m_start_flag ? 1 : 0);
        if (k == 0)
            for (uint32_t position : next_positions)
                put32(bytes, position);
        // Item offsets were counted from the start of the item area, which is placed here. With
        // two records and three sections in the first, it starts at 20 + 8 + 24 = 52.
        uint32_t items_at = uint32_t(bytes.size() + 8 * r.table.size());
        for (const auto& [position, offset] : r.table) {
            put32(bytes, position);
            put32(bytes, (k << shift) + items_at + offset);
        }
        bytes.insert(bytes.end(), r.items.begin(), r.items.end());
        if (!put_record(database, first + k, bytes))
            return false;
    }
    count = f;
    return true;
}

bool RecordPacker::write(RecordDatabase& database, uint16_t first_record, PackerResult& result)
{
    result = PackerResult();
    if (!write_fdst(database, first_record, result))
        return false;
    result.first_fcis = 0xFFFF;
    result.fcis_count = 0;
    result.first_flis = 0xFFFF;
    result.flis_count = 0;
    if (m_sections.empty())
        return true;

    try {
        m_equal_tree.assign(m_sections.size(), 0);
        m_start_flag = false;
        std::map<std::vector<uint8_t>, uint32_t> distinct;
        m_figures.clear();
        for (size_t i = 0; i < m_sections.size(); ++i) {
            m_figures.emplace_back();
            FrameTreeNode& root = m_sections[i].root;
            // check_tree has to run before the tree is serialized: it converts the names, and it
            // bounds the tree's size.
            if (!root.has_children() || !check_tree(root))
                return false;
            // One section with another start position adds the 4-byte field to the items of all
            // sections, so the flag must be final before the sizes below are summed.
            if (root.start_position != 0 && root.start_position != 1)
                m_start_flag = true;
            FlisWriter alone(false);
            alone.tree(root);
            // The key holds no part indexes or start positions. Sections showing different parts
            // in the same layout therefore share a FLIS tree and differ in their FCIS items.
            auto found = distinct.try_emplace(alone.finish(), uint32_t(i));
            m_equal_tree[i] = found.first->second;
        }
        for (size_t i = 0; i < m_sections.size(); ++i)
            m_figures[i].fcis_size = item_size(m_sections[i].root) + 4 + (m_start_flag ? 4 : 0);

        // With no more than one part there are no FDST records, and the FLIS records begin at
        // first_record itself.
        uint32_t flis_first = first_record + result.fdst_count;
        uint32_t flis_count = 0;
        if (!write_flis(database, flis_first, flis_count))
            return false;
        uint32_t fcis_first = flis_first + flis_count;
        uint32_t fcis_count = 0;
        // Must follow write_flis, which fills in the record numbers and offsets that the FCIS
        // items refer to.
        if (!write_fcis(database, fcis_first, fcis_count))
            return false;
        result.first_flis = uint16_t(flis_first);
        result.flis_count = uint16_t(flis_count);
        result.first_fcis = uint16_t(fcis_first);
        result.fcis_count = uint16_t(fcis_count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace quil
