// Huffman/dictionary compression: the driver and the record writers.
#include "publish/compiler/huff_cdic_compressor.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/win32_file.h"
#include "core/thread/progress_task.h"
#include "platform/sys/thread_sys.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace quil {

namespace {

constexpr uint32_t TOKEN_BYTES = 4;
constexpr uint32_t TOKEN_CHUNK = 16384;
constexpr uint32_t TRIM_PERCENT = 20;
constexpr uint32_t SUBSTRING_RATIO = 4;
// The builder's record-insert condition, cleared between passes.
constexpr int32_t ERROR_RECORD_NOT_INSERTED = 184;

bool append_record(RecordDatabase& db, const uint8_t* bytes, uint32_t size)
{
    if (db.record_count() >= 0xFFFF)
        return false;
    PdbRecord* view = db.insert_record(uint16_t(db.record_count()), size);
    if (!view)
        return false;
    if (size > 0)
        view->write(0, bytes, size);
    db.release_record(view, true);
    return true;
}

bool clear_records(RecordDatabase& db)
{
    while (db.record_count() > 0)
        if (!db.delete_record(uint16_t(db.record_count() - 1)))
            return false;
    return true;
}

using RecordSet = std::vector<std::vector<uint8_t>>;

// The database's records become these.
bool replace_records(RecordDatabase& db, const RecordSet& records)
{
    if (!clear_records(db))
        return false;
    for (const std::vector<uint8_t>& r : records)
        if (!append_record(db, r.data(), uint32_t(r.size())))
            return false;
    return true;
}

// The HUFF record of a code whose tables are built.
std::vector<uint8_t> huffman_record(const HuffmanCode& code)
{
    std::vector<uint8_t> r(HUFF_RECORD_BYTES, 0);
    std::memcpy(r.data(), "HUFF", 4);
    write_u32_be(&r[4], 24);
    write_u32_be(&r[8], 24);
    write_u32_be(&r[12], 1048);
    write_u32_be(&r[16], 1304);
    write_u32_be(&r[20], 2328);
    const uint32_t* codes = code.code_table();
    const uint32_t* lengths = code.length_table();
    for (uint32_t e = 0; e < HuffmanCode::CODE_TABLE_ENTRIES; ++e) {
        write_u32_be(&r[24 + 4 * e], codes[e]);
        write_u32_le(&r[1304 + 4 * e], codes[e]);
    }
    for (uint32_t i = 0; i < 2 * HuffmanCode::LENGTHS; ++i) {
        write_u32_be(&r[1048 + 4 * i], lengths[i]);
        write_u32_le(&r[2328 + 4 * i], lengths[i]);
    }
    return r;
}

// The records of the best pass on their way into the part databases, on a
// thread of their own while the next pass trims and parses. The writing
// reads the pass's own token file, its CDIC records, the code and the
// nodes' symbols; only the next phrase list and code change the last two,
// and they come after wait().
class RecordWriting {
public:
    explicit RecordWriting(bool apart)
        : m_apart(apart)
    {
    }
    ~RecordWriting() { (void)wait(); }
    RecordWriting(const RecordWriting&) = delete;
    RecordWriting& operator=(const RecordWriting&) = delete;

    void start(HuffCdicCompressor& compressor, std::unique_ptr<Win32File> tokens,
        const HuffmanCode& code, RecordSet dictionary_records, RecordDatabase& dictionary,
        RecordDatabase& huffman, RecordDatabase& text)
    {
        (void)wait();
        m_compressor = &compressor;
        m_tokens = std::move(tokens);
        m_code = &code;
        m_records = std::move(dictionary_records);
        m_dictionary = &dictionary;
        m_huffman = &huffman;
        m_text = &text;
        if (m_apart)
            m_thread = platform::thread_create(run, this, "records", false, nullptr);
        if (!m_thread)
            run(this);
    }
    // Waits for the records last started; false when one could not be stored.
    bool wait()
    {
        if (m_thread) {
            platform::wait_one(m_thread, platform::INFINITE_WAIT);
            platform::close_handle(m_thread);
            m_thread = nullptr;
        }
        const bool ok = m_ok;
        m_ok = true;
        return ok;
    }

private:
    static uint32_t run(void* p)
    {
        RecordWriting& w = *static_cast<RecordWriting*>(p);
        try {
            w.m_ok = w.m_compressor->write_text_records(*w.m_tokens, *w.m_code, *w.m_text) >= 0
                && replace_records(*w.m_dictionary, w.m_records)
                && w.m_compressor->write_huffman_table(*w.m_code, *w.m_huffman) >= 0;
        } catch (const std::bad_alloc&) {
            w.m_ok = false;
        }
        // Closing the token file deletes it, which takes a while for a long text.
        w.m_tokens.reset();
        w.m_records = {};
        return 0;
    }

