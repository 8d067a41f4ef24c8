// iconv behind the code-page converter: a table from Windows code page
// numbers to iconv names, and chunked conversions that replace what a page
// cannot hold, the way the Windows conversion functions do with their
// default flags.
#include "platform/text/code_page_converter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

namespace quil::platform {

namespace {

struct PageName {
    int code_page;
    const char* name;
};

// Sorted by number. Names are those glibc's iconv knows.
// clang-format off
constexpr PageName PAGE_NAMES[] = {
    {37, "IBM037"},         {437, "IBM437"},          {500, "IBM500"},
    {708, "ASMO-708"},      {737, "CP737"},           {775, "IBM775"},
    {850, "IBM850"},        {852, "IBM852"},          {855, "IBM855"},
    {857, "IBM857"},        {858, "IBM858"},          {860, "IBM860"},
    {861, "IBM861"},        {862, "IBM862"},          {863, "IBM863"},
    {864, "IBM864"},        {865, "IBM865"},          {866, "IBM866"},
    {869, "IBM869"},        {870, "IBM870"},          {874, "WINDOWS-874"},
    {875, "IBM875"},        {932, "WINDOWS-31J"},     {936, "GBK"},
    {949, "UHC"},           {950, "BIG5"},            {1026, "IBM1026"},
    {1047, "IBM1047"},      {1140, "IBM1140"},        {1141, "IBM1141"},
    {1142, "IBM1142"},      {1143, "IBM1143"},        {1144, "IBM1144"},
    {1145, "IBM1145"},      {1146, "IBM1146"},        {1147, "IBM1147"},
    {1148, "IBM1148"},      {1149, "IBM1149"},        {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},     {1250, "WINDOWS-1250"},   {1251, "WINDOWS-1251"},
    {1252, "WINDOWS-1252"}, {1253, "WINDOWS-1253"},   {1254, "WINDOWS-1254"},
    {1255, "WINDOWS-1255"}, {1256, "WINDOWS-1256"},   {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"}, {1361, "JOHAB"},          {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},
    {12000, "UTF-32LE"},    {12001, "UTF-32BE"},      {20127, "ASCII"},
    {20866, "KOI8-R"},      {20932, "EUC-JP"},        {20936, "GB2312"},
    {21866, "KOI8-U"},      {28591, "ISO-8859-1"},    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},   {28605, "ISO-8859-15"},
    {38598, "ISO-8859-8"},  {50220, "ISO-2022-JP"},   {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},   {50227, "ISO-2022-CN"},
    {51932, "EUC-JP"},      {51936, "EUC-CN"},        {51949, "EUC-KR"},
    {52936, "GB2312"},      {54936, "GB18030"},       {65000, "UTF-7"},
    {65001, "UTF-8"},
};
// clang-format on

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* NATIVE_UTF16 = "UTF-16LE";
#else
// The byte order is spelled out because plain "UTF-16" makes iconv write a byte order mark. It
// also lets char16_t buffers go to iconv as they are.
constexpr const char* NATIVE_UTF16 = "UTF-16BE";
#endif

// Binary search, so an entry added out of order can make pages unfindable. lower_bound stops at
// the first number not below the wanted one: 1000 lands on 1026, which the equality test turns
// into null.
const char* lookup_name(int code_page)
{
    auto it = std::lower_bound(std::begin(PAGE_NAMES), std::end(PAGE_NAMES), code_page,
        [](const PageName& p, int cp) { return p.code_page < cp; });
    if (it == std::end(PAGE_NAMES) || it->code_page != code_page)
        return nullptr;
    return it->name;
}

// One open descriptor per direction and thread, reused while the page stays
// the same (opening one costs far more than a short conversion).
class Converter {
public:
    ~Converter() { close(); }
    // The descriptor stays owned by this object. Callers must not close it, and it is valid only
    // until the next get with other names. A failed open leaves the names empty, so the next call
    // tries again.
    iconv_t get(const char* to, const char* from)
    {
        if (m_cd != iconv_t(-1) && m_to == to && m_from == from) {
            // Puts the descriptor back into its initial shift state, which an earlier conversion
            // may have left changed.
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            return m_cd;
        }
        close();
        m_cd = iconv_open(to, from);
        if (m_cd != iconv_t(-1)) {
            m_to = to;
            m_from = from;
        }
        return m_cd;
    }

private:
    void close()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
        m_cd = iconv_t(-1);
        m_to.clear();
        m_from.clear();
    }
    iconv_t m_cd = iconv_t(-1);
    std::string m_to;
    std::string m_from;
};

// A descriptor carries conversion state, so threads cannot share one. With two objects,
// alternating decoding and encoding does not reopen a descriptor each time.
thread_local Converter t_decoder;
thread_local Converter t_encoder;

// Collects converted output in a fixed chunk and copies it to the caller's
// buffer while it has room; counts everything.
class Sink {
public:
    // A null buffer gets capacity 0, so the same run then only measures the output.
    Sink(uint8_t* out, size_t capacity)
        : m_out(out)
        , m_capacity(out ? capacity : 0)
    {
    }
    // iconv writes straight into the free part of the chunk; produced() must then be told how
    // much, before chunk() or room() is used again.
    char* chunk() { return m_chunk + m_used; }
    size_t room() const { return sizeof(m_chunk) - m_used; }
    void produced(size_t n) { m_used += n; }
    // n must not exceed the chunk size, since a flush can free no more than that. Callers here
    // pass at most 8 bytes.
    void put(const void* bytes, size_t n)
    {
        if (room() < n)
            flush();
        std::memcpy(chunk(), bytes, n);
        produced(n);
    }
    void flush()
    {
        // Also keeps the subtraction from wrapping once the total has passed the capacity. With
        // capacity 5000, the first full chunk copies 4096 bytes, the second 904 and later ones
        // none, while the total goes on growing.
        if (m_total < m_capacity) {
            size_t n = std::min(m_used, m_capacity - m_total);
            std::memcpy(m_out + m_total, m_chunk, n);
        }
        m_total += m_used;
        m_used = 0;
    }
    size_t total()
    {
        flush();
        return m_total;
    }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_total = 0;
    size_t m_used = 0;
    alignas(8) char m_chunk[4096];
};

// Runs one conversion to its end. On a character the target lacks (or a
// malformed input) `replace` writes the replacement and returns how many
// input bytes to skip.
template <typename Replace>
bool run(iconv_t cd, const uint8_t* input, size_t count, Sink& sink, size_t unit, Replace replace)
{
    char* in = const_cast<char*>(reinterpret_cast<const char*>(input));
    size_t left = count;
    while (left > 0) {
        char* out = sink.chunk();
        size_t room = sink.room();
        size_t r = iconv(cd, &in, &left, &out, &room);
        // Recorded before the error is looked at: iconv may have converted much before it stopped,
        // and a replacement has to land behind that output.
        sink.produced(size_t(out - sink.chunk()));
        if (r != size_t(-1))
            break;
        // Only the chunk is full. in and left already stand behind the converted input, so the
        // loop resumes there.
        if (errno == E2BIG) {
            sink.flush();
            continue;
        }
        // EILSEQ is input that is malformed or has no counterpart, EINVAL a sequence cut off by
        // the end of the input. Other errors end the conversion.
        if (errno != EILSEQ && errno != EINVAL)
            return false;
        // The skip is at least one unit, so the loop always advances, and at most what is left, so
        // left cannot wrap.
        size_t skip = std::min(left, std::max(unit, replace(in, left, errno == EINVAL)));
        in += skip;
        left -= skip;
    }
    // Shift sequences of stateful pages end the output.
    for (;;) {
        char* out = sink.chunk();
        size_t room = sink.room();
        size_t r = iconv(cd, nullptr, nullptr, &out, &room);
        sink.produced(size_t(out - sink.chunk()));
        if (r != size_t(-1) || errno != E2BIG)
            break;
        sink.flush();
    }
    return true;
}

} // namespace

