// OEB packages a test writes into a folder of its own, built with the
// publisher, and the book read back: record 0's words and the text the
// reader serves. Not product code.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil::test {

inline String u8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    return t;
}

// The last bytes are split into separate literals because a hex escape takes in every hex digit
// that follows: "\x02D" would be read as one escape, not as the byte 2 and the letter D. Users
// must subtract the terminator from sizeof.
inline const char GIF_1X1[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                              "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                              "\x00\x02\x02"
                              "D\x01\x00;";

// The fields are pasted into the package as raw XML, so a test escapes special characters itself.
// The defaults describe one chapter, a.html, which the test still has to write. A test that
// changes the ids in the manifest must change the spine to match.
struct PackageSpec {
    std::string dc = "<dc:Title>Package Book</dc:Title><dc:Language>en</dc:Language>";
    std::string x; // x-metadata children
    std::string manifest = "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>";
    std::string spine = "<itemref idref=\"a\"/>";
    std::string guide;
};

// Sources go into pkg and books into out, below one root. It cannot be copied, since each copy's
// destructor would delete the same folder. Declare it before any ReadBook, so that the book's
// database is closed before the folder is removed.
class PackageFolder {
public:
    explicit PackageFolder(const char* name = "quil-package-build")
        : m_root(scratch_path(name))
    {
        std::filesystem::create_directories(m_root / "pkg");
        std::filesystem::create_directories(m_root / "out");
    }
    ~PackageFolder() { std::filesystem::remove_all(m_root); }
    PackageFolder(const PackageFolder&) = delete;
    PackageFolder& operator=(const PackageFolder&) = delete;

    std::filesystem::path root() const { return m_root; }
    std::string path(const std::string& name) const { return (m_root / "pkg" / name).string(); }
    // Called without a name, it gives the same path each time, so repeated builds in one test
    // write to the same book.
    std::string output(const std::string& name = "book.prc") const
    {
        return (m_root / "out" / name).string();
    }
    // Creates the folders in between, as "tracks/b.ogg" needs, and replaces an earlier file of
    // that name. Binary mode keeps the bytes unchanged on every platform. The full path is
    // returned because the publisher's results are compared with it.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string p = path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string write_package(const PackageSpec& s, const std::string& name = "book.opf") const
    {
        return write(name,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package unique-identifier=\"uid\">"
            "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\">"
                + s.dc + "</dc-metadata><x-metadata>" + s.x + "</x-metadata></metadata><manifest>"
                + s.manifest + "</manifest><spine>" + s.spine + "</spine><guide>" + s.guide
                + "</guide></package>\n");
    }

private:
    std::filesystem::path m_root;
};

// A written book read back.
struct ReadBook {
    std::unique_ptr<RecordDatabase> db;
    std::vector<uint8_t> record0;
    std::string text;

    // Record 0 is read first because it holds the code page the reader is opened with. A false
    // result can leave record0 or text empty, so tests assert on it before using the other
    // members.
    bool open(const std::string& path)
    {
        int32_t code = 0;
        db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
        uint32_t size = 0;
        if (!db || !db->record_size(0, &size))
            return false;
        record0.resize(size);
        if (!db->read_bytes(0, 0, size, record0.data()))
            return false;
        BookFileReader reader;
        // The same code page is passed for both arguments, so text holds the book's own bytes: a
        // 1252 book is not turned into UTF-8.
        int32_t code_page = int32_t(read_be32(record0.data() + 28));
        if (reader.open(*db, nullptr, code_page, code_page) != BOOK_OK)
            return false;
        text = served_text(reader);
        return true;
    }
    // There is no range check: open must have succeeded, and offset + 4 must lie within record 0.
    uint32_t word(uint32_t offset) const { return read_be32(record0.data() + offset); }
    // The text between the head's guide tags.
    std::string guide() const
    {
        size_t start = text.find("<guide>");
        size_t end = text.find("</guide>");
        // A missing tag gives an empty string. The 7 is the length of "<guide>": with the tags at
        // 100 and 150, the result is the 43 bytes from 107 on.
        return start == std::string::npos || end == std::string::npos
            ? std::string()
            : text.substr(start + 7, end - start - 7);
    }
};

// The package built into output with the importer's defaults but
// compression 1; the publisher kept for its status and notices.
inline bool build(Publisher& p, const std::string& package, const std::string& output,
    int32_t content_type = 0, ProgressTask* progress = nullptr)
{
    // A content_type of 0 means that the caller names no type and leaves it to the package.
    return p.build_package(path_from_utf8(package), path_from_utf8(output), 1, content_type, false,
        true, false, nullptr, false, progress);
}

// The argument needs only to contain the given part, so a test can name a file without its folder.
// An empty part is found in any string, which leaves the code alone to decide.
inline bool has_notice(const Publisher& p, int32_t code, const std::string& argument_part = "")
{
    for (const PublisherNotice& n : p.notices())
        if (n.code == code && n.argument.find(argument_part) != std::string::npos)
            return true;
    return false;
}

} // namespace quil::test
