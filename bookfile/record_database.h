// The one interface through which every subsystem reads and writes
// record-oriented files (books, dictionaries, annotation files, object
// databases, logs). Implementations: the read-only PdbReader over a mapping
// and the read-write PalmDatabaseFile; open_record_database picks one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil {

// Type and creator codes travel as 32-bit values whose memory bytes are the
// four characters in file order, so they compare without byte swapping.
constexpr uint32_t four_cc(const char (&code)[5])
{
    // Little-endian host: the first character is the lowest byte.
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8
        | uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "four_cc assumes a little-endian host");

// A record's attribute byte and 24-bit id as one word: the attribute byte
// first in memory, then the id in file (big-endian) order.
inline uint32_t make_attribute_id(uint8_t attribute, uint32_t id)
{
    return uint32_t(attribute) | ((id >> 16) & 0xFF) << 8 | ((id >> 8) & 0xFF) << 16
        | (id & 0xFF) << 24;
}
inline uint8_t attribute_of(uint32_t attribute_id)
{
    return uint8_t(attribute_id);
}
inline uint32_t id_of(uint32_t attribute_id)
{
    return ((attribute_id >> 8) & 0xFF) << 16 | ((attribute_id >> 16) & 0xFF) << 8
        | (attribute_id >> 24);
}

// Negative when the first record sorts before the second. Arguments: first
// data, second data, first attribute-and-id, second attribute-and-id, user.
using RecordCompareFn = int16_t (*)(const uint8_t*, const uint8_t*, uint32_t, uint32_t, void*);

// View of one record, handed out by get_record or insert_record and destroyed
// only by release_record of the database that made it.
class PdbRecord {
public:
    virtual ~PdbRecord() = default;
    virtual const uint8_t* data() const = 0;
    virtual void unlock() { }
    virtual uint8_t* writable_data(bool flag) = 0;
    // Copies into the record; false, with nothing copied, when offset +
    // length runs past size().
    virtual bool write(uint32_t offset, const void* bytes, uint32_t length) = 0;
    virtual uint16_t index() const = 0;
    virtual uint32_t size() const = 0;
};

// Whether a write of length bytes at offset stays inside a record of size.
bool record_write_fits(uint32_t offset, uint32_t length, uint32_t size);

// A view over a plain memory block; it neither owns nor frees the block.
class MemoryRecord : public PdbRecord {
public:
    MemoryRecord(uint8_t* data, uint32_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    const uint8_t* data() const override { return m_data; }
    uint8_t* writable_data(bool) override { return m_data; }
    bool write(uint32_t offset, const void* bytes, uint32_t length) override;
    uint16_t index() const override { return 0; }
    uint32_t size() const override { return m_size; }
    void reset(uint8_t* data, uint32_t size)
    {
        m_data = data;
        m_size = size;
    }

private:
    uint8_t* m_data;
    uint32_t m_size;
};

class RecordDatabase {
public:
    virtual ~RecordDatabase() = default;
    [[nodiscard]] virtual bool save() { return false; }
    virtual void discard_changes() { }
    virtual bool is_read_only() const { return false; }
    virtual PdbRecord* get_record(uint16_t index, bool for_writing) = 0;
    virtual PdbRecord* get_record(uint16_t index) = 0;
    virtual const uint8_t* map_record(uint16_t index, uint32_t* size)
    {
        if (size)
            *size = 0;
        return nullptr;
    }
    [[nodiscard]] virtual bool read_bytes(
        uint16_t index, uint32_t offset, uint32_t length, void* destination);
    virtual bool get_records(uint16_t first, uint16_t count, bool for_writing, PdbRecord** views);
    virtual PdbRecord* insert_record(uint16_t index, uint32_t size) = 0;
    virtual void release_record(PdbRecord* view, bool commit) = 0;
    virtual bool delete_record(uint16_t index) = 0;
    virtual bool resize_record(uint16_t index, uint32_t size) = 0;
    virtual bool record_size(uint16_t index, uint32_t* size) = 0;
    virtual bool record_sizes(uint16_t first, uint16_t count, uint32_t* sizes);
    virtual bool total_size(uint16_t first, uint16_t count, uint32_t* sum);
    virtual bool record_info(uint16_t index, uint8_t* attribute, uint32_t* id) = 0;
    virtual bool set_record_info(uint16_t index, const uint8_t* attribute, const uint32_t* id) = 0;
    virtual bool sort_stable(RecordCompareFn compare, void* user) = 0;
    virtual bool sort_fast(RecordCompareFn compare, void* user) = 0;
    virtual bool search_sorted(RecordCompareFn compare, const uint8_t* key_data,
        uint32_t key_attribute_id, uint16_t* index, void* user)
        = 0;
    virtual bool find_record_by_id(uint32_t id, uint16_t* index) = 0;
    virtual bool can_edit() const = 0;
    virtual bool loads_slowly() const = 0;
    virtual void set_name(const char* text) = 0;
    // The 32-byte name field; not NUL-terminated when the name fills it.
    virtual const char* name() const = 0;
    virtual bool set_info(const uint16_t* attributes, const uint16_t* version,
        const uint32_t* modification_number, const uint32_t* type, const uint32_t* creator)
        = 0;
    virtual bool info(uint16_t* attributes, uint16_t* version, uint32_t* modification_number,
        uint32_t* type, uint32_t* creator) const = 0;
    virtual bool set_dates(
        const uint32_t* created, const uint32_t* modified, const uint32_t* backed_up)
        = 0;
    virtual bool dates(uint32_t* created, uint32_t* modified, uint32_t* backed_up) const = 0;
    virtual uint16_t record_count() const = 0;
    virtual bool can_refresh() const { return false; }
    virtual bool refresh() { return false; }

protected:
    // The binary search both implementations share, over any record source.
    bool search_records(RecordCompareFn compare, const uint8_t* key_data, uint32_t key_attribute_id,
        uint16_t* index, void* user);
};

} // namespace quil