int ansi_code_page()
{
    const char* env = std::getenv("QUIL_ANSI_CODEPAGE");
    if (env && *env) {
        char* end = nullptr;
        long v = std::strtol(env, &end, 10);
        // The whole text must be a number, so "1252x" is refused, and the range is checked before
        // the cast to int. The table lacks 0 to 3, so these special numbers cannot be chosen here
        // and the caller's own look-up of the result succeeds.
        if (end && *end == 0 && v > 0 && v < 65536 && v != 65002 && lookup_name(int(v)))
            return int(v);
    }
    return 1252;
}

const char* iconv_name_for_code_page(int code_page)
{
    switch (code_page) {
    case 0:
    case 3: // the thread's ANSI page
        return lookup_name(ansi_code_page());
    case 1: // OEM page
        return "IBM437";
    case 2: // Macintosh page
        return "MACINTOSH";
    default:
        return lookup_name(code_page);
    }
}

bool code_page_supported(int code_page)
{
    // A name in the table does not prove that the installed iconv has the page, so it is opened.
    // The descriptor stays in t_decoder, where a following multibyte_to_utf16 for the same page
    // reuses it.
    const char* name = iconv_name_for_code_page(code_page);
    if (!name)
        return false;
    return t_decoder.get(NATIVE_UTF16, name) != iconv_t(-1);
}

