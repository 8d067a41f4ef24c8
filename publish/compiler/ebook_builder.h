// EbookBuilder: the writer of one compilation. The publisher feeds it the
// header values, the text, the images, the index and frame records and the
// lists behind the trailing entries; every part lives in a part database of
// its own (a temporary Palm database, "qsx" name in the user's temporary
// folder) until write_book copies them into the book in the file's order.
//
// The book is saved whole or not at all: open_output only prepares a
// temporary beside the target, and close_output renames it over the target
// when write_book finished without an error. A failed or cancelled
// compilation leaves the old book (and no temporary) behind.
//
// Typical use (the publisher's order):
//     EbookBuilder b;
//     b.open_output(path, COMPRESSION_PALMDOC_KIND);
//     b.set_full_name(title); b.set_book_type(2, 65001, 9); ...
//     b.compress_text(text, n);
//     b.write_book(true, text, n);
//     b.close_output();
// One builder belongs to one thread and one compilation; it is not reused.
#pragma once

#include "bookfile/exth_block.h"
#include "core/text/error_state.h"
#include "core/text/string.h"
#include "platform/sys/save_file.h"
#include "publish/compiler/ebook_layout.h"
#include "publish/compiler/image_records.h"
#include "publish/compiler/unicode_block_stats.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quil {

class ByteFilter;
class PalmDatabaseFile;
class ProgressTask;
class RecordDatabase;

// Status codes of the builder (error, condition or message as named).
constexpr int32_t EBOOK_ERR_CANCELLED = 1;
constexpr int32_t EBOOK_ERR_OUTPUT = 182;
constexpr int32_t EBOOK_ERR_PART_DATABASE = 183;
constexpr int32_t EBOOK_ERR_RECORD = 219;
constexpr int32_t EBOOK_ERR_TEXT_TOO_LONG = 221;
constexpr int32_t EBOOK_ERR_TRAILING_DATA = 224;
constexpr int32_t EBOOK_ERR_READ_BACK = 241;
constexpr int32_t EBOOK_ERR_HUFFMAN = 242;
constexpr int32_t EBOOK_COND_DATABASE_NAME = 93;
constexpr int32_t EBOOK_MSG_RECORD_COUNT = 12;
constexpr int32_t EBOOK_MSG_RECORD = 13;
constexpr int32_t EBOOK_MSG_RATIO = 29;
constexpr int32_t EBOOK_MSG_NAME = 30;
constexpr int32_t EBOOK_MSG_VERSION = 31;
constexpr int32_t EBOOK_MSG_RECORD_SIZE = 34;
constexpr int32_t EBOOK_MSG_READ_BACK = 58;
constexpr int32_t EBOOK_MSG_TEXT_STATS = 39;
constexpr int32_t EBOOK_MSG_UNUSED_STATS = 40;
constexpr int32_t EBOOK_MSG_INDEX_STATS = 41;
constexpr int32_t EBOOK_MSG_TRAILING_STATS = 42;
constexpr int32_t EBOOK_MSG_FRAME_STATS = 43;
constexpr int32_t EBOOK_MSG_OTHER_STATS = 44;
constexpr int32_t EBOOK_MSG_FILE_STATS = 45;

// What the record packer reports of the frame records it wrote (record
// numbers counted in the frame part database).
struct PackerResult {
    uint16_t first_fcis = 0xFFFF;
    uint16_t fcis_count = 0;
    uint16_t first_flis = 0xFFFF;
    uint16_t flis_count = 0;
    uint32_t first_fdst = 0xFFFFFFFFu;
    uint16_t fdst_count = 0;
    uint32_t text_parts = 1;
};

// The record packer as the builder drives it: it takes the book's text
// encoding and writes its FDST, FLIS and FCIS records from a record on.
class FramePacker {
public:
    virtual ~FramePacker() = default;
    virtual void set_code_page(int32_t code_page) = 0;
    // True on success.
    [[nodiscard]] virtual bool write(
        RecordDatabase& database, uint16_t first_record, PackerResult& result)
        = 0;
};

// The part databases of a Huffman/dictionary text.
enum class HuffmanPart { TABLES, DICTIONARY, TEXT };

// The result of the list setters, whose sense is "the list could not be
// stored".
enum class ListFailed : bool { NO = false, YES = true };

class EbookBuilder {
public:
    struct Message {
        int32_t code;
        uint64_t first;
        uint64_t second;
        std::string text;
    };

    EbookBuilder();
    ~EbookBuilder();
    EbookBuilder(const EbookBuilder&) = delete;
    EbookBuilder& operator=(const EbookBuilder&) = delete;

    ErrorState& status() { return m_status; }
    const ErrorState& status() const { return m_status; }
    // Statistics and progress messages in the order recorded.
    const std::vector<Message>& messages() const { return m_messages; }

    // Prepares the book at path (the file itself is written by close_output);
    // false and error 182 when nothing can be saved there.
    bool open_output(const String& path, uint16_t compression);
    // Saves the book when write_book finished without error, else drops it;
    // true when the book was saved (error 182 when that failed).
    bool close_output();

    void set_file_filter(std::unique_ptr<ByteFilter> filter);
    const ByteFilter* file_filter() const { return m_filter.get(); }
    // Not owned; null for none.
    void set_progress_task(ProgressTask* task) { m_progress = task; }

    void set_full_name(const String& name) { m_full_name = name; }
    void set_database_name(const String& name);
    void set_text_length(uint32_t length) { m_header.text_length = length; }
    void set_book_type(uint32_t type, int32_t encoding, uint32_t locale);
    void set_languages(uint16_t input, uint16_t output);
    void add_header_flags(uint32_t bits) { m_header.flags |= bits; }
    void require_version5() { m_require_version5 = true; }
    void set_unicode_index() { m_unicode_index = true; }
    void set_metadata_text(const String& text);
    ExthBlock& metadata() { return m_metadata; }

