// The e-book builder: part databases, text compression into text records,
// and the final write of the book in the file's record order.
#include "publish/compiler/ebook_builder.h"

#include "bookfile/huff_cdic_decoder.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palm_database_file.h"
#include "core/base/byte_order.h"
#include "core/files/byte_filter.h"
#include "core/files/path_text.h"
#include "core/files/temp_files.h"
#include "core/files/win32_file.h"
#include "core/thread/progress_task.h"
#include "platform/sys/file_posix.h"
#include "publish/compiler/huff_cdic_compressor.h"
#include "publish/compiler/palmdoc_compress.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {

// Given to insert_record as the index to add a record after the last one, so records end up in the
// order of the calls.
constexpr uint16_t APPEND = 0xFFFF;
// Progress messages come every so many records.
constexpr uint32_t PROGRESS_STEPS = 50;

// What the constructor needs to make one part file. The table below is indexed by PartId, so the
// two must change together: a swapped row would give a part another part's extension and open
// flags.
struct PartSpec {
    const char* extension;
    FileOpen flags;
};
// In PartId order.
constexpr PartSpec PART_SPECS[] = {
    {".mhuf", OPEN_CREATE_READ_WRITE_SHARED},
    {".mdic", OPEN_CREATE_READ_WRITE_SHARED},
    {".mtxt", OPEN_CREATE_READ_WRITE_SHARED},
    {".mmed", OPEN_CREATE_READ_WRITE},
    {".midx", OPEN_CREATE_READ_WRITE},
    {".frm", OPEN_CREATE_READ_WRITE},
};

// Rounds up to a multiple of four: 5 becomes 8, while 8 stays 8.
uint32_t align4(uint32_t v)
{
    return (v + 3) & ~3u;
}

// Compares the UTF-16 units of name with the bytes of derived, folding A to Z alone. A name that
// was shortened differs by its count already, and one that cannot be converted counts as
// different.
bool same_ascii_nocase(const std::string& derived, const String& name)
{
    String wide(name);
    // An empty name skips the conversion and goes on with a count of 0, which matches an empty
    // derived name.
    if (!wide.is_empty() && !wide.to_utf16())
        return false;
    uint32_t count = wide.byte_length() / 2;
    if (count != derived.size())
        return false;
    auto fold = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // The cast to uint8_t keeps a byte of 0x80 or above from being sign-extended: 0xE9 has to fold
    // as 233, not as 0xFFFFFFE9.
    for (uint32_t i = 0; i < count; ++i)
        if (fold(wide.wide_data()[i]) != fold(uint8_t(derived[i])))
            return false;
    return true;
}

} // namespace

// Takes one temporary file name and derives the six part files from it by extension. Nothing is
// reported here: a part that cannot be made keeps a null db, and the failure shows when a later
// step asks for that part.
EbookBuilder::EbookBuilder()
    : m_random(std::random_device {}())
{
    String reserved;
    if (temp_file_string(reserved, nullptr))
        m_reservation = path_to_utf8(reserved);
    if (m_reservation.empty())
        return;
    for (int id = 0; id < PART_COUNT; ++id) {
        Part& part = m_parts[id];
        part.path = m_reservation + PART_SPECS[id].extension;
        auto file = std::unique_ptr<Win32File>(new (std::nothrow) Win32File());
        // The path is stored before the open, so the destructor deletes the file whatever happens
        // after this point.
        if (!file || !file->open(path_from_utf8(part.path), PART_SPECS[id].flags, 0))
            continue;
        part.db.reset(
            new (std::nothrow) PalmDatabaseFile(std::move(file), PalmDatabaseFile::MODE_IN_MEMORY));
        if (!part.db)
            continue;
        part.db->start_new(four_cc("QUIL"), four_cc("TEMP"));
        // Written by close_part alone, never by its destructor.
        part.db->set_memory_only(true);
    }
}

// Each database goes before its file is deleted, because it owns the open file handle. Giving up
// m_save last drops a prepared book that close_output has not dealt with.
EbookBuilder::~EbookBuilder()
{
    for (Part& part : m_parts) {
        part.db.reset();
        if (!part.path.empty())
            platform::file_delete(part.path);
    }
    if (!m_reservation.empty())
        platform::file_delete(m_reservation);
    m_save.abandon();
}

RecordDatabase* EbookBuilder::index_part()
{
    return m_parts[PART_INDEX].db.get();
}

RecordDatabase* EbookBuilder::image_part()
{
    return m_parts[PART_IMAGE].db.get();
}