bool multibyte_to_utf16(int code_page, const uint8_t* input, size_t count, char16_t* output,
    size_t out_units, size_t& units_needed)
{
    units_needed = 0;
    const char* name = iconv_name_for_code_page(code_page);
    if (!name)
        return false;
    iconv_t cd = t_decoder.get(NATIVE_UTF16, name);
    if (cd == iconv_t(-1))
        return false;
    // Sink counts bytes, hence the factor 2 here and the division by 2 for the result.
    Sink sink(reinterpret_cast<uint8_t*>(output), out_units * 2);
    // Each rejected byte gives one U+FFFD, and decoding tries again at the very next byte.
    bool ok = run(cd, input, count, sink, 1, [&](const char*, size_t, bool) {
        const char16_t fffd = 0xFFFD;
        sink.put(&fffd, 2);
        return size_t(1);
    });
    units_needed = sink.total() / 2;
    // A null or too small output also returns false, but units_needed then holds the full count,
    // so a caller can measure first and convert in a second call. No terminator is written or
    // counted.
    return ok && output && out_units >= units_needed;
}

bool utf16_to_multibyte(int code_page, const char16_t* input, size_t units, uint8_t* output,
    size_t out_bytes, size_t& bytes_needed, bool* used_default)
{
    bytes_needed = 0;
    if (used_default)
        *used_default = false;
    const char* name = iconv_name_for_code_page(code_page);
    if (!name)
        return false;
    iconv_t cd = t_encoder.get(name, NATIVE_UTF16);
    if (cd == iconv_t(-1))
        return false;
    // The default character in the target page's own bytes, found when first
    // needed.
    uint8_t question[8];
    size_t question_len = 0;
    bool question_known = false;
    auto find_question = [&] {
        // Set before the attempt, so a page without a usable result is not tried again for each
        // character; question_len then stays 0 and nothing is written in place of the character.
        question_known = true;
        // A descriptor of its own, because cd is in the middle of a conversion and its state must
        // not change. The length varies by page: one byte in 1252, four in UTF-32LE.
        iconv_t qd = iconv_open(name, NATIVE_UTF16);
        if (qd == iconv_t(-1))
            return;
        char16_t q = u'?';
        char* in = reinterpret_cast<char*>(&q);
        size_t left = 2;
        char* out = reinterpret_cast<char*>(question);
        size_t room = sizeof(question);
        if (iconv(qd, &in, &left, &out, &room) != size_t(-1))
            question_len = sizeof(question) - room;
        iconv_close(qd);
    };
    Sink sink(output, out_bytes);
    bool ok = run(cd, reinterpret_cast<const uint8_t*>(input), units * 2, sink, 2,
        [&](const char* at, size_t left, bool cut) {
            if (used_default)
                *used_default = true;
            if (!question_known)
                find_question();
            if (question_len)
                sink.put(question, question_len);
            char16_t u;
            // Two bytes are always there: the input is units * 2 bytes long and is consumed in
            // steps of 2 or 4. memcpy reads them without assuming alignment.
            std::memcpy(&u, at, 2);
            bool pair = !cut && left >= 4 && u >= 0xD800 && u < 0xDC00;
            return size_t(pair ? 4 : 2);
        });
    // total() flushes the last chunk, so it has to run before the size is compared, and before the
    // caller reads the output.
    bytes_needed = sink.total();
    return ok && output && out_bytes >= bytes_needed;
}

} // namespace quil::platform