    bool m_apart;
    platform::SysHandle m_thread = nullptr;
    bool m_ok = true;
    HuffCdicCompressor* m_compressor = nullptr;
    std::unique_ptr<Win32File> m_tokens;
    const HuffmanCode* m_code = nullptr;
    RecordSet m_records;
    RecordDatabase* m_dictionary = nullptr;
    RecordDatabase* m_huffman = nullptr;
    RecordDatabase* m_text = nullptr;
};

// Runs first on a thread of its own, when apart and one can be made, and
// second on this one; returns once both are done. Neither may change what
// the other reads.
template <class First, class Second> void run_beside(bool apart, First& first, Second& second)
{
    struct Job {
        First* first;
        static uint32_t run(void* p)
        {
            (*static_cast<Job*>(p)->first)();
            return 0;
        }
    } job {&first};
    // Waits for the thread however second() ends.
    struct Joined {
        platform::SysHandle thread;
        ~Joined()
        {
            if (thread) {
                platform::wait_one(thread, platform::INFINITE_WAIT);
                platform::close_handle(thread);
            }
        }
    } joined {
        apart ? platform::thread_create(Job::run, &job, "dictionary", false, nullptr) : nullptr};
    if (!joined.thread)
        first();
    second();
}

struct MarkedPhrase {
    int32_t mark;
    uint32_t index;
};

// A stable sort by mark, a byte of the mark at a time from the lowest; a
// byte that all marks share takes no pass.
void sort_by_mark(std::vector<MarkedPhrase>& items)
{
    std::vector<MarkedPhrase> room(items.size());
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // Marks offset by 2^31 sort as unsigned numbers.
        auto digit = [shift](const MarkedPhrase& p) {
            return ((uint32_t(p.mark) ^ 0x80000000u) >> shift) & 0xFF;
        };
        size_t start[257] = {};
        for (const MarkedPhrase& p : items)
            ++start[digit(p) + 1];
        if (std::find(std::begin(start), std::end(start), items.size()) != std::end(start))
            continue;
        for (uint32_t d = 1; d < 257; ++d)
            start[d] += start[d - 1];
        for (const MarkedPhrase& p : items)
            room[start[digit(p)]++] = p;
        items.swap(room);
    }
}

// The token file of a writing parse: a phrase is its node plus one, a zero
// ends a text record, four bytes little-endian each.
class TokenWriter : public PhraseSink {
public:
    TokenWriter(Win32File& file, uint32_t record_size, std::vector<uint32_t>& sizes)
        : m_file(file)
        , m_record_size(record_size)
        , m_sizes(sizes)
    {
        m_sizes.clear();
    }
    bool take(uint32_t node, uint32_t length) override
    {
        if (m_current > 0 && uint64_t(m_current) + length > m_record_size) {
            if (!put(0))
                return false;
            m_sizes.push_back(m_current);
            m_current = 0;
        }
        m_current += length;
        return put(node + 1);
    }
    bool finish()
    {
        if (m_current > 0)
            m_sizes.push_back(m_current);
        m_current = 0;
        return flush();
    }

private:
    bool put(uint32_t token)
    {
        uint8_t* at = m_buffer + m_used;
        write_u32_le(at, token);
        m_used += TOKEN_BYTES;
        return m_used < sizeof(m_buffer) || flush();
    }
    bool flush()
    {
        bool ok = m_used == 0 || m_file.write(m_buffer, m_used) == m_used;
        m_used = 0;
        return ok;
    }
    Win32File& m_file;
    uint32_t m_record_size;
    std::vector<uint32_t>& m_sizes;
    uint32_t m_current = 0;
    uint8_t m_buffer[TOKEN_CHUNK * TOKEN_BYTES];
    uint32_t m_used = 0;
};

} // namespace

