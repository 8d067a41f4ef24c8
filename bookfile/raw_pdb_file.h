// Touching a Palm database file in place, without a database object:
// RawPdbFile reads and rewrites single records over a plain file, and the
// book-file helpers read a book's name and identifier and rewrite record 0.
// Every table entry is checked against the file before it is used.
#pragma once

#include "core/files/win32_file.h"
#include "core/text/string.h"

#include <cstdint>
#include <vector>

namespace quil {

class RawPdbFile {
public:
    RawPdbFile() = default;
    ~RawPdbFile() { close(); }
    RawPdbFile(const RawPdbFile&) = delete;
    RawPdbFile& operator=(const RawPdbFile&) = delete;

    // 0 on success, 1 on failure (the file is then closed).
    [[nodiscard]] int open(const String& path, uint32_t* creator, uint32_t* type, bool read_only);
    // The record's bytes, held until the next read or close; null when its
    // entry or bytes do not lie inside the file.
    const uint8_t* read_record(uint16_t index, uint32_t* length);
    uint8_t* current_record() { return m_record.empty() ? nullptr : m_record.data(); }
    void set_type_creator(uint32_t type, uint32_t creator);
    // Writes the pending type and creator and the current record back: 0
    // when all were written, 1 otherwise (also without a current record).
    int flush();
    void close();
    uint16_t record_count() const { return m_count; }

private:
    Win32File m_file;
    uint32_t m_size = 0;
    uint16_t m_count = 0;
    std::vector<uint8_t> m_record;
    bool m_has_record = false;
    uint32_t m_record_offset = 0;
    uint32_t m_type = 0;
    uint32_t m_creator = 0;
    bool m_pending = false;
};

// 0 with record 0's offset and length, the file size and the creator; 1 for
// files under 90 bytes or an entry outside the file.
int locate_record0(
    Win32File& file, uint32_t* offset, uint32_t* length, uint32_t* file_size, uint32_t* creator);
// The whole of record 0 when it lies inside the file.
bool read_record0(const String& path, std::vector<uint8_t>& out);
// 0 success, 1 file not openable or under 90 bytes, 7 record 0 unreadable or
// shorter than 36 bytes. name gets the 32-byte name field.
[[nodiscard]] int read_book_name_and_id(
    const String& path, char name[32], uint32_t* name_length, uint32_t* id);
// "name:id" for a book (1 when the path is empty, else as above).
int book_identifier(const String& path, String& out);
// The text before the first ':' of an identifier.
void identifier_name(const String& identifier, String& out);
// Writes bytes over record 0 when it has exactly that length; 0 or 1.
int rewrite_record0(const String& path, const uint8_t* bytes, uint32_t length, uint32_t creator);

} // namespace quil
