// The reader's log database "quilbook.qsl": a LogF Palm database holding
// three kinds of record in one sorted file (all numbers big-endian):
//   kind 0, interned text: 0, two small numbers, 0, the byte count n (16
//     bits), then n bytes of text in UTF-8 (ASCII texts are one byte per
//     character, as before; nothing else is cut to its low byte);
//   kind 1, counter (41 bytes): 1, the counted text in UTF-8 cut at a
//     character boundary within 32 bytes and padded with zeros, the id of
//     the prefix's interned text, the count;
//   kind 2, log chunk: 2, 0, 0, 0, the id of the log's interned text, the
//     chunk's sequence number, the code page 65002 and 20, then entries: a
//     32-bit length L, then name "=" value as big-endian UTF-16 (L bytes),
//     each entry starting on a multiple of 4; an entry may continue in the
//     next chunk.
// Kind-0 records sort by their numbers, then by text bytes (shorter first);
// kind 1 by the 32 text bytes; kind 2 by their first 20 bytes, so the
// chunks of one log stand together in sequence order. An interned text's id
// is its record's unique id.
//
// Without a database every operation does nothing (null or -1).
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/text/grow_array.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class PdbRecord;
class RecordDatabase;
class String;

constexpr char16_t LOG_FILE_NAME[] = u"quilbook.qsl";
constexpr uint32_t LOG_CHUNK_BYTES = 31008;
constexpr uint32_t LOG_SMALL_CHUNK_BYTES = 3876;
constexpr uint32_t LOG_CHUNK_HEADER_BYTES = 20;
constexpr uint32_t LOG_COUNTER_BYTES = 41;
constexpr uint32_t LOG_COUNTER_TEXT_BYTES = 32;
constexpr uint16_t PDB_ATTRIBUTE_BACKUP = 0x0008;

// Opens or creates the log file (read and write) as type LogF, creator QUIL,
// and clears its backup attribute; null when the file cannot be opened.
std::unique_ptr<RecordDatabase> open_log_database(const String& path);
// The same on "quilbook.qsl" in the reader's data folder (a folder text
// that ends with a separator).
std::unique_ptr<RecordDatabase> open_default_log(const String& data_folder);

// A registered prefix: its first 10 UTF-16 characters, its length (at most
// 10) and the id of its interned name.
struct LogPrefix {
    char16_t chars[10] = {};
    uint16_t length = 0;
    int32_t id = -1;
};

// What the layout engine registers: a name, the prefix text and two small
// numbers taken from a marked element of the book.
struct LogPrefixDescription {
    SharedWString name;
    SharedWString prefix;
    uint8_t number1 = 0;
    uint8_t number2 = 0;
};

class LogWriter;

class LogDatabase {
public:
    // Null: a log that does nothing. Destroying the log closes the record
    // database, which saves it.
    explicit LogDatabase(std::unique_ptr<RecordDatabase> database);
    ~LogDatabase();
    LogDatabase(const LogDatabase&) = delete;
    LogDatabase& operator=(const LogDatabase&) = delete;

    RecordDatabase* database() const { return m_database.get(); }
    // Writes the file now (temporary file and rename); true on success.
    [[nodiscard]] bool save();

    // The id of the kind-0 record of the text, inserted at its sorted place
    // when missing; -1 on failure.
    int32_t intern_text(const SharedWString& text, uint8_t number1, uint8_t number2);
    // A new writer behind the last chunk of the text's log; null without a
    // database or when no chunk can be made. The caller deletes it.
    LogWriter* begin_log(const SharedWString& text, uint8_t number1, uint8_t number2);
    // Interns the name and appends a prefix entry; false on failure.
    bool register_prefix(const LogPrefixDescription& description);
    // Counts the trimmed text under its longest registered prefix.
    void count_text(const SharedWString& text);
    uint32_t prefix_count() const { return m_prefixes.count(); }

    // Sorted search over the records: true when a record equals the key;
    // index is that record or the insertion place.
    bool search(const uint8_t* key, uint32_t key_size, uint16_t& index) const;
    // The unique id of record i, -1 when it has none.
    int32_t record_id(uint16_t index) const;
    // The index of the record with that unique id, -1 when none.
    int32_t record_index(int32_t id) const;

private:
    GrowArray<LogPrefix> m_prefixes;
    std::unique_ptr<RecordDatabase> m_database;
    uint32_t m_spare = 0;
};

// One log being written: entries go into chunk records behind the log's
// last chunk. Finish (or delete) every writer before its LogDatabase goes.
class LogWriter {
public:
    // Use LogDatabase::begin_log.
    LogWriter(LogDatabase& log, int32_t text_id);
    // Finishes (rolling back when not committed).
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Starts the first chunk at the sorted place; false when none can be made.
    bool start();
    // Appends one "name=value" entry; true on success.
    bool append(const SharedWString& name, const SharedWString& value);
    void commit() { m_committed = true; }
    // Cuts the open chunk to its used size; without a commit deletes every
    // chunk this writer wrote.
    void finish();

    uint32_t chunks_written() const { return uint32_t(m_chunk_ids.size()); }
    int32_t sequence() const { return m_sequence; }

private:
    bool new_chunk();
    void close_chunk();
    [[nodiscard]] bool write(const uint8_t* bytes, uint32_t n);

    LogDatabase& m_log;
    int32_t m_text_id;
    // Chunks are kept by unique id, so records inserted while the writer
    // is open (counters, other logs) never move its place.
    std::vector<int32_t> m_chunk_ids;
    PdbRecord* m_chunk = nullptr;
    uint32_t m_position = 0;
    int32_t m_sequence = -1;
    bool m_committed = false;
    bool m_finished = false;
};

} // namespace quil