HuffCdicCompressor::HuffCdicCompressor(const uint8_t* text, uint32_t length, uint32_t record_size)
    : m_text(text)
    , m_length(length)
    , m_record_size(std::max<uint32_t>(record_size, 2))
    // About what a text of this size needs. A node takes 32 bytes once the
    // trie is built and about 66 while it is renumbered: at most 1.1 GB.
    , m_node_limit(uint32_t(std::clamp<uint64_t>(uint64_t(length) * 2, 1u << 20, 1u << 24)))
{
}

HuffCdicCompressor::~HuffCdicCompressor() = default;

uint32_t HuffCdicCompressor::threshold(uint32_t length)
{
    uint32_t k = length / 1024;
    if (k <= 2048)
        return (90 * k + 20480) / 1024;
    return uint32_t((uint64_t(k) + 36864) * 100 / 19456);
}

uint32_t HuffCdicCompressor::entries_per_record(const std::vector<uint32_t>& entry_sizes)
{
    uint64_t window = CDIC_HEADER_BYTES;
    size_t start = 0;
    size_t smallest = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < entry_sizes.size(); ++i) {
        if (window + entry_sizes[i] >= CDIC_RECORD_LIMIT) {
            smallest = std::min(smallest, i - start);
            while (start < i && window + entry_sizes[i] >= CDIC_RECORD_LIMIT)
                window -= entry_sizes[start++];
        }
        window += entry_sizes[i];
    }
    smallest = std::min(smallest, entry_sizes.size() - start);
    uint32_t per = 1;
    while (uint64_t(per) * 2 <= smallest)
        per *= 2;
    return per;
}

bool HuffCdicCompressor::fail(int32_t error)
{
    m_error = error;
    return true;
}

void HuffCdicCompressor::message(int32_t code, uint32_t a, uint32_t b)
{
    if (!m_messages)
        return;
    HuffMessage m;
    m.code = code;
    m.values[0] = a;
    m.values[1] = b;
    m_messages(m);
}

