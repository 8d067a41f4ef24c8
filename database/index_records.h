// Reader of index records: the parsed INDX header view, the numbers of tag
// values, positions of entries, and the cursor over one entry's tagged
// values. Everything read from a book is checked against its record.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class BookDatabase;

struct IndexRecordView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    const uint8_t* entry_offsets = nullptr;
    uint32_t entry_count = 0;
    uint32_t string_records = 0;
    uint32_t following_tables = 0;
    uint32_t total_entries = 0;
    uint32_t index_type = 0;
    const uint8_t* ligatures = nullptr;
    uint32_t ligature_count = 0;
    int32_t code_page = 0;
    SharedWString name;
    bool flag = false;
    const uint8_t* collation_table = nullptr;
    bool ordt_keys = false;
    bool ordt_one_byte = false;
    uint32_t ordt_count = 0;
    const uint8_t* ordt_code_points = nullptr;
    const uint8_t* ordt_weights = nullptr;
    uint32_t header_length = 0;
    uint32_t record_kind = 0;

    bool usable() const { return data != nullptr; }
    void clear() { *this = IndexRecordView(); }
    // Key length field size of this index's entries.
    uint32_t length_field() const { return index_type == 3 ? 2 : 1; }
    // Key bytes of entry i, checked against the record; none when damaged.
    const uint8_t* entry_key(uint32_t i, uint32_t& length) const;
    // Asks the processor for the entry's offset, or for its key where the
    // offset is read already; a search does so for the entries its next
    // steps may compare, so that it waits for one memory read a step.
    void prefetch_offset(uint32_t i) const
    {
        if (i < entry_count)
            __builtin_prefetch(entry_offsets + 2 * i);
    }
    void prefetch_key(uint32_t i) const
    {
        if (i >= entry_count)
            return;
        const uint32_t offset = uint32_t(entry_offsets[2 * i]) << 8 | entry_offsets[2 * i + 1];
        if (offset < size)
            __builtin_prefetch(data + offset);
    }
};

// False when the record is a usable INDX record; true when refused.
[[nodiscard]] bool read_index_header(IndexRecordView& view, const uint8_t* data, uint32_t size);

// A tag value: 7-bit groups, most significant first, bit 7 on the last
// byte, at most 8 bytes and never past end. Bytes used (0 at the end).
uint32_t read_index_number(const uint8_t* p, const uint8_t* end, uint32_t& value);

struct IndexPosition {
    int32_t record = -1; // from 1, relative to the header record
    int32_t entry = -1;
    bool operator==(const IndexPosition&) const = default;
};
constexpr IndexPosition POSITION_NONE {-1, -1};
constexpr IndexPosition POSITION_INVALID {-1, -2};

struct TagDescriptor {
    uint8_t tag, per_group, mask, end;
};

constexpr uint8_t TAG_END = 255;

class IndexEntryReader {
public:
    explicit IndexEntryReader(BookDatabase& table);

    bool usable() const { return m_usable; }
    // True on failure.
    bool seek(const IndexPosition& position);
    // The next tag in descriptor order (present or absent), 255 at the end.
    uint8_t next_tag(uint32_t& byte_length, uint32_t& per_group);
    // True when the walk ends without meeting the tag's descriptor.
    bool find_tag(uint8_t tag, uint32_t& byte_length, uint32_t& per_group);
    // True on failure.
    [[nodiscard]] bool read_values(uint32_t* out, uint32_t count, bool advance);
    bool peek_values(uint32_t* out, uint32_t count) { return read_values(out, count, false); }
    uint32_t count_groups(uint32_t byte_length, uint32_t per_group) const;
    uint32_t find_value_run(
        uint32_t value, uint8_t tag, uint32_t* out, uint32_t max_count, int32_t skip);
    // True on failure; the position moves to the entry the tag names.
    bool follow_link(IndexPosition& position, uint8_t tag);
    // True when a redirect (tag 25, then 22) moved the position.
    bool follow_redirect(IndexPosition& position);

private:
    void begin_entry();
    const uint8_t* skip_numbers(const uint8_t* p, uint32_t n) const;

    bool m_usable = false;
    BookDatabase* m_table;
    const TagDescriptor* m_tags = nullptr;
    uint32_t m_tag_count = 0;
    uint32_t m_control_count = 0;
    const uint8_t* m_control = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_read = nullptr;
    int32_t m_control_index = -1;
    int32_t m_descriptor = -1;
    const uint8_t* m_explicit = nullptr;
    uint32_t m_value_length = 0;
    const uint8_t* m_value_start = nullptr;
    const uint8_t* m_values_begin = nullptr;
};

} // namespace quil
