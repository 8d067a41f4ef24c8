// Test-side driver of the e-book builder: a plan of one book (text, header
// values, lists, index and image records, frame packer) written through
// EbookBuilder in the publisher's calling order, stopping at the first
// error as the publisher does; and the reading side: the book's records
// and its text as the reader serves it. Not product code.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/thread/progress_task.h"
#include "publish/compiler/ebook_builder.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quil::test {

using Bytes = std::vector<uint8_t>;

// A folder of the test's own, removed with everything in it.
class BookFolder {
public:
    // Must be created while a test is running, since GoogleTest has no current test info outside
    // one. The process id and the test's name keep parallel runs apart, but two of these objects
    // in one test would share a folder, and the second would empty it.
    BookFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path()
            / ("quil-books-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-"
                + info->name());
        // Clears what an earlier run with the same process id may have left behind.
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
        // The directory iterator gives names in no fixed order, so sorting makes them comparable
        // in a test.
        std::sort(out.begin(), out.end());
        return out;
    }
    // A file that cannot be opened gives empty bytes, the same as an empty file. Use names() to
    // tell the two apart.
    Bytes read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_root;
};

// The defaults describe a small uncompressed Windows-1252 book, so a test sets just the fields it
// is about. packer and progress are borrowed pointers and must stay valid until write_plan
// returns.
struct BookPlan {
    std::string text;
    uint16_t compression = COMPRESSION_NONE_KIND;
    int32_t encoding = CODEPAGE_WINDOWS_1252;
    std::string full_name = "Fixture book"; // bytes in the text's encoding
    // Left unset, set_database_name is not called at all, which is not the same as passing an
    // empty name.
    std::optional<std::u16string> database_name;
    uint32_t book_type = 2;
    uint32_t locale = 9;
    uint16_t input_language = 0;
    uint16_t output_language = 0;
    uint32_t flags = 0;
    bool lowest = true;
    bool unicode_index = false;
    bool require_version5 = false;
    std::vector<Bytes> index_records;
    std::vector<Bytes> image_records;
    // By IndexSlot; none by default.
    std::vector<uint32_t> index = std::vector<uint32_t>(INDEX_SLOT_COUNT, NO_INDEX_RECORD);
    std::vector<SpanEntry> spans;
    std::vector<uint32_t> boundaries;
    std::vector<uint8_t> round_up;
    FramePacker* packer = nullptr;
    ProgressTask* progress = nullptr;
    // Runs on the builder just before write_book (a fault to inject).
    std::function<void(EbookBuilder&)> before_write;
    // Leaves the text uncompressed: a book with no text records at all.
    bool skip_compress = false;
};

// A false flag means that the step failed or that the run stopped before reaching it; error and
// messages help to tell which. Messages are copied out because the builder is gone once write_plan
// returns.
struct WriteOutcome {
    bool opened = false;
    bool written = false;
    bool saved = false;
    int32_t error = 0;
    int32_t condition = 0;
    std::vector<EbookBuilder::Message> messages;
    std::vector<std::string> part_paths;
    uint32_t record_size = 0;

    // Gives the first message with the code, or null. The pointer leads into this outcome's own
    // vector, so the outcome must outlive it.
    const EbookBuilder::Message* find(int32_t code) const
    {
        for (const EbookBuilder::Message& m : messages)
            if (m.code == code)
                return &m;
        return nullptr;
    }
};

inline bool append_bytes(RecordDatabase* db, const Bytes& bytes)
{
    PdbRecord* r = db ? db->insert_record(0xFFFF, uint32_t(bytes.size())) : nullptr;
    if (!r)
        return false;
    bool ok = r->write(0, bytes.data(), uint32_t(bytes.size()));
    // The record is released whether or not the write worked, and the write's result is kept to be
    // returned afterwards.
    db->release_record(r, true);
    return ok;
}

