// PalmDatabaseFile: the read-write record database. In record mode 0 every
// record is held in memory (editable, saved on close); in mode 1 only the
// header and count are held and records are read from the file on request.
// Saving writes a temporary file beside the database and renames it over
// the old one, so a crash never leaves half a file; a save that fails at any
// step (write, flush, reopen, rename) reports it and leaves the old file.
#pragma once

#include "bookfile/pdb_format.h"
#include "bookfile/record_database.h"
#include "core/files/file_open.h"

#include <memory>
#include <vector>

namespace quil {

class Win32File;

class PalmDatabaseFile : public RecordDatabase {
public:
    static constexpr int MODE_IN_MEMORY = 0;
    static constexpr int MODE_ON_FILE = 1;

    // The file is null for a database that lives only in memory.
    PalmDatabaseFile(std::unique_ptr<Win32File> file, int mode);
    ~PalmDatabaseFile() override;
    PalmDatabaseFile(const PalmDatabaseFile&) = delete;
    PalmDatabaseFile& operator=(const PalmDatabaseFile&) = delete;

    // A new, empty database: creator and type given, both dates now.
    void start_new(uint32_t creator, uint32_t type);
    // Reads the file's contents; false on failure (see damaged()).
    [[nodiscard]] bool load();
    // Saves into another open file, leaving this database's file attached.
    [[nodiscard]] bool save_to(Win32File& file);

    void set_read_only(bool on) { m_read_only = on; }
    void set_memory_only(bool on) { m_memory_only = on; }
    // The flag word the file was opened with; a save reopens the renamed
    // file with it (disposition: open existing).
    void set_open_flags(FileOpen flags) { m_flags = flags; }
    bool damaged() const { return m_damaged; }
    // The file image a save would write (mode 0), empty when memory runs out.
    std::vector<uint8_t> image();
    int mode() const { return m_mode; }

    [[nodiscard]] bool save() override;
    // The save destruction makes (when none of read-only, damaged and
    // memory-only is set), made now so that its result is seen; nothing is
    // written on destruction after it. True when the save succeeded or
    // nothing was to be written.
    bool save_before_close();
    void discard_changes() override { m_damaged = true; }
    bool is_read_only() const override { return m_read_only; }
    PdbRecord* get_record(uint16_t index, bool for_writing) override;
    PdbRecord* get_record(uint16_t index) override { return get_record(index, !m_read_only); }
    [[nodiscard]] bool read_bytes(
        uint16_t index, uint32_t offset, uint32_t length, void* destination) override;
    PdbRecord* insert_record(uint16_t index, uint32_t size) override;
    void release_record(PdbRecord* view, bool commit) override;
    bool delete_record(uint16_t index) override;
    bool resize_record(uint16_t index, uint32_t size) override;
    bool record_size(uint16_t index, uint32_t* size) override;
    bool record_sizes(uint16_t first, uint16_t count, uint32_t* sizes) override;
    bool total_size(uint16_t first, uint16_t count, uint32_t* sum) override;
    bool record_info(uint16_t index, uint8_t* attribute, uint32_t* id) override;
    bool set_record_info(uint16_t index, const uint8_t* attribute, const uint32_t* id) override;
    bool sort_stable(RecordCompareFn compare, void* user) override;
    bool sort_fast(RecordCompareFn compare, void* user) override;
    bool search_sorted(RecordCompareFn compare, const uint8_t* key_data, uint32_t key_attribute_id,
        uint16_t* index, void* user) override;
    bool find_record_by_id(uint32_t id, uint16_t* index) override;
    bool can_edit() const override { return true; }
    bool loads_slowly() const override { return true; }
    void set_name(const char* text) override;
    const char* name() const override { return m_header.name; }
    bool set_info(const uint16_t* attributes, const uint16_t* version,
        const uint32_t* modification_number, const uint32_t* type,
        const uint32_t* creator) override;
    bool info(uint16_t* attributes, uint16_t* version, uint32_t* modification_number,
        uint32_t* type, uint32_t* creator) const override;
    bool set_dates(
        const uint32_t* created, const uint32_t* modified, const uint32_t* backed_up) override;
    bool dates(uint32_t* created, uint32_t* modified, uint32_t* backed_up) const override;
    uint16_t record_count() const override { return m_count; }

private:
    struct Entry {
        uint32_t offset = 0;
        uint32_t attribute_id = 0;
        uint8_t* data = nullptr;
        uint32_t size = 0;
    };

    // The whole file image as saving writes it; entry offsets are updated.
    bool build_image(std::vector<uint8_t>& out);
    [[nodiscard]] bool write_image(Win32File& file);
    PdbRecord* read_file_record(uint16_t index);
    [[nodiscard]] bool read_file_bytes(
        uint16_t index, uint32_t offset, uint32_t length, void* destination);
    PdbRecord* make_owned_view(uint16_t index, uint8_t* data, uint32_t size);
    // Mode 1: offset and size of a record from the file's table.
    bool file_entry(uint16_t index, uint32_t* offset, uint32_t* size, uint32_t* attribute_id);
    bool sort_with(RecordCompareFn compare, void* user, bool stable);
    void free_records();

    std::unique_ptr<Win32File> m_file;
    int m_mode = MODE_IN_MEMORY;
    PdbHeader m_header;
    uint16_t m_count = 0;
    bool m_read_only = false;
    bool m_damaged = false;
    bool m_memory_only = false;
    std::vector<Entry> m_entries;
    FileOpen m_flags = FILE_NO_ACCESS;
};

} // namespace quil