bool HuffCdicCompressor::build_code(std::vector<PhraseTrie::Phrase>& phrases, HuffmanCode& code)
{
    const PhraseTrie& trie = *m_trie;
    // The phrases in ascending order of their marks, equal marks in list
    // order: a radix sort of the marks read once, not a comparison sort
    // that reads nodes all over the trie at every step.
    std::vector<MarkedPhrase> order(phrases.size());
    for (uint32_t i = 0; i < phrases.size(); ++i)
        order[i] = {trie.node(phrases[i].node).mark, i};
    sort_by_mark(order);
    std::vector<PhraseTrie::Phrase> sorted(phrases.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        sorted[i] = phrases[order[i].index];
    phrases.swap(sorted);
    code.clear();
    for (uint32_t i = 0; i < phrases.size(); ++i) {
        int32_t mark = order[i].mark;
        if (mark > 0)
            code.add_symbol(uint32_t(mark), i, phrases[i].tokens != PhraseTrie::NONE);
    }
    code.build();
    m_node_symbol.assign(trie.node_count(), PhraseTrie::NONE);
    const std::vector<HuffmanSymbol>& symbols = code.symbols();
    for (uint32_t s = 0; s < symbols.size(); ++s)
        m_node_symbol[phrases[symbols[s].phrase].node] = s;
    return !symbols.empty();
}

template <class Put, class End>
bool HuffCdicCompressor::each_token(Win32File& tokens, Put&& put, End&& end) const
{
    if (tokens.seek(0, 0) != 0)
        return false;
    std::vector<uint8_t> chunk(size_t(TOKEN_CHUNK) * TOKEN_BYTES);
    for (;;) {
        uint32_t n = tokens.read(chunk.data(), uint32_t(chunk.size()));
        if (n == 0)
            break;
        for (uint32_t at = 0; at + TOKEN_BYTES <= n; at += TOKEN_BYTES) {
            uint32_t token = read_le32(&chunk[at]);
            if (token == 0) {
                if (!end())
                    return false;
                continue;
            }
            uint32_t node = token - 1;
            uint32_t s = node < m_node_symbol.size() ? m_node_symbol[node] : PhraseTrie::NONE;
            if (s == PhraseTrie::NONE)
                return false;
            put(s);
        }
    }
    return end();
}

int64_t HuffCdicCompressor::text_record_bytes(Win32File& tokens, const HuffmanCode& code) const
{
    const std::vector<HuffmanSymbol>& symbols = code.symbols();
    uint64_t bits = 0;
    int64_t bytes = 0;
    bool ok = each_token(
        tokens, [&](uint32_t s) { bits += symbols[s].length; },
        [&]() {
            // A record is its codes padded to a whole byte.
            bytes += int64_t((bits + 7) / 8);
            bits = 0;
            return true;
        });
    return ok ? bytes : -1;
}

int64_t HuffCdicCompressor::write_text_records(
    Win32File& tokens, const HuffmanCode& code, RecordDatabase& text)
{
    if (!clear_records(text))
        return -1;
    const std::vector<HuffmanSymbol>& symbols = code.symbols();
    std::vector<uint8_t> record;
    record.reserve(size_t(4) * m_record_size);
    BitWriter bits(record);
    int64_t written = 0;
    bool ok = each_token(
        tokens, [&](uint32_t s) { bits.put(symbols[s].code, symbols[s].length); },
        [&]() {
            bits.flush();
            if (record.empty())
                return true;
            if (!append_record(text, record.data(), uint32_t(record.size())))
                return false;
            written += int64_t(record.size());
            record.clear();
            return true;
        });
    return ok ? written : -1;
}

int64_t HuffCdicCompressor::write_dictionary(
    const std::vector<PhraseTrie::Phrase>& phrases, const HuffmanCode& code, RecordDatabase& db)
{
    if (!clear_records(db))
        return -1;
    RecordSet records;
    int64_t written = dictionary_records(phrases, code, records);
    return written >= 0 && replace_records(db, records) ? written : -1;
}

int64_t HuffCdicCompressor::dictionary_records(const std::vector<PhraseTrie::Phrase>& phrases,
    const HuffmanCode& code, std::vector<std::vector<uint8_t>>& out) const
{
    out.clear();
    const std::vector<HuffmanSymbol>& symbols = code.symbols();
    const uint32_t m = uint32_t(symbols.size());
    const std::vector<uint32_t>& pool = m_trie->token_pool();
    // Round 1: every entry's data, in dictionary order (the symbol list
    // reversed: the most used phrase is entry 0), one after the other.
    std::vector<uint8_t> data;
    std::vector<size_t> ends(m);
    std::vector<uint16_t> words(m);
    std::vector<uint32_t> sizes(m);
    BitWriter bits(data);
    for (uint32_t i = 0; i < m; ++i) {
        const PhraseTrie::Phrase& p = phrases[symbols[m - 1 - i].phrase];
        uint32_t n;
        bool raw = p.tokens == PhraseTrie::NONE;
        if (!raw) {
            for (uint32_t t = 0; t < p.token_count; ++t) {
                uint32_t node = pool[p.tokens + t];
                uint32_t s = m_node_symbol[node];
                if (s == PhraseTrie::NONE)
                    return -1;
                bits.put(symbols[s].code, symbols[s].length);
            }
            n = bits.flush();
        } else {
            data.insert(data.end(), m_text + p.start, m_text + p.start + p.length);
            n = p.length;
        }
        if (n > 0x7FFF)
            return -1;
        ends[i] = data.size();
        words[i] = uint16_t(n | (raw ? 0x8000 : 0));
        sizes[i] = 4 + n + (n & 1);
    }
    const uint32_t per = entries_per_record(sizes);
    uint32_t k = 0;
    while ((1u << k) < per)
        ++k;
    int64_t written = 0;
    for (uint32_t first = 0; first < m; first += per) {
        uint32_t last = std::min(m, first + per);
        std::vector<uint8_t>& record = out.emplace_back();
        record.reserve(CDIC_RECORD_LIMIT);
        record.assign(CDIC_HEADER_BYTES + 2 * size_t(per), 0);
        std::memcpy(record.data(), "CDIC", 4);
        write_u32_be(&record[4], CDIC_HEADER_BYTES);
        write_u32_be(&record[8], m);
        write_u32_be(&record[12], k);
        for (uint32_t i = first; i < last; ++i) {
            size_t at = record.size();
            write_u16_be(&record[CDIC_HEADER_BYTES + 2 * size_t(i - first)],
                uint16_t(at - CDIC_HEADER_BYTES));
            record.push_back(uint8_t(words[i] >> 8));
            record.push_back(uint8_t(words[i]));
            record.insert(record.end(), data.begin() + ptrdiff_t(i ? ends[i - 1] : 0),
                data.begin() + ptrdiff_t(ends[i]));
            if (record.size() & 1)
                record.push_back(0);
        }
        if (last - first == per && last < m)
            while (record.size() % 4 != 0)
                record.push_back(0);
        written += int64_t(record.size());
    }
    return written;
}

int64_t HuffCdicCompressor::write_huffman_table(const HuffmanCode& code, RecordDatabase& db)
{
    if (!clear_records(db))
        return -1;
    const std::vector<uint8_t> r = huffman_record(code);
    PdbRecord* view = db.insert_record(0, HUFF_RECORD_BYTES);
    if (!view)
        return -1;
    view->write(0, r.data(), HUFF_RECORD_BYTES);
    db.release_record(view, true);
    return HUFF_RECORD_BYTES;
}

bool HuffCdicCompressor::write_records(const std::vector<PhraseTrie::Phrase>& phrases,
    HuffmanCode& code, Win32File* tokens, uint64_t& total, uint32_t& dictionary_bytes,
    RecordDatabase& dictionary, RecordDatabase& huffman, RecordDatabase& text)
{
    code.build_tables();
    int64_t t = tokens ? write_text_records(*tokens, code, text) : 0;
    int64_t d = write_dictionary(phrases, code, dictionary);
    int64_t h = write_huffman_table(code, huffman);
    if (t < 0 || d < 0 || h < 0)
        return false;
    total = uint64_t(t + d + h);
    dictionary_bytes = uint32_t(d + h);
    return true;
}

bool HuffCdicCompressor::compress(
    RecordDatabase& dictionary, RecordDatabase& huffman, RecordDatabase& text)
{
    try {
        return compress_passes(dictionary, huffman, text);
    } catch (const std::bad_alloc&) {
        // Room that ran out anywhere in the passes ends the compression; the
        // trie and the threads of the pass are gone by now.
        return fail(
            m_progress && m_progress->is_cancelled() ? HUFF_ERROR_CANCELLED : HUFF_ERROR_FAILED);
    }
}

bool HuffCdicCompressor::compress_passes(
    RecordDatabase& dictionary, RecordDatabase& huffman, RecordDatabase& text)
{
    m_error = 0;
    m_record_sizes.clear();
    m_passes = 0;
    m_total = 0;
    PhraseTrie trie(m_text, m_length, m_node_limit);
    m_trie = &trie;
    struct Reset {
        PhraseTrie*& trie;
        ~Reset() { trie = nullptr; }
    } reset {m_trie};
    trie.set_progress(m_progress);
    trie.set_messages([this](int32_t code, uint32_t value) { message(code, value); });
    auto stopped = [&]() { return trie.cancelled() ? fail(HUFF_ERROR_CANCELLED) : true; };
    auto parse_failed
        = [&]() { return fail(trie.cancelled() ? HUFF_ERROR_CANCELLED : HUFF_ERROR_FAILED); };

    if (!trie.build(m_record_size))
        return stopped();
    trie.order_siblings();
    trie.eliminate_substrings(SUBSTRING_RATIO);
    trie.eliminate_covered();
    message(HUFF_MESSAGE_PASS, 1);
    if (!trie.select(threshold(m_length)))
        return trie.out_of_memory() ? fail(HUFF_ERROR_FAILED) : stopped();
    trie.clear_short_marks();
    message(HUFF_MESSAGE_PASS, 2);
    std::vector<PhraseTrie::Phrase> phrases;
    if (!trie.parse(nullptr) || !trie.phrase_list(false, phrases))
        return parse_failed();
    HuffmanCode code;
    build_code(phrases, code);
    if (code.longest() > HuffmanCode::LENGTHS)
        return fail(HUFF_ERROR_CODE_TOO_LONG);
    if (code.longest() < 8) {
        message(HUFF_MESSAGE_FALLBACK);
        return true;
    }
    trie.trim(TRIM_PERCENT);

    // Each writing pass starts from the uses of the one before; the records
    // of the smallest pass are kept. A pass's size is worked out before its
    // records are written, so only a pass smaller than the best writes them,
    // over the best's, while the next pass runs.
    uint64_t best = std::numeric_limits<uint64_t>::max();
    RecordWriting writing(m_records_apart);
    for (uint32_t pass = 3;; ++pass) {
        if (m_error == ERROR_RECORD_NOT_INSERTED)
            m_error = 0;
        auto tokens = std::make_unique<Win32File>();
        if (!tokens->open_temporary())
            return fail(HUFF_ERROR_FAILED);
        message(HUFF_MESSAGE_PASS, pass);
        std::vector<uint32_t> sizes;
        TokenWriter writer(*tokens, m_record_size, sizes);
        const bool parsed = trie.parse(&writer) && writer.finish();
        // A record of the best pass that could not be stored ends the
        // compression first: that pass came before this one.
        if (!writing.wait())
            return fail(HUFF_ERROR_FAILED);
        if (!parsed || !trie.phrase_list(true, phrases))
            return parse_failed();
        build_code(phrases, code);
        if (code.longest() > HuffmanCode::LENGTHS)
            return fail(HUFF_ERROR_CODE_TOO_LONG);
        if (code.longest() < 8) {
            message(HUFF_MESSAGE_FALLBACK);
            (void)clear_records(text);
            (void)clear_records(dictionary);
            (void)clear_records(huffman);
            return true;
        }
        code.build_tables();
        RecordSet dictionary_set;
        int64_t t = -1;
        int64_t d = -1;
        auto dictionary_part = [&]() {
            try {
                d = dictionary_records(phrases, code, dictionary_set);
            } catch (const std::bad_alloc&) {
                d = -1;
            }
        };
        auto text_part = [&]() { t = text_record_bytes(*tokens, code); };
        run_beside(m_records_apart, dictionary_part, text_part);
        if (t < 0 || d < 0)
            return fail(HUFF_ERROR_FAILED);
        const uint64_t total = uint64_t(t + d) + HUFF_RECORD_BYTES;
        const uint32_t dictionary_bytes = uint32_t(d) + HUFF_RECORD_BYTES;
        ++m_passes;
        message(HUFF_MESSAGE_RATIO,
            m_length ? uint32_t(std::min<uint64_t>(total * 10000 / m_length, 0xFFFFFFFFu)) : 0);
        message(HUFF_MESSAGE_DICTIONARY, dictionary_bytes, uint32_t(code.symbols().size()));
        // A pass that did worse than the one before ends the compression
        // with that one's records, written already.
        if (total >= best)
            return false;
        best = total;
        m_total = total;
        m_record_sizes = std::move(sizes);
        writing.start(
            *this, std::move(tokens), code, std::move(dictionary_set), dictionary, huffman, text);
        trie.trim(TRIM_PERCENT);
    }
}

} // namespace quil