// The list is empty when no temporary name could be had, since no part got a path then.
std::vector<std::string> EbookBuilder::part_paths() const
{
    std::vector<std::string> paths;
    for (const Part& part : m_parts)
        if (!part.path.empty())
            paths.push_back(part.path);
    if (!m_reservation.empty())
        paths.push_back(m_reservation);
    return paths;
}

void EbookBuilder::message(int32_t code, uint64_t first, uint64_t second, std::string text)
{
    // The code goes to the status before the entry is stored, so it is noted even when the list
    // cannot grow.
    m_status.set_warning(code);
    try {
        m_messages.push_back({code, first, second, std::move(text)});
    } catch (const std::bad_alloc&) {
        // Messages are for the log only.
    }
}

// The book is built in memory, without a file of its own; m_save holds the way to the target until
// close_output. On failure m_output stays null, which makes write_book and close_output return
// false at once.
bool EbookBuilder::open_output(const String& path, uint16_t compression)
{
    m_header.compression = compression;
    m_output.reset(new (std::nothrow) PalmDatabaseFile(nullptr, PalmDatabaseFile::MODE_IN_MEMORY));
    if (!m_output || !m_save.begin(path_to_utf8(path))) {
        m_output.reset();
        m_status.set_error(EBOOK_ERR_OUTPUT);
        return false;
    }
    m_output->start_new(four_cc("QUIL"), four_cc("BOOK"));
    m_output->set_memory_only(true);
    return true;
}

// Turns the finished in-memory database into one block of bytes and hands it to m_save. Without a
// complete write_book nothing is saved and no further error is set here. As m_output is released
// at the end, a second call returns false.
bool EbookBuilder::close_output()
{
    if (!m_output)
        return false;
    bool saved = false;
    if (m_book_written) {
        std::vector<uint8_t> image = m_output->image();
        saved = !image.empty() && m_save.write(image.data(), image.size()) && m_save.commit();
        if (!saved)
            m_status.set_error(EBOOK_ERR_OUTPUT);
    }
    m_save.abandon();
    m_output.reset();
    return saved;
}

void EbookBuilder::set_file_filter(std::unique_ptr<ByteFilter> filter)
{
    m_filter = std::move(filter);
}

// The flag is set even for an empty name. It chooses the source in set_book_name, enters the
// version rules in write_book and turns on the comparison of the derived name.
void EbookBuilder::set_database_name(const String& name)
{
    m_database_name = name;
    m_explicit_name = true;
}

// The encoding has to be set before compress_text and write_frame_records, which both read it from
// the header.
void EbookBuilder::set_book_type(uint32_t type, int32_t encoding, uint32_t locale)
{
    m_header.book_type = type;
    m_header.encoding = encoding;
    m_header.locale = locale;
    // Text is cut at fixed byte counts, so a UTF-8 character can be split between two records. The
    // flag asks for the trailing entry that deals with this.
    if (encoding == CODEPAGE_UTF8)
        m_header.trailing_flags |= TRAILING_MULTIBYTE;
}

void EbookBuilder::set_languages(uint16_t input, uint16_t output)
{
    m_header.input_language = input;
    m_header.output_language = output;
}

void EbookBuilder::set_metadata_text(const String& text)
{
    if (!m_metadata.set_item(EXTH_SHORT_NAME, text))
        m_status.set_error(EBOOK_ERR_RECORD);
}

// The numbers stay relative until write_book adds the record count reached after the text. That
// works because the index part is the first one copied after the text records.
void EbookBuilder::set_index_records(
    uint32_t lookup, uint32_t inflection, uint32_t master, uint32_t secondary, uint32_t document)
{
    uint32_t* ix = m_header.index;
    ix[INDEX_DEFAULT_LOOKUP] = lookup;
    ix[INDEX_INFLECTION] = inflection;
    ix[INDEX_MASTER] = master;
    ix[INDEX_FIRST_SECONDARY] = secondary;
    ix[INDEX_DOCUMENT] = document;
}

void EbookBuilder::set_extra_index_records(uint32_t speciality, uint32_t interaction_class,
    uint32_t interaction_text, uint32_t external_anchor, uint32_t script_object, uint32_t item,
    uint32_t default_key)
{
    uint32_t* ix = m_header.index;
    ix[INDEX_SPECIALITY] = speciality;
    ix[INDEX_INTERACTION_CLASS] = interaction_class;
    ix[INDEX_INTERACTION_TEXT] = interaction_text;
    ix[INDEX_EXTERNAL_ANCHOR] = external_anchor;
    ix[INDEX_SCRIPT_OBJECT] = script_object;
    ix[INDEX_ITEM] = item;
    ix[INDEX_DEFAULT_KEY] = default_key;
}

