// Log database: interned texts, counters under registered prefixes and log
// chunks of "name=value" entries, all in one sorted LogF Palm database.
// Records come from a file and may be damaged: every comparison reads a
// record through its size (missing bytes count as 0), so a short record
// sorts somewhere but never makes a read run past it.
#include "database/log_database.h"

#include "bookfile/open_record_database.h"
#include "bookfile/palm_database_file.h"
#include "core/base/byte_order.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace quil {

namespace {

constexpr int32_t LOG_CODE_PAGE = CODEPAGE_UTF16;
// A kind-0 record stores its text length in 16 bits, so no interned text may be longer than this.
constexpr uint32_t MAX_TEXT_BYTES = 0xFFFF;

uint8_t byte_at(const uint8_t* data, uint32_t size, uint32_t i)
{
    return i < size ? data[i] : 0;
}

// Compares the bytes from "from" up to but not including "to" as unsigned values. Numbers are
// stored big-endian, so this byte order is also their numeric order.
int compare_range(
    const uint8_t* a, uint32_t as, const uint8_t* b, uint32_t bs, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        int d = int(byte_at(a, as, i)) - int(byte_at(b, bs, i));
        if (d)
            return d < 0 ? -1 : 1;
    }
    return 0;
}

// The sort order of the file: kind, then the kind's own order.
int compare_records(const uint8_t* a, uint32_t as, const uint8_t* b, uint32_t bs)
{
    int kind = compare_range(a, as, b, bs, 0, 1);
    if (kind)
        return kind;
    switch (byte_at(a, as, 0)) {
    case 0: {
        // Bytes 1 to 3 are the two numbers and the zero byte. The length in bytes 4 and 5 is left
        // out here, because comparing it first would sort by length before text.
        if (int c = compare_range(a, as, b, bs, 1, 4))
            return c;
        // The stored length is capped at what the record really holds, which keeps the memcmp
        // below inside both records. A 10-byte record that claims 100 text bytes is compared with
        // 4.
        uint32_t na = as >= 6
            ? std::min<uint32_t>(uint32_t(byte_at(a, as, 4)) << 8 | byte_at(a, as, 5), as - 6)
            : 0;
        uint32_t nb = bs >= 6
            ? std::min<uint32_t>(uint32_t(byte_at(b, bs, 4)) << 8 | byte_at(b, bs, 5), bs - 6)
            : 0;
        uint32_t n = std::min(na, nb);
        if (n) {
            int c = std::memcmp(a + 6, b + 6, n);
            if (c)
                return c < 0 ? -1 : 1;
        }
        // With equal common bytes the shorter text comes first, so "ab" sorts before "abc".
        return na < nb ? -1 : na > nb ? 1 : 0;
    }
    case 1:
        // Only the text takes part. The prefix id at 33 and the count at 37 are ignored, so
        // count_text finds a counter whatever these hold.
        return compare_range(a, as, b, bs, 1, 1 + LOG_COUNTER_TEXT_BYTES);
    case 2:
        return compare_range(a, as, b, bs, 1, LOG_CHUNK_HEADER_BYTES);
    // Kinds this code does not write still need one consistent order, or the binary search could
    // not step past them: plain byte order, shorter first.
    default: {
        uint32_t n = std::min(as, bs);
        int c = n ? std::memcmp(a, b, n) : 0;
        if (c)
            return c < 0 ? -1 : 1;
        return as < bs ? -1 : as > bs ? 1 : 0;
    }
    }
}

// UTF-8 of a text, cut at a character boundary within limit bytes. Half a
// surrogate pair at the very end is left out rather than failing the text.
std::vector<uint8_t> utf8_bytes(const SharedWString& text, uint32_t limit)
{
    std::vector<uint8_t> out;
    uint32_t units = text.length();
    if (units && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF)
        --units;
    // One UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair needs 4 for its two units),
    // so this buffer holds any text.
    uint32_t size = units * 3;
    out.resize(size);
    if (size && encode_utf8_text(text.chars(), units * 2, LOG_CODE_PAGE, out.data(), size))
        size = 0;
    if (size > limit) {
        // out[size] is the first byte dropped, still readable because the buffer is shrunk only
        // afterwards. With limit 32 and a three-byte character at 31 to 33, out[32] is a
        // continuation byte and out[31] a lead byte, so 31 bytes stay.
        size = limit;
        // Back off continuation bytes so that no sequence is cut.
        while (size > 0 && (out[size] & 0xC0) == 0x80)
            --size;
    }
    out.resize(size);
    return out;
}

