// Lead-byte rules of the double-byte pages, the widest character per page,
// and the date text.
#include "core/util/code_page_facts.h"

#include "core/text/code_page.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace quil {

namespace {

// Tells how bytes group into characters on a code page and formats the current local date.
// next_dbcs_char asks is_lead_byte whether one or two bytes form a character; pages other than
// 932, 936 and 950 have no lead bytes here, so each of their bytes stands alone. format_date and
// date_text_length both build the whole text through date_text, which reads the clock afresh on
// each call.
bool is_lead_byte(int32_t code_page, uint8_t b)
{
    switch (code_page) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
        return b >= 0xA1 && b <= 0xFE;
    case 950:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

std::string strftime_text(const char* format, const std::tm& tm)
{
    char buf[256];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string two_digits(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

std::string date_text(const char* picture)
{
    std::tm tm {};
    {
        // std::localtime shares one buffer.
        static std::mutex lock;
        std::lock_guard<std::mutex> hold(lock);
        std::time_t now = std::time(nullptr);
        // Copied while the lock is held, so a later call on another thread cannot change the
        // fields used below.
        tm = *std::localtime(&now);
    }
    if (!picture)
        return strftime_text("%x", tm);
    std::string out;
    for (const char* p = picture; *p;) {
        char c = *p;
        if (c == '\'') {
            ++p;
            // Quoted text is copied without its quotes; a missing closing quote takes the rest of
            // the picture.
            while (*p && *p != '\'')
                out += *p++;
            if (*p)
                ++p;
            continue;
        }
        // The run of equal letters picks the form: with tm_mday 5 and tm_mon 2, d.MM gives 5.03.
        // Runs longer than four act like four, and yyy already gives the full year.
        size_t run = 1;
        while (p[run] == c)
            ++run;
        if (c == 'd') {
            out += run == 1 ? std::to_string(tm.tm_mday)
                : run == 2  ? two_digits(tm.tm_mday)
                            : strftime_text(run == 3 ? "%a" : "%A", tm);
        } else if (c == 'M') {
            out += run == 1 ? std::to_string(tm.tm_mon + 1)
                : run == 2  ? two_digits(tm.tm_mon + 1)
                            : strftime_text(run == 3 ? "%b" : "%B", tm);
        } else if (c == 'y') {
            int year = tm.tm_year + 1900;
            out += run == 1 ? std::to_string(year % 100)
                : run == 2  ? two_digits(year % 100)
                            : std::to_string(year);
        } else {
            out.append(run, c);
        }
        p += run;
    }
    return out;
}

} // namespace

uint32_t max_bytes_per_char(int32_t code_page)
{
    switch (code_page) {
    case 932:
    case 936:
    case 950:
        return 2;
    case 65001:
        return 4;
    default:
        return 1;
    }
}

bool next_dbcs_char(int32_t code_page, const uint8_t* bytes, uint32_t length, uint32_t& char_length,
    uint32_t& character)
{
    if (length == 0)
        return false;
    if (!is_lead_byte(code_page, bytes[0])) {
        char_length = 1;
        character = bytes[0];
        return true;
    }
    if (length < 2)
        return false;
    char_length = 2;
    character = uint32_t(bytes[0]) << 8 | bytes[1];
    return true;
}

char16_t own_charset_to_unicode(uint8_t byte)
{
    return own_8bit_to_unicode(byte);
}

uint32_t format_date(char* buffer, uint32_t size, const char* picture)
{
    std::string text = date_text(picture);
    // Nothing is written unless the text and its terminator both fit.
    if (!buffer || size < text.size() + 1)
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return uint32_t(text.size() + 1);
}

uint32_t date_text_length(const char* picture)
{
    // The date can change between this call and format_date, so the result of format_date still
    // needs checking.
    return uint32_t(date_text(picture).size() + 1);
}

} // namespace quil