// sort_spans gives positions into entries, so the entries themselves are copied once, in their
// final order. Sorting covers the entries of one call; a further call adds its spans behind those
// already stored.
ListFailed EbookBuilder::set_index_spans(const std::vector<SpanEntry>& entries)
{
    if (entries.empty())
        return ListFailed::NO;
    try {
        for (uint32_t i : sort_spans(entries))
            if (entries[i].index_number != NO_INDEX_RECORD)
                m_spans.push_back(entries[i]);
    } catch (const std::bad_alloc&) {
        return ListFailed::YES;
    }
    // The flag depends on what was kept, not on what was passed: a list whose entries all lack an
    // index adds no span data to the text records.
    if (!m_spans.empty())
        m_header.trailing_flags |= TRAILING_SPANS;
    return ListFailed::NO;
}

// round_up may be shorter than positions, and the missing values count as 0: three positions with
// one value of 1 give 1, 0, 0.
ListFailed EbookBuilder::set_boundaries(
    const std::vector<uint32_t>& positions, const std::vector<uint8_t>& round_up)
{
    if (positions.empty())
        return ListFailed::NO;
    try {
        for (size_t i = 0; i < positions.size(); ++i)
            m_boundaries.push_back({positions[i], i < round_up.size() ? round_up[i] : uint8_t(0)});
    } catch (const std::bad_alloc&) {
        return ListFailed::YES;
    }
    m_header.trailing_flags |= TRAILING_BOUNDARIES;
    return ListFailed::NO;
}

// Takes the image out of memory, then drops the database so that its file handle is gone before
// the same path is opened for writing. Afterwards db is null, so index_part, image_part and
// huffman_text_part return null for this part, and closing it again returns false.
bool EbookBuilder::close_part(PartId id)
{
    // A part database is a scratch file of this builder: written in one go,
    // without the save helper's flushes, since nothing outlives the builder.
    Part& part = m_parts[id];
    if (!part.db)
        return false;
    std::vector<uint8_t> image = part.db->image();
    part.db.reset();
    Win32File file;
    bool saved = !image.empty() && file.open(path_from_utf8(part.path), OPEN_CREATE_WRITE, 0)
        && file.write(image.data(), uint32_t(image.size())) == image.size();
    file.close();
    return saved;
}

// May be called repeatedly for one part: write_book opens the text part for its record count and
// write_text_records opens it again. From the second call on there is no open database left and
// the file is simply read.
std::unique_ptr<RecordDatabase> EbookBuilder::reopen_part(PartId id)
{
    Part& part = m_parts[id];
    // A part its writer left open is closed first, so that its records count.
    if (part.db)
        (void)close_part(id);
    std::unique_ptr<RecordDatabase> db;
    if (!part.path.empty())
        db = open_record_database(path_from_utf8(part.path), OPEN_READ_SHARED, 0, 0, nullptr);
    if (!db)
        m_status.set_error(EBOOK_ERR_PART_DATABASE);
    return db;
}

// ---- text -------------------------------------------------------------------------------

bool EbookBuilder::add_text_record(const uint8_t* bytes, uint32_t length)
{
    // Null when the part could not be made or is closed already; this ends as a record error
    // below.
    RecordDatabase* text = m_parts[PART_TEXT].db.get();
    const uint8_t* stored = bytes;
    uint32_t size = length;
    // PalmDoc output goes through m_scratch, which compress_text must have sized first. Any other
    // compression that gets here stores the bytes as they are.
    if (m_header.compression == COMPRESSION_PALMDOC_KIND) {
        stored = m_scratch.data();
        size = palmdoc_compress(bytes, m_scratch.data(), length);
    }
    PdbRecord* record = text ? text->insert_record(APPEND, size) : nullptr;
    if (!record) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return false;
    }
    bool written = record->write(0, stored, size);
    // The record is released whether or not the write worked, so a failed write does not leave it
    // held.
    text->release_record(record, true);
    if (!written)
        m_status.set_error(EBOOK_ERR_RECORD);
    return written;
}