// Needs room for 2 * n bytes at p and writes no terminator.
void put_utf16_be(uint8_t* p, const char16_t* units, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        write_u16_be(p + 2 * i, uint16_t(units[i]));
}

} // namespace

std::unique_ptr<RecordDatabase> open_log_database(const String& path)
{
    std::unique_ptr<RecordDatabase> db = open_record_database(
        path, OPEN_READ_WRITE_ALWAYS, four_cc("QUIL"), four_cc("LogF"), nullptr);
    if (!db)
        return nullptr;
    uint16_t attributes = 0;
    db->info(&attributes, nullptr, nullptr, nullptr, nullptr);
    // The attributes were read first so that only this one bit changes and the others are written
    // back as they were.
    attributes = uint16_t(attributes & ~PDB_ATTRIBUTE_BACKUP);
    db->set_info(&attributes, nullptr, nullptr, nullptr, nullptr);
    return db;
}

std::unique_ptr<RecordDatabase> open_default_log(const String& data_folder)
{
    // The folder's units and the name, joined as one UTF-16 text.
    String folder(data_folder);
    if (!folder.to_utf16() || folder.error())
        return nullptr;
    std::u16string path;
    try {
        // assign needs a valid pointer even for no units, so an empty literal stands in for null
        // data.
        path.assign(folder.wide_data() ? folder.wide_data() : u"", folder.byte_length() / 2);
        // Nothing is put between folder and name: a folder "data" without its separator would give
        // "dataquilbook.qsl".
        path += LOG_FILE_NAME;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return open_log_database(String(path.c_str()));
}

// ---------------------------------------------------------------- database

LogDatabase::LogDatabase(std::unique_ptr<RecordDatabase> database)
    : m_database(std::move(database))
{
}

// Defined here and not in the header, where RecordDatabase is only declared: unique_ptr needs the
// complete type to delete it.
LogDatabase::~LogDatabase() = default;

bool LogDatabase::save()
{
    // A damaged file that was opened as a new log stays as it was (closing
    // the database does not write it either).
    auto* palm = dynamic_cast<PalmDatabaseFile*>(m_database.get());
    // The cast gives null for any other kind of record database, which is then saved without the
    // damage check.
    if (!m_database || (palm && palm->damaged()))
        return false;
    return m_database->save();
}

// Binary search that relies on the records standing in compare_records order. Whoever inserts at
// the returned index must store a record that sorts like the key, or later searches miss records.
bool LogDatabase::search(const uint8_t* key, uint32_t key_size, uint16_t& index) const
{
    index = 0;
    if (!m_database)
        return false;
    int32_t low = 0;
    // Signed, because high is -1 for an empty database and may also drop to -1 in the loop. The
    // loop then does not run or ends, and the place is 0.
    int32_t high = int32_t(m_database->record_count()) - 1;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        PdbRecord* view = m_database->get_record(uint16_t(middle), false);
        // An unreadable record counts as sorting after the key.
        int c = view ? compare_records(view->data(), view->data() ? view->size() : 0, key, key_size)
                     : 1;
        // Each view is given back before the next step, so the search leaves no record held.
        if (view)
            m_database->release_record(view, false);
        if (c == 0) {
            index = uint16_t(middle);
            return true;
        }
        if (c < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // Everything before low sorts before the key and everything from low on after it, so low is
    // the place that keeps the order.
    index = uint16_t(low);
    return false;
}

int32_t LogDatabase::record_id(uint16_t index) const
{
    uint8_t attribute = 0;
    uint32_t id = 0;
    if (!m_database || !m_database->record_info(index, &attribute, &id))
        return -1;
    // Palm unique ids have 24 bits, so the result is never negative and -1 stays free for failure.
    return int32_t(id);
}

int32_t LogDatabase::record_index(int32_t id) const
{
    uint16_t index = 0;
    if (!m_database || id < 0 || !m_database->find_record_by_id(uint32_t(id), &index))
        return -1;
    return index;
}

// The key is built as the complete record, so the same bytes serve the search and the insertion.
// The numbers belong to the key: one text under two different number pairs gives two records.
int32_t LogDatabase::intern_text(const SharedWString& text, uint8_t number1, uint8_t number2)
{
    if (!m_database)
        return -1;
    std::vector<uint8_t> key;
    try {
        std::vector<uint8_t> bytes = utf8_bytes(text, MAX_TEXT_BYTES);
        key.resize(6 + bytes.size());
        key[0] = 0;
        key[1] = number1;
        key[2] = number2;
        key[3] = 0;
        // The cast loses nothing, since utf8_bytes kept the text within MAX_TEXT_BYTES.
        write_u16_be(&key[4], uint16_t(bytes.size()));
        if (!bytes.empty())
            std::memcpy(&key[6], bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    uint16_t index = 0;
    if (search(key.data(), uint32_t(key.size()), index))
        return record_id(index);
    // Indexes and the record count are 16 bits wide, so a database with 0xFFFF records takes no
    // more.
    if (m_database->record_count() == 0xFFFF)
        return -1;
    PdbRecord* view = m_database->insert_record(index, uint32_t(key.size()));
    if (!view)
        return -1;
    view->write(0, key.data(), uint32_t(key.size()));
    // Releases after a write pass true, releases after mere reading pass false.
    m_database->release_record(view, true);
    // The id is returned and not the index, because a later insertion in front of the record moves
    // its index.
    return record_id(index);
}

LogWriter* LogDatabase::begin_log(const SharedWString& text, uint8_t number1, uint8_t number2)
{
    if (!m_database)
        return nullptr;
    int32_t id = intern_text(text, number1, number2);
    if (id < 0)
        return nullptr;
    auto* writer = new (std::nothrow) LogWriter(*this, id);
    if (writer && !writer->start()) {
        // The destructor runs finish, which also takes back chunks the failed start may have left.
        // The interned text stays in the database.
        delete writer;
        writer = nullptr;
    }
    return writer;
}

bool LogDatabase::register_prefix(const LogPrefixDescription& description)
{
    int32_t id = intern_text(description.name, description.number1, description.number2);
    if (id < 0)
        return false;
    LogPrefix prefix;
    // 10 is the size of LogPrefix::chars. A longer prefix is matched by its first 10 units only.
    prefix.length = uint16_t(std::min<uint32_t>(description.prefix.length(), 10));
    for (uint32_t i = 0; i < prefix.length; ++i)
        prefix.chars[i] = description.prefix[i];
    prefix.id = id;
    // The count before and after shows whether the append took effect.
    uint32_t before = m_prefixes.count();
    m_prefixes.append(prefix);
    return m_prefixes.count() > before;
}

void LogDatabase::count_text(const SharedWString& text)
{
    if (!m_database)
        return;
    SharedWString trimmed(text);
    trimmed.trim(true, true);
    if (trimmed.is_empty())
        return;
    const LogPrefix* best = nullptr;
    for (uint32_t i = 0; i < m_prefixes.count(); ++i) {
        const LogPrefix& p = m_prefixes.at(i);
        // Only a strictly longer prefix replaces the best one, so of equally long matches the
        // first registered wins. With "ab" and "abc" registered, "abcd" is counted under "abc".
        if (p.length > trimmed.length() || (best && p.length <= best->length))
            continue;
        if (trimmed.compare_chars(p.chars, p.length, true) == 0)
            best = &p;
    }
    if (!best)
        return;
    // Starting from zeros pads a short text, so the same text gives the same 32 key bytes each
    // time. Longer texts that agree in the bytes kept share one counter.
    uint8_t key[LOG_COUNTER_BYTES] = {};
    key[0] = 1;
    try {
        std::vector<uint8_t> bytes = utf8_bytes(trimmed, LOG_COUNTER_TEXT_BYTES);
        if (!bytes.empty())
            std::memcpy(key + 1, bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    // The id follows the kind byte and 32 text bytes (1 + 32 = 33), the count follows the id (33 +
    // 4 = 37). The count of 1 is used when the record is new or rewritten.
    write_u32_be(key + 33, uint32_t(best->id));
    write_u32_be(key + 37, 1);
    uint16_t index = 0;
    if (search(key, LOG_COUNTER_BYTES, index)) {
        uint32_t size = 0;
        m_database->record_size(index, &size);
        // A damaged short counter is rewritten whole with a count of 1.
        if (size < LOG_COUNTER_BYTES && !m_database->resize_record(index, LOG_COUNTER_BYTES))
            return;
        // Fetched only after the resize, so the view covers the full 41 bytes.
        PdbRecord* view = m_database->get_record(index, true);
        if (!view)
            return;
        // Only the four count bytes change, for example 6 to 7. The prefix id stored when the
        // counter was made stays, even if another prefix matches best now.
        if (size >= LOG_COUNTER_BYTES) {
            uint8_t count[4];
            write_u32_be(count, read_be32(view->data() + 37) + 1);
            view->write(37, count, 4);
        } else {
            view->write(0, key, LOG_COUNTER_BYTES);
        }
        m_database->release_record(view, true);
        return;
    }
    if (m_database->record_count() == 0xFFFF)
        return;
    PdbRecord* view = m_database->insert_record(index, LOG_COUNTER_BYTES);
    if (!view)
        return;
    view->write(0, key, LOG_COUNTER_BYTES);
    m_database->release_record(view, true);
}

// ---------------------------------------------------------------- writer

LogWriter::LogWriter(LogDatabase& log, int32_t text_id)
    : m_log(log)
    , m_text_id(text_id)
{
}

LogWriter::~LogWriter()
{
    finish();
}

bool LogWriter::start()
{
    RecordDatabase* db = m_log.database();
    if (!db)
        return false;
    uint8_t key[LOG_CHUNK_HEADER_BYTES] = {2, 0, 0, 0};
    write_u32_be(key + 4, uint32_t(m_text_id));
    // The highest sequence number sorts behind the text's real chunks, so the search returns the
    // place just after the last of them.
    write_u32_be(key + 8, 0xFFFFFFFF);
    write_u32_be(key + 12, LOG_CODE_PAGE);
    write_u32_be(key + 16, LOG_CHUNK_HEADER_BYTES);
    uint16_t index = 0;
    m_log.search(key, sizeof key, index);
    // Continue the sequence of this text's own last chunk; a chunk of
    // another log before the place does not count.
    m_sequence = 0;
    if (index > 0) {
        PdbRecord* view = db->get_record(uint16_t(index - 1), false);
        if (view) {
            // The size check comes first, as bytes 4 to 11 are read next. If the last chunk has
            // sequence 4, this writer starts with 5.
            if (view->size() >= 12 && view->data()[0] == 2
                && read_be32(view->data() + 4) == uint32_t(m_text_id))
                m_sequence = int32_t(read_be32(view->data() + 8) + 1);
            db->release_record(view, false);
        }
    }
    // No chunk id is recorded yet, so new_chunk looks up the same place again for its insertion.
    return new_chunk();
}

void LogWriter::close_chunk()
{
    if (!m_chunk)
        return;
    RecordDatabase* db = m_log.database();
    // The view is given back and forgotten before the record changes size, so nothing writes
    // through it afterwards.
    db->release_record(m_chunk, true);
    m_chunk = nullptr;
    // Looked up by id, since counters or texts inserted meanwhile may have moved the chunk.
    int32_t index = m_chunk_ids.empty() ? -1 : m_log.record_index(m_chunk_ids.back());
    if (index >= 0)
        db->resize_record(uint16_t(index), m_position);
}

bool LogWriter::new_chunk()
{
    RecordDatabase* db = m_log.database();
    if (!db || m_finished)
        return false;
    uint16_t index = 0;
    if (!m_chunk_ids.empty()) {
        // Also cuts the full chunk to its used size. If a later step fails, m_chunk stays null and
        // further appends return false.
        close_chunk();
        int32_t last = m_log.record_index(m_chunk_ids.back());
        if (last < 0)
            return false;
        // Directly behind the previous chunk, with a sequence one higher, which keeps the file
        // sorted without a new search.
        index = uint16_t(last + 1);
        ++m_sequence;
    } else {
        uint8_t key[LOG_CHUNK_HEADER_BYTES] = {2, 0, 0, 0};
        write_u32_be(key + 4, uint32_t(m_text_id));
        write_u32_be(key + 8, 0xFFFFFFFF);
        write_u32_be(key + 12, LOG_CODE_PAGE);
        write_u32_be(key + 16, LOG_CHUNK_HEADER_BYTES);
        m_log.search(key, sizeof key, index);
    }
    if (db->record_count() == 0xFFFF)
        return false;
    PdbRecord* chunk = db->insert_record(index, LOG_CHUNK_BYTES);
    // When the large record cannot be had, one an eighth of its size may still fit (31008 / 8 =
    // 3876).
    if (!chunk)
        chunk = db->insert_record(index, LOG_SMALL_CHUNK_BYTES);
    if (!chunk)
        return false;
    try {
        // This list is also what finish deletes on a rollback. A chunk whose id cannot be noted is
        // therefore removed at once.
        m_chunk_ids.push_back(m_log.record_id(index));
    } catch (const std::bad_alloc&) {
        db->release_record(chunk, false);
        db->delete_record(index);
        return false;
    }
    uint8_t header[LOG_CHUNK_HEADER_BYTES] = {2, 0, 0, 0};
    write_u32_be(header + 4, uint32_t(m_text_id));
    write_u32_be(header + 8, uint32_t(m_sequence));
    write_u32_be(header + 12, LOG_CODE_PAGE);
    write_u32_be(header + 16, LOG_CHUNK_HEADER_BYTES);
    chunk->write(0, header, LOG_CHUNK_HEADER_BYTES);
    m_chunk = chunk;
    m_position = LOG_CHUNK_HEADER_BYTES;
    return true;
}

bool LogWriter::write(const uint8_t* bytes, uint32_t n)
{
    while (n) {
        if (!m_chunk)
            return false;
        uint32_t room = m_chunk->size() - m_position;
        // A new chunk is made only while bytes remain, so an entry ending exactly at the chunk's
        // end leaves no empty chunk behind. With 100 bytes of room and 250 to write, 100 go here
        // and 150 into the next.
        if (room == 0) {
            if (!new_chunk())
                return false;
            continue;
        }
        uint32_t part = std::min(room, n);
        m_chunk->write(m_position, bytes, part);
        m_position += part;
        bytes += part;
        n -= part;
    }
    return true;
}

bool LogWriter::append(const SharedWString& name, const SharedWString& value)
{
    if (!m_chunk || m_finished)
        return false;
    // Counted in 64 bits so that two long texts cannot wrap before the check. The 1 is for the
    // "=".
    const uint64_t units = uint64_t(name.length()) + value.length() + 1;
    if (units * 2 > 0xFFFFFFF0u)
        return false;
    const uint32_t length = uint32_t(units * 2);
    // The length word is never split. Positions and chunk sizes are multiples of 4 here, so the
    // room is either 0 or enough for it.
    if (m_chunk->size() - m_position < 4 && !new_chunk())
        return false;
    uint8_t word[4];
    write_u32_be(word, length);
    m_chunk->write(m_position, word, 4);
    m_position += 4;
    std::vector<uint8_t> body;
    try {
        body.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    put_utf16_be(body.data(), name.chars(), name.length());
    write_u16_be(body.data() + 2 * name.length(), u'=');
    put_utf16_be(body.data() + 2 * name.length() + 2, value.chars(), value.length());
    if (!write(body.data(), length))
        return false;
    // Zero padding up to the next multiple of 4 (chunk sizes are multiples
    // of 4, so it always fits).
    static const uint8_t zeros[4] = {};
    // Entries "a" and "b" starting at 20: the word ends at 24, the 6 text bytes at 30, and (4 - 2)
    // & 3 = 2 zeros lead to 32. At a multiple of 4 the outer mask turns 4 into 0.
    uint32_t pad = std::min<uint32_t>((4 - (m_position & 3)) & 3, m_chunk->size() - m_position);
    m_chunk->write(m_position, zeros, pad);
    m_position += pad;
    return true;
}

void LogWriter::finish()
{
    // Makes a second call harmless, such as the destructor's after an explicit finish.
    if (m_finished)
        return;
    close_chunk();
    m_finished = true;
    // commit must come before finish: once the chunks are deleted below, setting the flag does not
    // bring them back.
    if (m_committed)
        return;
    RecordDatabase* db = m_log.database();
    for (int32_t id : m_chunk_ids) {
        // Each deletion shifts the records behind it, so every index is looked up just before its
        // use.
        int32_t index = m_log.record_index(id);
        if (index >= 0)
            db->delete_record(uint16_t(index));
    }
    m_chunk_ids.clear();
}

} // namespace quil
