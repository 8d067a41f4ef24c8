// The two sides of tests that write books: a text of words to write, a
// folder of the test's own, a book's records as bytes and its text through
// the reader, and where two texts first differ. Not product code.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/thread/progress_task.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quil::test {

using Bytes = std::vector<uint8_t>;

// A folder of the test's own, removed with everything in it.
class BookFolder {
public:
    BookFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path()
            / ("quil-books-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-"
                + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    ~BookFolder() { std::filesystem::remove_all(m_root); }
    std::string path(const std::string& name) const { return (m_root / name).string(); }
    // Names of the folder's files, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(m_root))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    Bytes read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

private:
    std::filesystem::path m_root;
};

inline std::unique_ptr<RecordDatabase> open_book(const std::string& path)
{
    int32_t code = -1;
    return open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
}

inline std::vector<Bytes> book_records(const std::string& path)
{
    std::vector<Bytes> records;
    std::unique_ptr<RecordDatabase> db = open_book(path);
    if (!db)
        return records;
    for (uint16_t i = 0; i < db->record_count(); ++i) {
        PdbRecord* r = db->get_record(i, false);
        records.emplace_back(r->data(), r->data() + r->size());
        db->release_record(r, false);
    }
    return records;
}

// The big-endian word at a record's offset.
inline uint32_t word_at(const Bytes& record, size_t at)
{
    return read_be32(record.data() + at);
}

// Words in 1252 (one of them with a letter above ASCII) and line ends, cut
// to size.
inline std::string book_words(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    const char* list[] = {"quill", "stone", "reader", "the", "of", "and", "caf\xE9", "\n"};
    std::string t;
    while (t.size() < size) {
        t += list[rng() % 8];
        t += ' ';
    }
    t.resize(size);
    return t;
}

// A book opened as the reader opens it; status is the reader's answer.
struct OpenedBook {
    std::unique_ptr<RecordDatabase> db;
    BookFileReader reader;
    int32_t status = -1;
};

inline std::unique_ptr<OpenedBook> open_reader(const std::string& path, int32_t encoding)
{
    auto book = std::make_unique<OpenedBook>();
    book->db = open_book(path);
    if (book->db)
        book->status = book->reader.open(*book->db, nullptr, encoding, encoding);
    return book;
}

// A progress tree that cancels once a task has done at steps; children
// empty tasks below the root first (the compile driver hands its last two
// to the media step and the writer).
class CancelAtStep : public ProgressRoot {
public:
    explicit CancelAtStep(uint32_t at, uint32_t children = 0)
        : m_at(at)
    {
        for (uint32_t i = 0; i < children; ++i)
            (void)add_child(1, 1, 0);
    }
    void on_progress(ProgressTask* task) override
    {
        uint32_t done = 0;
        uint32_t total = 0;
        task->steps(&done, &total);
        if (done >= m_at)
            cancel();
    }

private:
    uint32_t m_at;
};

inline size_t first_difference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

} // namespace quil::test