// The return value has the sense of "not done": false means the three parts are filled, true means
// either fall back or stop, and the caller tells these apart by the status.
bool EbookBuilder::compress_huffman(const uint8_t* text, uint32_t length)
{
    RecordDatabase* dictionary = huffman_text_part(HuffmanPart::DICTIONARY);
    RecordDatabase* huffman = huffman_text_part(HuffmanPart::TABLES);
    RecordDatabase* records = huffman_text_part(HuffmanPart::TEXT);
    if (!dictionary || !huffman || !records) {
        m_status.set_error(EBOOK_ERR_HUFFMAN);
        return true;
    }
    HuffCdicCompressor compressor(text, length, m_header.record_size);
    compressor.set_progress(m_progress);
    compressor.set_messages(
        [this](const HuffMessage& m) { message(m.code, m.values[0], m.values[1]); });
    // compress returns true when it did not finish. An error code of 0 then means that the text
    // should go out as PalmDoc, so the status is left alone.
    if (compressor.compress(*dictionary, *huffman, *records)) {
        if (compressor.error() != 0)
            m_status.set_error(compressor.error());
        return true;
    }
    // The sizes are needed later: these records need not cover equal stretches of text, and
    // write_text_records looks up how much source each one stands for.
    set_text_record_sizes(m_header.record_size, compressor.record_sizes());
    return false;
}

// Scans the text for the font signature, picks the record size, then fills the text part by one of
// two ways. The encoding and the compression must be set before. The reset of m_blocks lets the
// function run a second time on the same text after a fallback.
void EbookBuilder::compress_text(const uint8_t* text, uint32_t length)
{
    m_blocks.reset();
    m_blocks.scan_text(text, length, m_header.encoding);
    const std::vector<uint8_t>& blocks = m_blocks.serialise();
    if (!m_metadata.set_item_bytes(EXTH_FONT_SIGNATURE, blocks.data(), uint32_t(blocks.size()))) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return;
    }
    uint32_t size = text_record_size(length, m_header.compression);
    if (size == 0) {
        m_status.set_error(EBOOK_ERR_TEXT_TOO_LONG);
        return;
    }
    m_header.record_size = uint16_t(size);
    if (m_header.compression == COMPRESSION_HUFFMAN_KIND) {
        // An error in the status blocks the fallback, so a cancelled or failed run is not started
        // over with the other method.
        bool fall_back = compress_huffman(text, length) && m_status.ok();
        if (fall_back) {
            // PalmDoc from the start: its own record size and block record.
            m_header.compression = COMPRESSION_PALMDOC_KIND;
            // Records left by the abandoned attempt must go, or they would stand before the
            // PalmDoc records in the book. Deleting from the end keeps the remaining numbers
            // valid.
            RecordDatabase* records = huffman_text_part(HuffmanPart::TEXT);
            while (records && records->record_count() > 0)
                (void)records->delete_record(uint16_t(records->record_count() - 1));
            m_text_sizes.clear();
            // The recursion is one level deep, because the compression now says PalmDoc and the
            // Huffman branch is not entered again.
            compress_text(text, length);
            (void)close_part(PART_DICTIONARY);
            (void)close_part(PART_HUFFMAN);
            return;
        }
        (void)close_part(PART_TEXT);
        (void)close_part(PART_DICTIONARY);
        (void)close_part(PART_HUFFMAN);
        return;
    }
    try {
        // Twice the record size is the worst case of PalmDoc, where a byte that needs an escape
        // takes two bytes.
        m_scratch.assign(size_t(2) * size, 0);
    } catch (const std::bad_alloc&) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return;
    }
    // n counts full records: 10000 bytes at a size of 4096 give n = 2, and the remaining 1808
    // bytes are added after the loop.
    uint32_t n = length / size;
    // Adding 1 keeps the step from being 0 for short texts and holds the loop to about
    // PROGRESS_STEPS messages: 120 records give a step of 3 and 40 messages, 20 records a step of
    // 1.
    uint32_t step = n / PROGRESS_STEPS + 1;
    message(EBOOK_MSG_RECORD_COUNT, n);
    if (m_progress) {
        m_progress->set_total(n);
        m_progress->set_done(0);
    }
    bool stopped = false;
    for (uint32_t i = 0; i < n && !stopped; ++i) {
        if (i % step == 0)
            message(EBOOK_MSG_RECORD, i);
        // A true result from set_done is the request to cancel; it is asked before each full
        // record.
        if (m_progress && m_progress->set_done(i)) {
            m_status.set_error(EBOOK_ERR_CANCELLED);
            stopped = true;
        } else {
            stopped = !add_text_record(text + size_t(i) * size, size);
        }
    }
    // The short last record is left out after a stop, and no empty record is added when the length
    // is an exact multiple of the size.
    if (!stopped && length % size) {
        if (n % step == 0)
            message(EBOOK_MSG_RECORD, n);
        (void)add_text_record(text + size_t(n) * size, length % size);
    }
    if (m_progress)
        m_progress->finish();
    (void)close_part(PART_TEXT);
}

