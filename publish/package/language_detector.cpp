// Language detection: CJK by code page or character ranges, the Western
// languages by counting stop words in the text outside tags.
#include "publish/package/language_detector.h"

#include <string>
#include <vector>

#include "core/chars/char_props.h"
#include "core/chars/word_scan.h"
#include "core/files/win32_file.h"
#include "core/text/text_boundary.h"
#include "markup/markup_document.h"

namespace quil {

namespace {

// Guesses a text's language in two stages. detect_file_language reads the start of a file, tags
// the text by its byte order mark and asks detect_cjk_language first. Only when that answers
// LANGUAGE_NONE is the text parsed as markup, and its text nodes go one after another to a single
// StopWordCounter, whose counts add up until one language decides or the text ends. STOP_WORDS
// feeds both the counter's map and the filter in front of it, and both are searched with the
// lower-case Windows-1252 keys that word_key makes.
struct StopWords {
    uint16_t language;
    std::vector<const char*> words; // Windows-1252
};

// Words are compared byte for byte with word_key's result, so an entry has to be lower case, in
// Windows-1252 and no longer than LONGEST_STOP_WORD, or it would never be counted. Language
// identifiers here stay below 256 because they index the counters.
const StopWords STOP_WORDS[] = {
    {LANGUAGE_ENGLISH,
        {"it", "of", "to", "by", "at", "up", "and", "since", "when", "which", "what", "who", "whom",
            "then", "than", "they", "their", "our", "day", "today"}},
    {LANGUAGE_FRENCH,
        {"le", "les", "\xE9t\xE9", "\xE0", "qui", "avoir", "\xEAtre", "sont", "ont", "apr\xE8s",
            "avant", "depuis", "quand", "quant", "quelle", "quels", "quelles", "ils", "eux", "nous",
            "vous", "le"}},
    {LANGUAGE_GERMAN,
        {"ich", "euch", "wird", "w\xFCrde", "herr", "frau", "ihr", "zu", "nach", "aus", "ist",
            "kann", "k\xF6nnen", "sein", "haben", "sie", "wir", "wer", "wo"}},
    {LANGUAGE_SPANISH,
        {"el", "y", "u", "\xEDndice", "haber", "porque", "tener", "al", "a\xFAn", "ya", "pues",
            "pero", "ir", "qui\xE9n", "quien", "qui\xE9nes", "quienes", "c\xF3mo", "donde",
            "d\xF3nde"}},
    {LANGUAGE_ITALIAN,
        {"nei", "suoi", "gli", "vi", "nel", "chi", "miei", "dove", "egli", "molto", "ogni",
            "pi\xFA", "appena", "giorno"}},
};

// The longest stop word, in characters: longer words are not looked up.
constexpr size_t LONGEST_STOP_WORD = 7;
// A counter that passes this decides.
constexpr uint32_t DECISIVE_COUNT = 25;

// Lower case in Windows-1252.
uint8_t lower_1252(uint8_t c)
{
    // 0xD7 is the multiplication sign, not a letter; adding 32 would turn it into the division
    // sign. An accented capital such as 0xC9 becomes 0xE9.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return uint8_t(c + 32);
    // These capitals lie outside the Latin-1 letter block: three have their small letter 16 places
    // on (0x8A gives 0x9A), and 0x9F has its own at 0xFF.
    switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
        return uint8_t(c + 16);
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

// The word as lower-case Windows-1252 bytes; false when it has a character
// that page cannot hold.
bool word_key(std::u16string_view word, std::string& key)
{
    key.clear();
    bool plain = true;
    for (char16_t c : word)
        plain = plain && c < 0x80;
    // ASCII has the same values in Windows-1252, so such words skip the conversion.
    if (plain) {
        for (char16_t c : word)
            key.push_back(char(lower_1252(uint8_t(c))));
        return true;
    }
    String text = string_of(word);
    if (!text.convert_to(CODEPAGE_WINDOWS_1252))
        return false;
    const uint8_t* bytes = text.range_data();
    for (uint32_t i = 0; i < text.range_byte_length(); ++i)
        key.push_back(char(lower_1252(bytes[i])));
    return true;
}

// A bit per hash of a key: most words are no stop word, and this tells
// them apart before the map is searched.
class KeyFilter {
public:
    void add(const char* key, size_t length) { m_bits[hash(key, length) >> 6] |= bit(key, length); }
    bool may_hold(const char* key, size_t length) const
    {
        // A clear bit proves the key was never added. A set bit may come from another key with the
        // same hash, so the map still has to confirm it.
        return m_bits[hash(key, length) >> 6] & bit(key, length);
    }

private:
    static uint32_t hash(const char* key, size_t length)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ uint8_t(key[i])) * 16777619u;
        // The mask works only while BITS is a power of two. Of the 12 bits left, the upper six
        // choose the array element and the lower six the bit in it: hash 200 is bit 8 of element
        // 3.
        return h & (BITS - 1);
    }
    static uint64_t bit(const char* key, size_t length) { return 1ull << (hash(key, length) & 63); }
    static constexpr uint32_t BITS = 4096;
    uint64_t m_bits[BITS / 64] = {};
};

// Counts are kept between calls of count, so one counter serves one text.
class StopWordCounter {
public:
    StopWordCounter()
    {
        // Map and filter must hold the same words: one missing from the filter would be turned
        // away before the map is searched.
        LanguageDetector::fill_stop_words(m_words);
        for (const StopWords& group : STOP_WORDS)
            for (const char* word : group.words)
                m_filter.add(word, std::char_traits<char>::length(word));
    }

