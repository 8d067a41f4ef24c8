// Date and time pictures over a small table of locales. The pictures and
// names are those the system's regional settings use for each locale.
#include "core/time/locale_format.h"
#include "core/time/time_text.h"

#include <cstdlib>
#include <cstring>

namespace quil {

using namespace time_detail;

namespace {

// Turns broken-down date and time fields into text by walking picture strings such as dd.MM.yyyy,
// with names and default pictures taken from a table of four locales. The date functions first
// check the fields that index the name arrays; the text is then built in a UTF-16 string by
// date_picture or time_picture and assigned to the output at the end. find_locale maps a locale
// name to a table entry, and user_locale picks one from the environment. Fields are printed as
// given, with no time-zone conversion.
const char16_t* const EN_DAYS[7]
    = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const char16_t* const EN_MONTHS[12] = {u"January", u"February", u"March", u"April", u"May", u"June",
    u"July", u"August", u"September", u"October", u"November", u"December"};
const char16_t* const DE_DAYS[7]
    = {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"};
const char16_t* const DE_DAY_ABBREVS[7] = {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"};
const char16_t* const DE_MONTHS[12] = {u"Januar", u"Februar", u"M\u00e4rz", u"April", u"Mai",
    u"Juni", u"Juli", u"August", u"September", u"Oktober", u"November", u"Dezember"};
const char16_t* const DE_MONTH_ABBREVS[12] = {u"Jan", u"Feb", u"M\u00e4r", u"Apr", u"Mai", u"Jun",
    u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
const char16_t* const FR_DAYS[7]
    = {u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi"};
const char16_t* const FR_DAY_ABBREVS[7]
    = {u"dim.", u"lun.", u"mar.", u"mer.", u"jeu.", u"ven.", u"sam."};
const char16_t* const FR_MONTHS[12] = {u"janvier", u"f\u00e9vrier", u"mars", u"avril", u"mai",
    u"juin", u"juillet", u"ao\u00fbt", u"septembre", u"octobre", u"novembre", u"d\u00e9cembre"};
const char16_t* const FR_MONTH_ABBREVS[12] = {u"janv.", u"f\u00e9vr.", u"mars", u"avr.", u"mai",
    u"juin", u"juil.", u"ao\u00fbt", u"sept.", u"oct.", u"nov.", u"d\u00e9c."};

// The first entry is the fallback of user_locale, so en_US must stay first. Names are five
// characters, the length find_locale compares. Empty AM and PM marks make t and tt write nothing.
const LocaleInfo LOCALES[] = {
    {"en_US", u"dddd, MMMM d, yyyy", u"M/d/yyyy", u"h:mm:ss tt", EN_DAYS, DAY_ABBREVIATIONS,
        EN_MONTHS, MONTH_ABBREVIATIONS, u"AM", u"PM"},
    {"en_GB", u"dd MMMM yyyy", u"dd/MM/yyyy", u"HH:mm:ss", EN_DAYS, DAY_ABBREVIATIONS, EN_MONTHS,
        MONTH_ABBREVIATIONS, u"AM", u"PM"},
    {"de_DE", u"dddd, d. MMMM yyyy", u"dd.MM.yyyy", u"HH:mm:ss", DE_DAYS, DE_DAY_ABBREVS, DE_MONTHS,
        DE_MONTH_ABBREVS, u"", u""},
    {"fr_FR", u"dddd d MMMM yyyy", u"dd/MM/yyyy", u"HH:mm:ss", FR_DAYS, FR_DAY_ABBREVS, FR_MONTHS,
        FR_MONTH_ABBREVS, u"", u""},
};

// Length of the run of c starting at p.
size_t run(const char16_t* p, char16_t c)
{
    size_t n = 0;
    while (p[n] == c)
        ++n;
    return n;
}

// A quoted literal ('' is a quote); returns the characters consumed.
size_t literal(const char16_t* p, std::u16string& out)
{
    // p is at the opening quote. For 'o''clock' the output is o'clock and the result 10, both
    // outer quotes included; without a closing quote the rest of the picture is taken.
    size_t i = 1;
    while (p[i]) {
        if (p[i] == u'\'') {
            if (p[i + 1] == u'\'') {
                out.push_back(u'\'');
                i += 2;
                continue;
            }
            return i + 1;
        }
        out.push_back(p[i++]);
    }
    return i;
}

void date_picture(
    std::u16string& out, const char16_t* p, const DateFields& f, const LocaleInfo& loc)
{
    // Each case sets n to at least 1, so the loop moves on. The caller must have checked month and
    // weekday with fields_ok, since both index name arrays here.
    while (*p) {
        size_t n;
        switch (*p) {
        case u'd':
            // One or two letters print the day of the month, the count being its width; three give
            // the short weekday name, four or more the full one.
            n = run(p, u'd');
            if (n == 1 || n == 2)
                append_number(out, f.day, int(n));
            else
                out += n == 3 ? loc.day_abbrevs[f.weekday] : loc.day_names[f.weekday];
            break;
        case u'M':
            n = run(p, u'M');
            if (n == 1 || n == 2)
                append_number(out, f.month + 1, int(n));
            else
                out += n == 3 ? loc.month_abbrevs[f.month] : loc.month_names[f.month];
            break;
        case u'y':
            n = run(p, u'y');
            // The % operator keeps the sign, so 100 is added for negative years: -1 gives 99, and
            // 2005 gives 5, or 05 with yy.
            if (n <= 2)
                append_number(out, ((f.year % 100) + 100) % 100, int(n));
            else
                append_number(out, f.year, 4);
            break;
        case u'g':
            n = run(p, u'g');
            append_ascii(out, f.year > 0 ? "A.D." : "B.C.");
            break;
        case u'\'':
            n = literal(p, out);
            break;
        default:
            out.push_back(*p);
            n = 1;
        }
        p += n;
    }
}

void time_picture(
    std::u16string& out, const char16_t* p, const DateFields& f, const LocaleInfo& loc)
{
    while (*p) {
        size_t n;
        switch (*p) {
        case u'h': {
            n = run(p, u'h');
            // Midnight and noon both leave 0 and print as 12; 13 prints as 1.
            int h = f.hours % 12;
            append_number(out, h == 0 ? 12 : h, n >= 2 ? 2 : 1);
            break;
        }
        case u'H':
            n = run(p, u'H');
            append_number(out, f.hours, n >= 2 ? 2 : 1);
            break;
        case u'm':
            n = run(p, u'm');
            append_number(out, f.minutes, n >= 2 ? 2 : 1);
            break;
        case u's':
            n = run(p, u's');
            append_number(out, f.seconds, n >= 2 ? 2 : 1);
            break;
        case u't': {
            n = run(p, u't');
            const char16_t* mark = f.hours < 12 ? loc.am : loc.pm;
            if (n == 1) {
                // Without this test an empty mark would put its terminator into the text.
                if (*mark)
                    out.push_back(*mark);
            } else {
                out += mark;
            }
            break;
        }
        case u'\'':
            n = literal(p, out);
            break;
        default:
            out.push_back(*p);
            n = 1;
        }
        p += n;
    }
}

bool fields_ok(const DateFields& f)
{
    return f.month >= 0 && f.month < 12 && f.weekday >= 0 && f.weekday < 7;
}

} // namespace

const LocaleInfo* find_locale(const char* name)
{
    if (!name)
        return nullptr;
    // Zero-filled with room for five characters and a terminator, so a short name such as C stays
    // terminated and matches no entry.
    char key[6] = {};
    for (int i = 0; i < 5 && name[i]; ++i)
        key[i] = name[i] == '-' ? '_' : name[i];
    // A longer name must continue with . or @, as in de_DE.UTF-8. The chain stops at the first
    // null character, so nothing past the end of a short name is read.
    if (name[0] && name[1] && name[2] && name[3] && name[4] && name[5] && name[5] != '.'
        && name[5] != '@')
        return nullptr;
    for (const LocaleInfo& l : LOCALES)
        if (std::strcmp(l.name, key) == 0)
            return &l;
    return nullptr;
}

const LocaleInfo& user_locale()
{
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is set and not empty decides, even if its locale is unknown:
        // LC_ALL=C with LANG=de_DE gives en_US.
        if (v && *v)
            return find_locale(v) ? *find_locale(v) : LOCALES[0];
    }
    return LOCALES[0];
}

bool format_date_picture(
    String& out, const char16_t* picture, const DateFields& f, const LocaleInfo& locale)
{
    if (!fields_ok(f))
        return false;
    std::u16string s;
    date_picture(s, picture && *picture ? picture : locale.short_date, f, locale);
    return assign_text(out, s);
}

bool format_time_picture(
    String& out, const char16_t* picture, const DateFields& f, const LocaleInfo& locale)
{
    std::u16string s;
    // No fields_ok here, as time pictures look up no names by index.
    time_picture(s, picture && *picture ? picture : locale.time, f, locale);
    return assign_text(out, s);
}

bool format_locale_date_time(String& out, bool utc, bool date, bool time, const DateFields& f)
{
    if (!fields_ok(f))
        return false;
    const LocaleInfo& loc = user_locale();
    std::u16string s;
    if (date)
        date_picture(s, loc.long_date, f, loc);
    if (time) {
        std::u16string t;
        time_picture(t, loc.time, f, loc);
        // The space goes between two non-empty parts, so a text with the time alone doesn't start
        // with one.
        if (!s.empty() && !t.empty())
            s.push_back(u' ');
        s += t;
    }
    if (utc)
        append_ascii(s, " UTC");
    return assign_text(out, s);
}

} // namespace quil