// The packer starts at record 0 of its own part, so the numbers in its result count from there,
// and write_book moves them to their place in the book.
void EbookBuilder::write_frame_records(FramePacker& packer)
{
    PalmDatabaseFile* frames = m_parts[PART_FRAME].db.get();
    packer.set_code_page(m_header.encoding);
    PackerResult result;
    if (frames && packer.write(*frames, 0, result)) {
        m_packer = result;
        (void)close_part(PART_FRAME);
        return;
    }
    // The book goes without frames rather than with half of them.
    m_packer = PackerResult();
    // Dropping the database without close_part discards the records, as it is memory only. The
    // cleared result has an fcis_count of 0, which is what makes write_book skip the frame part.
    m_parts[PART_FRAME].db.reset();
}

// ---- the write --------------------------------------------------------------------------

bool EbookBuilder::append_record(
    const uint8_t* first, uint32_t first_length, const uint8_t* second, uint32_t second_length)
{
    // The sum is taken in 64 bits, so two large pieces cannot wrap round to a small record that
    // the writes would then overrun.
    uint64_t size = uint64_t(first_length) + second_length;
    PdbRecord* record
        = size <= 0xFFFFFFFFu ? m_output->insert_record(APPEND, uint32_t(size)) : nullptr;
    if (!record) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return false;
    }
    bool written = record->write(0, first, first_length)
        && (second_length == 0 || record->write(first_length, second, second_length));
    m_output->release_record(record, true);
    if (!written)
        m_status.set_error(EBOOK_ERR_RECORD);
    return written;
}

// Record order in the part is kept, which the relative numbers of the index and frame records
// depend on.
bool EbookBuilder::copy_part(PartId id, Totals& totals)
{
    std::unique_ptr<RecordDatabase> part = reopen_part(id);
    if (!part)
        return false;
    for (uint16_t i = 0; i < part->record_count(); ++i) {
        PdbRecord* record = part->get_record(i, false);
        if (!record) {
            m_status.set_error(EBOOK_ERR_PART_DATABASE);
            return false;
        }
        // The size is read while the record is held, as it is still needed for the totals after
        // the release.
        uint32_t size = record->size();
        bool appended = append_record(record->data(), size);
        part->release_record(record, false);
        if (!appended)
            return false;
        totals.add(size);
    }
    return true;
}

// Joins each stored text record with the trailing data for the stretch of source it covers. It
// runs before the other parts are copied, so the text records follow directly after record 0.
bool EbookBuilder::write_text_records(const uint8_t* text, uint32_t length)
{
    std::unique_ptr<RecordDatabase> records = reopen_part(PART_TEXT);
    if (!records)
        return false;
    try {
        m_scratch.assign(TRAILING_SCRATCH_SIZE, 0);
    } catch (const std::bad_alloc&) {
        m_status.set_error(EBOOK_ERR_TRAILING_DATA);
        return false;
    }
    TrailingDataWriter trailing(m_spans, m_boundaries, m_header.trailing_flags);
    uint64_t written = 0;
    uint64_t record_size = m_header.record_size;
    bool huffman = m_header.compression == COMPRESSION_HUFFMAN_KIND;
    uint64_t next = 0;
    m_trailing_lengths.clear();
    for (uint16_t i = 0; i < records->record_count(); ++i) {
        // Huffman/dictionary records cover what the compressor recorded.
        uint64_t covered = !huffman ? record_size : i < m_text_sizes.size() ? m_text_sizes[i] : 0;
        // The sum is formed in 64 bits and cut to the text length: 10000 bytes at 4096 per record
        // give 0 to 4096, 4096 to 8192 and 8192 to 10000.
        uint32_t start = uint32_t(std::min<uint64_t>(next, length));
        uint32_t end = uint32_t(std::min<uint64_t>(start + covered, length));
        next = end;
        PdbRecord* record = records->get_record(i, false);
        if (!record) {
            m_status.set_error(EBOOK_ERR_PART_DATABASE);
            return false;
        }
        uint32_t used = 0;
        bool fitted = trailing.build(
            text, length, start, end, m_scratch.data(), TRAILING_SCRATCH_SIZE, used);
        uint32_t size = record->size();
        bool appended = append_record(record->data(), size, m_scratch.data(), used);
        records->release_record(record, false);
        if (!appended)
            return false;
        m_text_totals.add(size);
        m_trailing_totals.bytes += used;
        // Kept for check_text_records, which has to leave these bytes out before it decompresses
        // the record.
        m_trailing_lengths.push_back(used);
        written += uint64_t(size) + used;
        // Tested after the append, so that the record is already released when this error ends the
        // write.
        if (!fitted) {
            m_status.set_error(EBOOK_ERR_TRAILING_DATA);
            return false;
        }
    }
    // Trailing data sits inside the text records, so its count is theirs. report_statistics
    // therefore adds its bytes to the file total but leaves its count out.
    m_trailing_totals.count = m_text_totals.count;
    m_header.text_records = records->record_count();
    static constexpr uint8_t zeros[4] = {0, 0, 0, 0};
    // Brings the text area to a multiple of four with one extra record: 4099 bytes written need a
    // pad of 1, 4098 a pad of 2. The pad is not part of text_records, but it comes before the
    // first non-text number is taken and so shifts the index records.
    if (m_header.version >= 3 && written % 4) {
        uint32_t pad = 4 - uint32_t(written % 4);
        if (!append_record(zeros, pad))
            return false;
        m_other_totals.add(pad);
    }
    return true;
}