    // Counts the words of a run of text; true once a counter decides.
    bool count(const String& run)
    {
        String text(run);
        text.to_utf16();
        text.set_cursor(NO_POSITION, 2);
        std::string key;
        for (;;) {
            scan_word_chars(text, false);
            if (text.range_empty())
                return false;
            uint32_t start = text.range_start(), end = text.range_end();
            // The range is in bytes and the text in UTF-16, hence the halving: bytes 6 to 12 are
            // the three units from index 3.
            std::u16string_view word(text.wide_data() + start / 2, (end - start) / 2);
            if (word.size() <= LONGEST_STOP_WORD && word_key(word, key)
                && m_filter.may_hold(key.data(), key.size())) {
                int32_t node = m_words.find(key.data(), uint32_t(key.size()));
                if (node >= 0) {
                    // The mask keeps the index inside the 256 counters.
                    uint32_t language = m_words.value_at(node) & 0xFF;
                    // The 26th hit decides. The caller stops then, so no other counter is above 25
                    // and verdict returns this language.
                    if (++m_counts[language] > DECISIVE_COUNT)
                        return true;
                }
            }
            if (end >= text.byte_length())
                return false;
            text.set_cursor(end, 2);
            text.status().clear();
        }
    }

    // The largest counter; among equal ones the highest identifier.
    uint16_t verdict() const
    {
        uint16_t best = 0;
        // With no hit at all, every counter ties at 0 and the last identifier, 255, wins, which is
        // LANGUAGE_UNDETERMINED. If English (9) and Italian (16) both have 3, Italian is returned.
        for (uint16_t id = 0; id < 256; ++id)
            if (m_counts[id] >= m_counts[best])
                best = id;
        return best;
    }

private:
    ByteStringMap m_words;
    KeyFilter m_filter;
    uint32_t m_counts[256] = {};
};

} // namespace

void LanguageDetector::fill_stop_words(ByteStringMap& map)
{
    for (const StopWords& group : STOP_WORDS)
        for (const char* word : group.words)
            (void)map.insert_value(
                word, uint32_t(std::char_traits<char>::length(word)), group.language);
}

