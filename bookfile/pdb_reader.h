// PdbReader: the read-only record database over a memory-mapped Palm
// database. Opening touches only the header and the entry table; a record
// view is a pointer into the mapping, valid while the reader lives.
#pragma once

#include "bookfile/pdb_format.h"
#include "bookfile/record_database.h"

#include <memory>

namespace quil {

class MappedFile;

class PdbReader : public RecordDatabase {
public:
    PdbReader();
    ~PdbReader() override;
    PdbReader(const PdbReader&) = delete;
    PdbReader& operator=(const PdbReader&) = delete;

    // Keeps the mapped file (also on failure). True when the container
    // passes the opening checks; the factory reports code 8 otherwise.
    [[nodiscard]] bool open_mapped(std::unique_ptr<MappedFile> file);
    // Over a file image that the caller keeps alive for the reader's life.
    [[nodiscard]] bool open_memory(const uint8_t* data, uint64_t size);

    [[nodiscard]] bool save() override { return false; }
    bool is_read_only() const override { return true; }
    PdbRecord* get_record(uint16_t index, bool for_writing) override;
    PdbRecord* get_record(uint16_t index) override { return get_record(index, false); }
    const uint8_t* map_record(uint16_t index, uint32_t* size) override;
    PdbRecord* insert_record(uint16_t, uint32_t) override { return nullptr; }
    void release_record(PdbRecord* view, bool commit) override;
    bool delete_record(uint16_t) override { return false; }
    bool resize_record(uint16_t, uint32_t) override { return false; }
    bool record_size(uint16_t index, uint32_t* size) override;
    bool record_info(uint16_t index, uint8_t* attribute, uint32_t* id) override;
    bool set_record_info(uint16_t, const uint8_t*, const uint32_t*) override { return false; }
    bool sort_stable(RecordCompareFn, void*) override { return false; }
    bool sort_fast(RecordCompareFn, void*) override { return false; }
    bool search_sorted(RecordCompareFn compare, const uint8_t* key_data, uint32_t key_attribute_id,
        uint16_t* index, void* user) override;
    bool find_record_by_id(uint32_t id, uint16_t* index) override;
    bool can_edit() const override { return false; }
    bool loads_slowly() const override { return false; }
    void set_name(const char*) override { }
    const char* name() const override { return m_header.name; }
    bool set_info(const uint16_t*, const uint16_t*, const uint32_t*, const uint32_t*,
        const uint32_t*) override
    {
        return false;
    }
    bool info(uint16_t* attributes, uint16_t* version, uint32_t* modification_number,
        uint32_t* type, uint32_t* creator) const override;
    bool set_dates(const uint32_t*, const uint32_t*, const uint32_t*) override { return false; }
    bool dates(uint32_t* created, uint32_t* modified, uint32_t* backed_up) const override;
    uint16_t record_count() const override { return m_count; }
    bool can_refresh() const override { return m_file != nullptr; }
    bool refresh() override;

private:
    bool attach(const uint8_t* data, uint64_t size);
    const uint8_t* entry(uint16_t index) const;
    // Start and size of a record whose bytes lie wholly inside the image.
    bool locate(uint16_t index, uint32_t* offset, uint32_t* size) const;
    void close_file();

    std::unique_ptr<MappedFile> m_file;
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    PdbHeader m_header;
    uint16_t m_count = 0;
};

} // namespace quil