// Builds the final record 0 in one buffer: headers, metadata, full name. It must come after every
// other record, because the headers hold positions and counts that are known only then.
bool EbookBuilder::write_record0()
{
    uint32_t metadata_length = 0;
    const uint8_t* metadata = m_metadata.count() ? m_metadata.build(&metadata_length) : nullptr;
    if (metadata)
        m_header.flags |= HEADER_FLAG_METADATA;
    // Counted from the end of the headers, 30 bytes of metadata are padded to 32 and the name
    // starts there. A name of 13 bytes plus two zero bytes ends at 47, and the record is then
    // rounded up to four.
    uint32_t name_offset = RECORD0_HEADERS_SIZE + (metadata ? align4(metadata_length) : 0);
    uint32_t name_length = m_full_name.byte_length();
    uint32_t size = align4(name_offset + name_length + 2);
    m_header.full_name_offset = name_offset;
    m_header.full_name_length = name_length;
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return false;
    }
    // Comes after the flags and the name fields are set, since it writes out m_header as it
    // stands.
    write_record0_headers(bytes.data(), m_header);
    if (metadata)
        std::memcpy(bytes.data() + RECORD0_HEADERS_SIZE, metadata, metadata_length);
    if (name_length)
        std::memcpy(bytes.data() + name_offset, m_full_name.data(), name_length);
    if (!m_output->resize_record(0, size)) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return false;
    }
    PdbRecord* record = m_output->get_record(0, true);
    bool written = record && record->write(0, bytes.data(), size);
    if (record)
        m_output->release_record(record, true);
    if (!written)
        m_status.set_error(EBOOK_ERR_RECORD);
    m_other_totals.add(size);
    return written;
}

// Needs the final version, as the derived name depends on it. Only a name set explicitly is
// compared with the result, and a difference beyond ASCII case is a condition, not an error.
void EbookBuilder::set_book_name()
{
    const String& source = m_explicit_name ? m_database_name : m_full_name;
    std::string name = palm_database_name(source, m_header.version);
    m_output->set_name(name.c_str());
    if (m_explicit_name && !same_ascii_nocase(name, m_database_name))
        m_status.set_condition(EBOOK_COND_DATABASE_NAME);
    m_book_name = name;
}

void EbookBuilder::report_statistics()
{
    message(EBOOK_MSG_TEXT_STATS, m_text_totals.bytes, m_text_totals.count);
    message(EBOOK_MSG_UNUSED_STATS, 0, 0);
    message(EBOOK_MSG_INDEX_STATS, m_index_totals.bytes, m_index_totals.count);
    message(EBOOK_MSG_TRAILING_STATS, m_trailing_totals.bytes, m_trailing_totals.count);
    message(EBOOK_MSG_FRAME_STATS, m_frame_totals.bytes, m_frame_totals.count);
    message(EBOOK_MSG_OTHER_STATS, m_other_totals.bytes, m_other_totals.count);
    // These sums leave out what the database format itself adds around the records.
    uint64_t all_bytes = m_text_totals.bytes + m_trailing_totals.bytes + m_index_totals.bytes
        + m_frame_totals.bytes + m_other_totals.bytes;
    uint64_t all_count
        = m_text_totals.count + m_index_totals.count + m_frame_totals.count + m_other_totals.count;
    message(EBOOK_MSG_FILE_STATS, all_bytes, all_count);
    // The check avoids a division by zero. The share is kept in hundredths of a percent: 4500
    // bytes for a text of 12000 give 3750, reported as 37 and 50. For Huffman the text bytes
    // include the tables and the dictionary.
    if (m_header.text_length) {
        uint64_t hundredths = m_text_totals.bytes * 10000 / m_header.text_length;
        message(EBOOK_MSG_RATIO, hundredths / 100, hundredths % 100);
    }
}