// The setters run first, then the image part is filled and closed, then the index part, then the
// lists, the text, the frames and the book itself. The parts are closed before write_book, so
// records must be added in the loops above it.
inline WriteOutcome write_plan(const BookPlan& plan, const std::string& path)
{
    WriteOutcome out;
    EbookBuilder b;
    // Taken before the output is opened, so a test can look at the part files even when opening
    // fails.
    out.part_paths = b.part_paths();
    // Each way out goes through here, so the error, condition and messages are filled in for a run
    // that stopped early as well.
    auto finish = [&]() {
        out.error = b.status().error();
        out.condition = b.status().condition();
        out.messages = b.messages();
        out.record_size = b.record_size();
        return out;
    };
    out.opened = b.open_output(path_from_utf8(path), plan.compression);
    if (!b.status().ok())
        return finish();
    String full_name;
    full_name.assign(plan.full_name.data(), uint32_t(plan.full_name.size()), plan.encoding);
    b.set_full_name(full_name);
    if (plan.database_name)
        b.set_database_name(String(plan.database_name->c_str()));
    b.set_languages(plan.input_language, plan.output_language);
    b.set_text_length(uint32_t(plan.text.size()));
    b.set_book_type(plan.book_type, plan.encoding, plan.locale);
    if (plan.unicode_index)
        b.set_unicode_index();
    if (plan.require_version5)
        b.require_version5();
    // A part that is missing or refuses a record ends the run here. The builder's status may still
    // be fine in that case, and written staying false is then the sign of it.
    for (const Bytes& r : plan.image_records)
        if (!append_bytes(b.image_part(), r))
            return finish();
    b.close_image_part();
    b.add_header_flags(plan.flags);
    for (const Bytes& r : plan.index_records)
        if (!append_bytes(b.index_part(), r))
            return finish();
    b.close_index_part();
    // The builder takes these as positional arguments while the plan stores them by slot, so a new
    // slot must be added in the matching place of one of the two calls. A plan that replaces the
    // vector must keep it INDEX_SLOT_COUNT long.
    const std::vector<uint32_t>& ix = plan.index;
    b.set_index_records(ix[INDEX_DEFAULT_LOOKUP], ix[INDEX_INFLECTION], ix[INDEX_MASTER],
        ix[INDEX_FIRST_SECONDARY], ix[INDEX_DOCUMENT]);
    b.set_extra_index_records(ix[INDEX_SPECIALITY], ix[INDEX_INTERACTION_CLASS],
        ix[INDEX_INTERACTION_TEXT], ix[INDEX_EXTERNAL_ANCHOR], ix[INDEX_SCRIPT_OBJECT],
        ix[INDEX_ITEM], ix[INDEX_DEFAULT_KEY]);
    if (b.set_index_spans(plan.spans) == ListFailed::YES
        || b.set_boundaries(plan.boundaries, plan.round_up) == ListFailed::YES)
        return finish();
    b.set_progress_task(plan.progress);
    const auto* text = reinterpret_cast<const uint8_t*>(plan.text.data());
    if (!plan.skip_compress)
        b.compress_text(text, uint32_t(plan.text.size()));
    // Compression reports through the status instead of a result used here, so the status is
    // tested before anything is built on the text.
    if (!b.status().ok())
        return finish();
    if (plan.packer) {
        b.write_frame_records(*plan.packer);
        if (!b.status().ok())
            return finish();
    }
    // Runs after the last status check, so an error injected here is met by write_book itself and
    // not caught earlier.
    if (plan.before_write)
        plan.before_write(b);
    out.written = b.write_book(plan.lowest, text, uint32_t(plan.text.size()));
    // The output is closed even when write_book failed, so saved shows how closing behaves after a
    // failed write. The early returns above do not come this far.
    out.saved = b.close_output();
    return finish();
}

// ---- reading ----------------------------------------------------------------------------

inline std::unique_ptr<RecordDatabase> open_book(const std::string& path)
{
    // The code is required by the call but not passed on; callers learn of a failure from the null
    // result.
    int32_t code = -1;
    return open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
}

// A book that cannot be opened gives an empty list, so a test should check the number of records
// before it compares their contents.
inline std::vector<Bytes> book_records(const std::string& path)
{
    std::vector<Bytes> records;
    std::unique_ptr<RecordDatabase> db = open_book(path);
    if (!db)
        return records;
    for (uint16_t i = 0; i < db->record_count(); ++i) {
        PdbRecord* r = db->get_record(i, false);
        // The bytes are copied out before the release, because the record's data must not be used
        // after it.
        records.emplace_back(r->data(), r->data() + r->size());
        db->release_record(r, false);
    }
    return records;
}

// Gives the index of the first differing byte, or the shorter length when one string begins with
// the other: "abcd" and "abX" give 2, and so do "ab" and "abc". Equal strings give their length,
// so compare the sizes too.
inline size_t first_difference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

} // namespace quil::test