uint16_t LanguageDetector::detect_cjk_language(String& text)
{
    switch (text.code_page()) {
    case 932:
    case 50220:
    case 51932:
        return LANGUAGE_JAPANESE;
    case 936:
    case 52936:
        return LANGUAGE_CHINESE_PRC;
    case 949:
        return LANGUAGE_KOREAN;
    case 950:
        return LANGUAGE_CHINESE;
    // Unicode text can be in any language, so only here are the characters themselves examined.
    case CODEPAGE_UTF8:
    case CODEPAGE_UTF16:
        break;
    default:
        return LANGUAGE_NONE;
    }
    uint32_t radicals = 0, japanese = 0, bopomofo = 0, ideographs = 0, korean = 0;
    text.set_cursor(NO_POSITION, 1);
    text.status().clear();
    for (;;) {
        uint32_t c = text.next();
        if (text.condition() == COND_END_OF_TEXT)
            break;
        if ((c >= 0x2F80 && c <= 0x2FDF) || (c >= 0xA000 && c <= 0xA4CF)) {
            if (++radicals > DECISIVE_COUNT)
                return LANGUAGE_CHINESE;
        } else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3190 && c <= 0x319F)) {
            if (++japanese > DECISIVE_COUNT)
                return LANGUAGE_JAPANESE;
        } else if ((c >= 0x31A0 && c <= 0x31BF) || (c >= 0x3100 && c <= 0x312F)) {
            if (++bopomofo > DECISIVE_COUNT)
                return LANGUAGE_CHINESE_TAIWAN;
        } else if (!(c >= 0x3130 && c <= 0x318F) && !(c >= 0xAC00 && c <= 0xD7AF)) {
            // The size check comes before the cast, which would cut 0x24E00 down to 0x4E00.
            // Ideographs never decide inside the loop, because Japanese text uses them too: 500
            // ideographs with 26 kana give Japanese, with 25 kana Chinese.
            if (c <= 0xFFFF && is_east_asian_char(char16_t(c)))
                ++ideographs;
        } else if (++korean > DECISIVE_COUNT) {
            return LANGUAGE_KOREAN;
        }
    }
    return ideographs > DECISIVE_COUNT ? LANGUAGE_CHINESE : LANGUAGE_NONE;
}

uint16_t LanguageDetector::detect_file_language(const String& path)
{
    Win32File file;
    if (!file.open(path, OPEN_READ_SHARED, 0))
        return LANGUAGE_NONE;
    uint32_t size = file.file_size();
    if (size > LANGUAGE_SAMPLE_BYTES)
        size = LANGUAGE_SAMPLE_BYTES;
    // The two extra bytes keep the buffer non-empty even for an empty file, which ends as
    // LANGUAGE_UNDETERMINED, not as the LANGUAGE_NONE of a file that cannot be opened.
    std::vector<uint8_t> bytes(size + 2, 0);
    uint32_t got = size ? file.read(bytes.data(), size) : 0;
    file.close();
    String text;
    if (got >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // An odd last byte is half a UTF-16 unit and is dropped.
        text.set_raw(bytes.data(), got & ~1u, UNIT_UTF16, CODEPAGE_UTF16);
    } else if (got >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        // Big-endian units are swapped in place, mark included, so FE FF 00 41 becomes FF FE 41 00
        // and is then handled as little-endian.
        for (uint32_t i = 0; i + 1 < got; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
        text.set_raw(bytes.data(), got & ~1u, UNIT_UTF16, CODEPAGE_UTF16);
    } else if (got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        text.set_raw(bytes.data(), got, UNIT_MULTIBYTE, CODEPAGE_UTF8);
    } else {
        // An 8-bit text of a page not known yet: its words are read as
        // Windows-1252, as they are looked up.
        text.set_raw(bytes.data(), got, UNIT_BYTE, CODEPAGE_WINDOWS_1252);
    }
    text.select_all();
    uint16_t cjk = detect_cjk_language(text);
    if (cjk != LANGUAGE_NONE)
        return cjk;

    // Only runs of text count: words inside tags are skipped.
    StopWordCounter counter;
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_INCREMENTAL);
    // detect_cjk_language may have moved the cursor to the end of the text, so it is reset before
    // parsing.
    text.set_cursor(NO_POSITION, 1);
    text.select_all();
    text.status().clear();
    // The parser works in steps, and the guard bounds their number by the text's length, so the
    // loop ends even if parse never reports that it is done.
    for (uint32_t guard = 0; guard <= text.byte_length() + 2; ++guard) {
        uint32_t before = doc.node_count();
        bool done = doc.parse(text);
        bool decided = false;
        // Only nodes added by this step are visited, so no run is counted twice. Those of the last
        // step are still counted before the loop ends.
        for (uint32_t i = before; i < doc.node_count() && !decided; ++i) {
            const MarkupNode& n = doc.node_unchecked(i);
            if (n.kind == NODE_TEXT)
                decided = counter.count(doc.value_of(n));
        }
        if (done || decided)
            break;
    }
    return counter.verdict();
}

} // namespace quil