void EbookBuilder::set_text_record_sizes(uint16_t record_size, std::vector<uint32_t> sizes)
{
    m_header.record_size = record_size;
    m_text_sizes = std::move(sizes);
}

RecordDatabase* EbookBuilder::huffman_text_part(HuffmanPart part)
{
    PartId id = part == HuffmanPart::TABLES ? PART_HUFFMAN
        : part == HuffmanPart::DICTIONARY   ? PART_DICTIONARY
                                            : PART_TEXT;
    return m_parts[id].db.get();
}

// Reads from m_output rather than from the parts, so it tests the records that will be saved.
// first_huffman, huffman_count, text_records and m_trailing_lengths must be set by then.
bool EbookBuilder::check_text_records(
    const uint8_t* text, uint32_t length, std::vector<uint32_t>& measured)
{
    // The tables as the reader takes them.
    uint16_t first = uint16_t(m_header.first_huffman);
    uint32_t count = m_header.huffman_count;
    std::vector<PdbRecord*> views(count, nullptr);
    std::vector<const uint8_t*> data(count, nullptr);
    std::vector<uint32_t> sizes(count, 0);
    // The records stay held while data points into them. Both the early exit and the normal end
    // must call this.
    auto release = [&]() {
        for (PdbRecord* v : views)
            if (v)
                m_output->release_record(v, false);
    };
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        views[i] = m_output->get_record(uint16_t(first + i), false);
        ok = views[i] != nullptr;
        if (ok) {
            data[i] = views[i]->data();
            sizes[i] = views[i]->size();
        }
    }
    HuffCdicTables tables;
    if (!ok || !read_huff_cdic_tables(data.data(), sizes.data(), count, tables)) {
        release();
        m_status.set_error(EBOOK_ERR_READ_BACK);
        return false;
    }
    HuffCdicDecoder decoder;
    decoder.init(tables.dictionary.data(), uint32_t(tables.dictionary.size()), tables.entry_bits,
        count, tables.code_table, tables.limits_table);
    std::vector<uint8_t> out(m_header.record_size ? m_header.record_size : 1);
    uint64_t offset = 0;
    bool same = true;
    for (uint16_t r = 0; r < m_header.text_records && same; ++r) {
        // Text record r is record r + 1 of the book, because record 0 is the header.
        PdbRecord* record = m_output->get_record(uint16_t(r + 1), false);
        uint32_t trailing = r < m_trailing_lengths.size() ? m_trailing_lengths[r] : 0;
        // Without the size test the subtraction below would wrap for a record shorter than its
        // trailing data.
        if (!record || record->size() < trailing) {
            same = false;
        } else {
            decoder.set_output(out.data(), uint32_t(out.size()));
            uint32_t produced
                = decoder.decompress_record(record->data(), record->size() - trailing);
            measured.push_back(produced);
            // The range is tested before memcmp, so the comparison does not read past the end of
            // the source.
            same = !decoder.damaged() && !decoder.overflowed() && offset + produced <= length
                && std::memcmp(out.data(), text + offset, produced) == 0;
            offset += produced;
        }
        if (record)
            m_output->release_record(record, false);
    }
    release();
    if (!same) {
        m_status.set_error(EBOOK_ERR_READ_BACK);
        return false;
    }
    message(EBOOK_MSG_READ_BACK);
    return true;
}

