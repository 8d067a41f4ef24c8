// Helpers of the object-database tests: .ebase record images built by hand,
// in-memory record databases and temporary file paths.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/object_database.h"
#include "testsupport/ascii_text.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil::test {

inline SharedWString w(const std::string& s)
{
    std::u16string t = u16(s);
    return SharedWString(t.data(), uint32_t(t.size()));
}
inline SharedWString w16(const std::u16string& s)
{
    return SharedWString(s.data(), uint32_t(s.size()));
}
inline std::u16string str(const SharedWString& s)
{
    return s.length() ? std::u16string(s.chars(), s.length()) : std::u16string();
}

// Writes the stream of record 0 by hand.
struct StreamBytes {
    std::vector<uint8_t> bytes;

    StreamBytes& number(uint32_t v)
    {
        uint8_t groups[5];
        int n = 0;
        do {
            groups[n++] = uint8_t(v & 0x7F);
            v >>= 7;
        } while (v);
        for (int k = n - 1; k >= 0; --k)
            bytes.push_back(uint8_t(groups[k] | (k == 0 ? 0x80 : 0)));
        return *this;
    }
    StreamBytes& text(const std::string& utf8)
    {
        number(uint32_t(utf8.size()));
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
        return *this;
    }
    StreamBytes& raw(std::initializer_list<uint8_t> b)
    {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    // Record 0: "DUMP", offset 12, version, then the stream.
    std::vector<uint8_t> record(uint32_t version = 1) const
    {
        std::vector<uint8_t> r = {'D', 'U', 'M', 'P', 0, 0, 0, 12, 0, 0, 0, uint8_t(version)};
        r.insert(r.end(), bytes.begin(), bytes.end());
        return r;
    }
};

// A record database in memory holding the given records.
inline std::unique_ptr<RecordDatabase> memory_database(
    const std::vector<std::vector<uint8_t>>& records)
{
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DUMP"));
    for (const auto& r : records) {
        PdbRecord* view = db->insert_record(db->record_count(), uint32_t(r.size()));
        if (!r.empty())
            view->write(0, r.data(), uint32_t(r.size()));
        db->release_record(view, true);
    }
    return db;
}

// The load code of a record-0 image (and the database when it loaded).
inline int32_t load_image(const std::vector<uint8_t>& record0, Ref<ObjectDatabase>* out = nullptr)
{
    Ref<ObjectDatabase> db;
    int32_t code = ObjectDatabase::open_from(memory_database({record0}).get(), db);
    if (out)
        *out = std::move(db);
    return code;
}

// A fresh folder of this process under the temporary folder; every one made
// is removed when the test program ends.
inline std::string temp_folder(const std::string& tag)
{
    struct Made {
        std::vector<std::filesystem::path> folders;
        ~Made()
        {
            std::error_code ec;
            for (const auto& f : folders)
                std::filesystem::remove_all(f, ec);
        }
    };
    static Made made;
    std::filesystem::path p = scratch_path("quil-objectdb-" + tag);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    made.folders.push_back(p);
    return p.string();
}

inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Record 0 of a Palm database file image (the last record runs to the end).
inline std::vector<uint8_t> file_record(const std::vector<uint8_t>& file, uint32_t index)
{
    auto be32 = [&](size_t at) {
        return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8
            | file[at + 3];
    };
    uint32_t count = uint32_t(file[76]) << 8 | file[77];
    if (index >= count)
        return {};
    uint32_t start = be32(78 + 8 * index);
    uint32_t end = index + 1 < count ? be32(78 + 8 * (index + 1)) : uint32_t(file.size());
    return std::vector<uint8_t>(file.begin() + start, file.begin() + end);
}

} // namespace quil::test
