// Huffman/dictionary compression of a book's text (compression 17480): the
// text becomes phrases of a dictionary chosen for the book, each phrase a
// canonical Huffman code. The coded text goes into text records cut at
// phrase boundaries, the dictionary into CDIC records (long phrases coded
// by their own sub-phrases) and the code tables into one HUFF record. The
// compression repeats its writing pass while the total size improves and
// keeps the best pass's records.
#pragma once

#include "publish/compiler/huffman_code.h"
#include "publish/compiler/phrase_trie.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quil {

class ProgressTask;
class RecordDatabase;
class Win32File;

inline constexpr int32_t HUFF_MESSAGE_PASS = 55;
// The longest code is under 8 bits: the text goes with PalmDoc instead.
inline constexpr int32_t HUFF_MESSAGE_FALLBACK = 57;
// values[0]: total bytes x 10000 / text bytes (a percentage, two decimals).
inline constexpr int32_t HUFF_MESSAGE_RATIO = 59;
// values[0]: dictionary and table bytes, values[1]: symbols.
inline constexpr int32_t HUFF_MESSAGE_DICTIONARY = 60;

inline constexpr int32_t HUFF_ERROR_CANCELLED = 1;
inline constexpr int32_t HUFF_ERROR_CODE_TOO_LONG = 239;
inline constexpr int32_t HUFF_ERROR_FAILED = 242;

inline constexpr uint32_t HUFF_RECORD_BYTES = 2584;
inline constexpr uint32_t CDIC_HEADER_BYTES = 16;
inline constexpr uint32_t CDIC_RECORD_LIMIT = 61440;

struct HuffMessage {
    int32_t code = 0;
    uint32_t values[2] = {};
};

class HuffCdicCompressor {
public:
    using MessageFn = std::function<void(const HuffMessage&)>;

    // text must outlive the compressor; record_size is the text record size
    // (the trie's depth and the uncompressed size of a text record).
    HuffCdicCompressor(const uint8_t* text, uint32_t length, uint32_t record_size);
    ~HuffCdicCompressor();

    void set_progress(ProgressTask* progress) { m_progress = progress; }
    void set_messages(MessageFn messages) { m_messages = std::move(messages); }
    // The most trie nodes held at once (32 bytes each); beyond it the text
    // falls back to PalmDoc.
    void set_node_limit(uint32_t nodes) { m_node_limit = nodes; }
    // The records of a pass that improved on the best are written on a
    // thread of their own while the next pass runs, and a pass's CDIC
    // records are made on one beside the count of its text bytes; with
    // false all of it runs on this thread (for tests).
    void set_records_apart(bool on) { m_records_apart = on; }

    // Runs the whole compression into the three part databases. True when
    // the caller is to fall back to PalmDoc (error() 0) or stop (error()
    // set); false when the databases hold the finished records.
    bool compress(RecordDatabase& dictionary, RecordDatabase& huffman, RecordDatabase& text);
    int32_t error() const { return m_error; }
    // The uncompressed size of each text record, in record order.
    const std::vector<uint32_t>& record_sizes() const { return m_record_sizes; }
    uint32_t passes() const { return m_passes; }
    uint64_t total_bytes() const { return m_total; }

    // The records of one pass from the phrase list and the code built over
    // it; false when a record could not be stored.
    bool write_records(const std::vector<PhraseTrie::Phrase>& phrases, HuffmanCode& code,
        Win32File* tokens, uint64_t& total, uint32_t& dictionary_bytes, RecordDatabase& dictionary,
        RecordDatabase& huffman, RecordDatabase& text);
    // Each deletes the records of its database first; the bytes written, or
    // -1 when a record could not be stored.
    int64_t write_text_records(Win32File& tokens, const HuffmanCode& code, RecordDatabase& text);
    int64_t write_dictionary(const std::vector<PhraseTrie::Phrase>& phrases,
        const HuffmanCode& code, RecordDatabase& db);
    int64_t write_huffman_table(const HuffmanCode& code, RecordDatabase& db);

    // The split threshold of the selection for a text of length bytes.
    static uint32_t threshold(uint32_t length);
    // Entries per CDIC record (a power of two) for entries of these sizes.
    static uint32_t entries_per_record(const std::vector<uint32_t>& entry_sizes);

private:
    // compress() but for running out of memory, which ends it with 242.
    bool compress_passes(RecordDatabase& dictionary, RecordDatabase& huffman, RecordDatabase& text);
    bool fail(int32_t error);
    void message(int32_t code, uint32_t a = 0, uint32_t b = 0);
    bool build_code(std::vector<PhraseTrie::Phrase>& phrases, HuffmanCode& code);
    // Calls put(symbol) for each phrase of the token file, from its start,
    // and end() at each record's end; false when end() fails, a phrase has
    // no symbol or the file cannot be read from its start.
    template <class Put, class End> bool each_token(Win32File& tokens, Put&& put, End&& end) const;
    // The bytes write_text_records would write, or -1.
    int64_t text_record_bytes(Win32File& tokens, const HuffmanCode& code) const;
    // The CDIC records write_dictionary writes, and their bytes, or -1.
    int64_t dictionary_records(const std::vector<PhraseTrie::Phrase>& phrases,
        const HuffmanCode& code, std::vector<std::vector<uint8_t>>& out) const;

    const uint8_t* m_text;
    uint32_t m_length;
    uint32_t m_record_size;
    uint32_t m_node_limit;
    ProgressTask* m_progress = nullptr;
    MessageFn m_messages;
    int32_t m_error = 0;
    PhraseTrie* m_trie = nullptr;
    std::vector<uint32_t> m_node_symbol;
    std::vector<uint32_t> m_record_sizes;
    uint32_t m_passes = 0;
    uint64_t m_total = 0;
    bool m_records_apart = true;
};

} // namespace quil