// Fixes the version first, then appends the parts in book order while noting where each begins,
// and fills record 0 last. text must be the same bytes that compress_text got, since trailing data
// and the read-back check work on its positions.
bool EbookBuilder::write_book(bool lowest_version, const uint8_t* text, uint32_t length)
{
    m_book_written = false;
    if (!m_output)
        return false;
    bool huffman = m_header.compression == COMPRESSION_HUFFMAN_KIND;
    m_text_totals = m_trailing_totals = m_index_totals = m_frame_totals = m_other_totals = {};

    // What the version rules read is known before anything is written.
    m_header.unique_id = uint32_t(m_random());
    m_header.text_parts = m_packer.fcis_count ? m_packer.text_parts : 1;
    {
        // The version rules take the header, so the text record count is needed ahead of the copy.
        // The block closes the part again before write_text_records opens it.
        std::unique_ptr<RecordDatabase> records = reopen_part(PART_TEXT);
        if (!records)
            return false;
        m_header.text_records = records->record_count();
    }
    VersionFacts facts;
    facts.lowest = lowest_version;
    facts.unicode_index = m_unicode_index;
    facts.require_version5 = m_require_version5;
    facts.has_metadata = m_metadata.count() > 0;
    facts.explicit_name = m_explicit_name;
    m_header.version = file_version(m_header, facts);
    message(EBOOK_MSG_RECORD_SIZE, m_header.record_size);

    // Holds the place of record 0 so that the text begins at record 1; write_record0 resizes it to
    // the real length.
    PdbRecord* placeholder = m_output->insert_record(0, 8);
    if (!placeholder) {
        m_status.set_error(EBOOK_ERR_RECORD);
        return false;
    }
    m_output->release_record(placeholder, true);

    if (!write_text_records(text, length))
        return false;

    // With record 0, three text records and a pad record the count is 5, so relative index record
    // 0 becomes 5. Entries marked as absent are skipped, or the addition would turn the mark into
    // a record number.
    uint32_t first_non_text = m_output->record_count();
    m_header.first_non_text = first_non_text;
    for (uint32_t& ix : m_header.index)
        if (ix != NO_INDEX_RECORD)
            ix += first_non_text;

    if (!copy_part(PART_INDEX, m_index_totals))
        return false;
    // Tables and dictionary form one run, tables first: huffman_count covers both, and
    // check_text_records reads them back in this order.
    if (huffman) {
        m_header.first_huffman = m_output->record_count();
        if (!copy_part(PART_HUFFMAN, m_text_totals) || !copy_part(PART_DICTIONARY, m_text_totals))
            return false;
        m_header.huffman_count = m_output->record_count() - m_header.first_huffman;
    }
    m_header.first_image = m_output->record_count();
    if (!copy_part(PART_IMAGE, m_other_totals))
        return false;

    // The read-back has to wait until the tables are in the book. The sizes it measures are what
    // the DATP records are built from.
    if (huffman) {
        std::vector<uint32_t> measured;
        if (!check_text_records(text, length, measured))
            return false;
        m_header.first_datp = m_output->record_count();
        for (const std::vector<uint8_t>& datp : build_datp_records(measured)) {
            if (!append_record(datp.data(), uint32_t(datp.size())))
                return false;
            m_other_totals.add(datp.size());
        }
        m_header.datp_count = m_output->record_count() - m_header.first_datp;
    }

    // group is where the frame part begins in the book and is added to the packer's own numbers.
    // The marks for no record are kept apart from the sum, and the 16-bit mark of first_flis is
    // widened to the 32-bit one of the header.
    if (m_packer.fcis_count) {
        uint32_t group = m_output->record_count();
        if (!copy_part(PART_FRAME, m_frame_totals))
            return false;
        m_header.first_fdst
            = m_packer.first_fdst == 0xFFFFFFFFu ? 0xFFFFFFFFu : m_packer.first_fdst + group;
        m_header.first_fcis = m_packer.first_fcis + group;
        m_header.fcis_count = m_packer.fcis_count;
        m_header.first_flis
            = m_packer.first_flis == 0xFFFF ? 0xFFFFFFFFu : m_packer.first_flis + group;
        m_header.flis_count = m_packer.flis_count;
    }

    m_header.flags |= HEADER_FLAG_WRITTEN;
    if (!append_record(END_RECORD, sizeof END_RECORD))
        return false;
    m_other_totals.add(sizeof END_RECORD);

    if (!write_record0())
        return false;
    set_book_name();
    report_statistics();
    message(EBOOK_MSG_NAME, 0, 0, m_book_name);
    message(EBOOK_MSG_VERSION, m_header.version);
    // The whole status counts, not just this function's steps: an error recorded earlier, such as
    // a cancelled compress_text, keeps close_output from saving the book.
    m_book_written = m_status.ok();
    return m_book_written;
}

} // namespace quil
