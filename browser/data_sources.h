// The plain kinds of data source a document hands on: a block in memory, a
// run of records of a book file (optionally run through a byte filter), and
// a range of a file on disk. Documents make them, enter them in their list
// (PageDocument::add_data_source) and give them a number and a name; the
// pictures, sounds and part files of a page read through them.
//
// Sources are counted (Ref); each borrows what it reads from (the memory
// block, the record database) from the document that made it, and the owner
// hold keeps that document alive. User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/files/byte_filter.h"
#include "database/page_document.h"

#include <cstdint>
#include <memory>

namespace quil {

class PdbRecord;
class RecordDatabase;
class Win32File;

// Bytes in memory that the source neither owns nor frees.
class MemoryDataSource : public DataSource {
public:
    void set_block(const uint8_t* data, uint32_t size);

    bool whole_data(const uint8_t** data, uint32_t* size) override;
    uint32_t raw_length() override { return m_size; }
    [[nodiscard]] bool raw_read(uint32_t offset, void* destination, uint32_t count) override;

private:
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

enum class RecordFilterMode : int32_t {
    PLAIN = 0,
    // Each 1024-byte block of the run is decoded by a fresh filter.
    FILTERED = 1,
};

// One record, or a run of consecutive records read as one stream.
class RecordDataSource : public DataSource {
public:
    static constexpr uint32_t FILTER_BLOCK = 1024;

    ~RecordDataSource() override;

    // run_length 1 keeps a view of the one record; a longer run reads
    // across its records. The factory (a filter in its starting state) is
    // copied; FILTERED without one reads nothing. False when the database
    // is missing, the run is empty or out of range, or a record cannot be
    // had.
    [[nodiscard]] bool bind(RecordDatabase* database, uint32_t record, uint32_t run_length,
        RecordFilterMode mode, const ByteFilter* filter_factory);
    void set_number(int32_t number) { m_number = number; }
    void set_name(const SharedWString& name) { m_name = name; }

    int match_id(int32_t number) override;
    int match_name(const SharedWString& text) override;
    bool whole_data(const uint8_t** data, uint32_t* size) override;
    uint32_t raw_length() override { return m_size; }
    [[nodiscard]] bool raw_read(uint32_t offset, void* destination, uint32_t count) override;

private:
    void unbind();
    bool read_filtered(uint32_t offset, uint8_t* destination, uint32_t count);
    bool restart_filter();

    int32_t m_number = 0;
    SharedWString m_name;
    RecordDatabase* m_database = nullptr;
    PdbRecord* m_view = nullptr;
    uint32_t m_record = 0;
    uint32_t m_run_length = 0;
    uint32_t m_size = 0;
    RecordFilterMode m_mode = RecordFilterMode::PLAIN;
    // Where the filter stands: the next filtered read that starts here
    // goes on with m_filter; any other read starts a fresh one.
    uint32_t m_next_offset = 0;
    bool m_filter_valid = false;
    std::unique_ptr<ByteFilter> m_filter;
    std::unique_ptr<ByteFilter> m_factory;
};

// A range of a file; the whole range is loaded on the first whole_data.
class FileDataSource : public DataSource {
public:
    static constexpr int64_t TO_END = -1;

    FileDataSource();
    ~FileDataSource() override;

    // end TO_END is the file's size. False (nothing kept) when end lies
    // before start or past the file; an empty range keeps no file.
    [[nodiscard]] bool bind(std::unique_ptr<Win32File> file, uint32_t start, int64_t end);

    int match_id(int32_t number) override { return number; }
    bool whole_data(const uint8_t** data, uint32_t* size) override;
    uint32_t raw_length() override { return m_length; }
    [[nodiscard]] bool raw_read(uint32_t offset, void* destination, uint32_t count) override;

private:
    bool read_file(uint32_t offset, void* destination, uint32_t count);

    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_length = 0;
    uint32_t m_start = 0;
    std::unique_ptr<Win32File> m_file;
};

} // namespace quil