    // Record numbers relative to the first non-text record (0xFFFFFFFF: none).
    void set_index_records(uint32_t lookup, uint32_t inflection, uint32_t master,
        uint32_t secondary, uint32_t document);
    void set_extra_index_records(uint32_t speciality, uint32_t interaction_class,
        uint32_t interaction_text, uint32_t external_anchor, uint32_t script_object, uint32_t item,
        uint32_t default_key);

    // The part databases the other writers fill: the index builder writes
    // into index_part, the image records go into image_part in book order.
    // Null when the part could not be made or is closed.
    RecordDatabase* index_part();
    RecordDatabase* image_part();
    void close_index_part() { (void)close_part(PART_INDEX); }
    void close_image_part() { (void)close_part(PART_IMAGE); }
    // One media item's records into the image part (image_records.h); a
    // record that cannot be added is error 219.
    void add_image(MediaItem& item, bool record_limit);

    // The span entries in text order (the longer first on equal starts),
    // without those of no index (0xFFFFFFFF); the boundaries as given.
    ListFailed set_index_spans(const std::vector<SpanEntry>& entries);
    ListFailed set_boundaries(
        const std::vector<uint32_t>& positions, const std::vector<uint8_t>& round_up);

    // Compression 17480 falls back to PalmDoc when its code would be too
    // short, and fails with 239 or 242 (1 when cancelled).
    void compress_text(const uint8_t* text, uint32_t length);
    // Runs the Huffman/dictionary compression into the three part
    // databases; true when the caller is to fall back to PalmDoc (no error
    // recorded) or stop (an error recorded).
    bool compress_huffman(const uint8_t* text, uint32_t length);
    // Where the Huffman/dictionary compressor leaves its work: the HUFF
    // record, the CDIC records and the text records in their part
    // databases, and the record size with the uncompressed size of every
    // text record.
    RecordDatabase* huffman_text_part(HuffmanPart part);
    void set_text_record_sizes(uint16_t record_size, std::vector<uint32_t> sizes);
    void write_frame_records(FramePacker& packer);
    // Writes the book into the output; true when it was written whole.
    bool write_book(bool lowest_version, const uint8_t* text, uint32_t length);

    // ---- what the tests look at -----------------------------------------------------
    uint16_t compression() const { return m_header.compression; }
    uint32_t record_size() const { return m_header.record_size; }
    uint32_t trailing_flags() const { return m_header.trailing_flags; }
    // Paths of the six part databases, then of the temporary file whose
    // name they share (kept as the name's reservation).
    std::vector<std::string> part_paths() const;

private:
    enum PartId {
        PART_HUFFMAN,
        PART_DICTIONARY,
        PART_TEXT,
        PART_IMAGE,
        PART_INDEX,
        PART_FRAME,
        PART_COUNT
    };
    struct Part {
        std::string path;
        std::unique_ptr<PalmDatabaseFile> db;
    };
    struct Totals {
        uint64_t bytes = 0;
        uint64_t count = 0;
        void add(uint64_t size)
        {
            bytes += size;
            ++count;
        }
    };

    [[nodiscard]] bool close_part(PartId id);
    // The part database reopened for reading; null (error 183) when it
    // cannot be.
    std::unique_ptr<RecordDatabase> reopen_part(PartId id);
    [[nodiscard]] bool add_text_record(const uint8_t* bytes, uint32_t length);
    // Appends a record of the bytes to the output; false (error 219) when
    // it cannot be added.
    [[nodiscard]] bool append_record(const uint8_t* first, uint32_t first_length,
        const uint8_t* second = nullptr, uint32_t second_length = 0);
    // Appends every record of a part database; false on error.
    [[nodiscard]] bool copy_part(PartId id, Totals& totals);
    [[nodiscard]] bool write_text_records(const uint8_t* text, uint32_t length);
    [[nodiscard]] bool write_record0();
    // Decompresses every written Huffman/dictionary text record and
    // compares it with the source; the sizes it measured. False (error 241)
    // on the first difference.
    [[nodiscard]] bool check_text_records(
        const uint8_t* text, uint32_t length, std::vector<uint32_t>& measured);
    void set_book_name();
    void report_statistics();
    void message(int32_t code, uint64_t first = 0, uint64_t second = 0, std::string text = {});

    ErrorState m_status;
    std::unique_ptr<PalmDatabaseFile> m_output;
    platform::SaveFile m_save;
    bool m_book_written = false;
    std::string m_reservation; // the temporary name the part names are made from
    Part m_parts[PART_COUNT];
    EbookHeader m_header;
    bool m_require_version5 = false;
    bool m_unicode_index = false;
    bool m_explicit_name = false;
    PackerResult m_packer;
    std::vector<SpanEntry> m_spans;
    std::vector<TextBoundary> m_boundaries;
    ExthBlock m_metadata;
    UnicodeBlockStats m_blocks;
    String m_full_name;
    String m_database_name;
    std::string m_book_name; // the Palm database name written
    std::unique_ptr<ByteFilter> m_filter;
    ProgressTask* m_progress = nullptr;
    std::mt19937 m_random;
    std::vector<uint8_t> m_scratch;
    std::vector<uint32_t> m_text_sizes; // uncompressed, of Huffman/dictionary records
    std::vector<uint32_t> m_trailing_lengths; // trailing data of each written text record
    std::vector<Message> m_messages;
    // Figures of the last write, for the statistics.
    Totals m_text_totals, m_trailing_totals, m_index_totals, m_frame_totals, m_other_totals;
};

} // namespace quil
