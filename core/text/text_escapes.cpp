// Escapes and references of the text utilities: C literals, percent coding,
// XML escapes, numeric and named character references (named ones through the
// installed entity resolver), and hex digits.
#include "core/text/text_utils.h"

#include <atomic>
#include <cstring>
#include <string>

#include "core/text/code_page.h"
#include "core/text/text_chars.h"

namespace quil {

namespace {

// Turns text into and out of C escapes, percent coding, XML entities and character references. The
// string routines split a local copy into characters (t.c) with their byte offsets (t.pos) and
// walk them while a LazyOutput gathers the result. Text that stays the same is carried over as
// byte ranges, and replaced characters are encoded anew in the copy's code page. finish then moves
// either the untouched copy or the built bytes into the output. The entity resolver is one
// process-wide pointer that the reference decoders load when they meet a named reference.
std::atomic<EntityResolver> g_entity_resolver {nullptr};

// Builds the output of an escape operation: nothing is copied until the
// first change, then the unchanged bytes before it are copied once.
class LazyOutput {
public:
    // Only a reference is held, so the source must outlive this object and keep its bytes until
    // finish; callers declare their copy before it.
    explicit LazyOutput(const String& source)
        : m_source(source)
    {
    }
    // The destructor body runs before the members are destroyed, so the bytes are cleared while
    // the buffer still exists.
    ~LazyOutput() { wipe(); }
    // Starts the new text with the source's bytes before byte offset upto.
    void begin(uint32_t upto)
    {
        // Callers may call this ahead of each replacement with that replacement's offset; just the
        // first offset counts.
        if (m_started)
            return;
        m_started = true;
        // Room up front, so that growth leaves few stale copies of a sensitive text.
        m_bytes.reserve(size_t(m_source.byte_length()) * 2 + 16);
        if (upto)
            m_bytes.assign(reinterpret_cast<const char*>(m_source.data()), upto);
    }
    bool started() const { return m_started; }
    // One character in the source's encoding, by the rules of String::append_char.
    void put(uint32_t ch)
    {
        switch (m_source.unit_kind()) {
        case UNIT_UTF16: {
            char16_t u[2];
            // UTF-16 may need two units for one character, as U+1F600 does. Under another 16-bit
            // tag the character is cut to its low 16 bits and takes one unit.
            uint32_t n = m_source.code_page() == CODEPAGE_UTF16 ? utf16_encode(ch, u) : 1;
            if (m_source.code_page() != CODEPAGE_UTF16)
                u[0] = char16_t(ch);
            m_bytes.append(reinterpret_cast<const char*>(u), n * 2);
            break;
        }
        case UNIT_MULTIBYTE:
            if (m_source.code_page() == CODEPAGE_UTF8) {
                uint8_t b[6];
                // Both arguments are evaluated before append runs, so b is already filled when it
                // is read.
                m_bytes.append(reinterpret_cast<const char*>(b), utf8_encode(ch, b));
            } else {
                // A two-byte character carries its lead byte in the high half: 0x8140 is written
                // as 81 40, while 0x41 gives one byte.
                if (ch > 0xFF)
                    m_bytes.push_back(char(ch >> 8));
                m_bytes.push_back(char(ch));
            }
            break;
        default:
            m_bytes.push_back(char(ch));
            break;
        }
    }
    void put_ascii(const char* text)
    {
        // Going through put gives the text the source's unit width, so "\\n" takes four bytes in
        // UTF-16.
        while (*text)
            put(uint8_t(*text++));
    }
    // The source's bytes [from, to), when the output has started.
    void keep(uint32_t from, uint32_t to)
    {
        // Before the start nothing needs copying, because begin will take that whole prefix at
        // once. The offsets count bytes, not characters.
        if (m_started && to > from)
            m_bytes.append(reinterpret_cast<const char*>(m_source.data()) + from, to - from);
    }
    // Moves the result into output (with the source's unit kind and tag,
    // whatever they are); true when it holds no error.
    bool finish(String& source_copy, String& output)
    {
        // Without a change the source string itself is handed on, so source_copy must be the
        // string this object was built from.
        if (!m_started) {
            output.take(source_copy);
            return output.ok();
        }
        String result;
        result.set_raw(
            m_bytes.data(), uint32_t(m_bytes.size()), m_source.unit_kind(), m_source.code_page());
        // The result was built from raw bytes, so the mark has to be carried over by hand.
        result.set_sensitive(m_source.is_sensitive());
        // The state is read while result still holds the text; take then hands it to output.
        bool ok = result.ok();
        output.take(result);
        return ok;
    }

private:
    void wipe()
    {
        // fill_bytes writes through a volatile pointer, so the clearing is not dropped as a dead
        // store just before the memory is freed.
        if (m_source.is_sensitive())
            fill_bytes(m_bytes.data(), 0, uint32_t(m_bytes.size()));
    }
    const String& m_source;
    std::string m_bytes;
    // Not the same as m_bytes being non-empty: a text reduced to nothing is started and empty, and
    // must not fall back to the source.
    bool m_started = false;
};

constexpr bool is_hex(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr uint32_t hex_value(uint32_t c)
{
    // Valid for characters that pass is_hex. The 0x20 bit folds capitals to small letters: 'B' is
    // 0x42, becomes 0x62 and gives 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Digit value as the number parser reads it: no validation.
constexpr int32_t loose_digit(uint32_t c)
{
    // Characters that are no hex digits give values outside 0 to 15: a space gives -16 and 'G'
    // gives 16.
    return c < 'A' ? int32_t(c) - '0' : c < 'a' ? int32_t(c) - 'A' + 10 : int32_t(c) - 'a' + 10;
}

} // namespace

// Null removes the resolver; named references are then kept as written by decode_char_references
// and refused by decode_entity.
void set_entity_resolver(EntityResolver resolver)
{
    g_entity_resolver.store(resolver);
}

// Callers load the pointer once and test that value, so a change on another thread cannot make it
// null between the test and the call.
EntityResolver entity_resolver()
{
    return g_entity_resolver.load();
}

// ---- C escapes -------------------------------------------------------------------

bool escape_c_string(const String& input, String& output, bool encode, bool quoted)
{
    // The text is read from this local string and output is written only in finish, so a false
    // return from the loop leaves output as it was.
    String copy(input);
    Chars t;
    collect_chars(copy, t);
    LazyOutput out(copy);
    uint32_t first = 0, last = t.size();
    if (!encode && quoted) {
        if (t.size() < 2)
            return false;
        // The outer characters are skipped by position. Starting the output at 0 keeps the first
        // one from being copied as part of an unchanged prefix.
        first = 1;
        last = t.size() - 1;
        out.begin(0);
    }
    if (encode && quoted) {
        // The output must start before the first source character, or the quote would not come
        // first.
        out.begin(0);
        out.put('"');
    }
    for (uint32_t i = first; i < last; ++i) {
        uint32_t c = t.c[i];
        if (c == 0) {
            // A zero character ends the text. If nothing has changed so far, begin copies what
            // precedes it, so the characters a, b, 0, c give "ab".
            out.begin(t.pos[i]);
            break;
        }
        if (encode) {
            // Other control characters have no entry here and pass through unchanged.
            const char* esc = c == 9 ? "\\t"
                : c == 10            ? "\\n"
                : c == 13            ? "\\r"
                : c == '"'           ? "\\\""
                : c == '\''          ? "\\'"
                : c == '\\'          ? "\\\\"
                                     : nullptr;
            if (esc) {
                out.begin(t.pos[i]);
                out.put_ascii(esc);
            } else {
                out.keep(t.pos[i], t.pos[i + 1]);
            }
            continue;
        }
        if (c != '\\') {
            out.keep(t.pos[i], t.pos[i + 1]);
            continue;
        }
        // The test uses last, not the size, so a closing quote cannot serve as the escaped
        // character: in the four characters "a\" the backslash is at 2, last is 3, and the text is
        // refused.
        if (i + 1 >= last)
            return false; // a backslash with nothing to escape
        uint32_t e = t.c[++i];
        // Zero can mark an unknown escape because no accepted escape stands for it; \0 and \x are
        // therefore refused.
        uint32_t r = e == '"' || e == '\'' || e == '\\' ? e
            : e == 'n'                                  ? 10
            : e == 'r'                                  ? 13
            : e == 't'                                  ? 9
                                                        : 0;
        if (!r)
            return false;
        // i has moved on to the escape letter, so the unchanged prefix ends at i - 1, where the
        // backslash stands.
        out.begin(t.pos[i - 1]);
        out.put(r);
    }
    if (encode && quoted)
        out.put('"');
    return out.finish(copy, output);
}

// ---- percent coding -----------------------------------------------------------------

bool percent_code_string(const String& input, String& output, bool encode)
{
    String copy(input);
    Chars t;
    collect_chars(copy, t);
    LazyOutput out(copy);
    for (uint32_t i = 0; i < t.size(); ++i) {
        uint32_t c = t.c[i];
        if (encode) {
            // Values above 255 do not fit two hex digits, so they pass unchanged.
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-' || c == '.' || c == '/' || c == '_' || c > 255;
            if (plain) {
                out.keep(t.pos[i], t.pos[i + 1]);
                continue;
            }
            out.begin(t.pos[i]);
            out.put('%');
            // The high digit comes first and letters are capitals: a c of 0xE9 gives "%E9". Since
            // c is at most 255 here, both values are below 16.
            out.put(uint8_t(hex_digit(c >> 4)));
            out.put(uint8_t(hex_digit(c & 15)));
            continue;
        }
        // The encoder writes a space as "%20" and a plus as "%2B", so this rule does not disturb
        // text that it produced.
        if (c == '+') {
            out.begin(t.pos[i]);
            out.put(' ');
        } else if (c == '%') {
            // The start comes before the length test, so a dropped '%' counts as a change too:
            // "a%4" becomes "a4".
            out.begin(t.pos[i]);
            if (t.size() - i < 3)
                continue; // fewer than two characters follow: the '%' is dropped
            // The byte the two digits give (digits are not validated).
            int32_t v = loose_digit(t.c[i + 1]) * 16 + loose_digit(t.c[i + 2]);
            // The mask brings the value back to one byte when the loose digits run out of range:
            // "%GG" gives 16 * 16 + 16 = 272, written as 16.
            out.put(uint32_t(v) & 0xFF);
            i += 2;
        } else {
            out.keep(t.pos[i], t.pos[i + 1]);
        }
    }
    return out.finish(copy, output);
}

// ---- XML ------------------------------------------------------------------------------

bool xml_escape(const String& input, String& output, bool encode)
{
    String copy(input);
    Chars t;
    collect_chars(copy, t);
    LazyOutput out(copy);
    const uint32_t n = t.size();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = t.c[i];
        if (encode) {
            // The apostrophe is not in this list and stays as it is.
            const char* e = c == '&' ? "&amp;"
                : c == '<'           ? "&lt;"
                : c == '>'           ? "&gt;"
                : c == '"'           ? "&quot;"
                                     : nullptr;
            if (e) {
                out.begin(t.pos[i]);
                out.put_ascii(e);
            } else {
                out.keep(t.pos[i], t.pos[i + 1]);
            }
            continue;
        }
        if (c == '<' && equals_ascii(t, i, "<![CDATA[")) {
            // Passed on as it stands up to "]]>", the markers removed, and
            // the character after the section too.
            out.begin(t.pos[i]);
            // The opening marker is nine characters long, so k starts on the first character of
            // the section.
            uint32_t k = i + 9;
            while (k < n && !(t.c[k] == ']' && k + 2 < n && t.c[k + 1] == ']' && t.c[k + 2] == '>'))
                ++k;
            // A section that is not closed runs to the end of the text; only its opening marker is
            // removed.
            if (k >= n) {
                if (i + 9 < n)
                    out.keep(t.pos[i + 9], t.pos[n]);
                break;
            }
            out.keep(t.pos[i + 9], t.pos[k]);
            // k stands on the first ']' of "]]>", so this puts i on the '>'.
            i = k + 2;
            if (i + 1 < n) {
                ++i;
                out.keep(t.pos[i], t.pos[i + 1]);
            }
            continue;
        }
        if (c != '&') {
            out.keep(t.pos[i], t.pos[i + 1]);
            continue;
        }
        uint32_t k = i + 1;
        // Blanks between '&' and the name are skipped, so "& lt;" also gives '<'.
        while (k < n && is_blank_char(t.c[k]))
            ++k;
        // The names include the ';', so "&lt" without it does not match. Letter case is ignored in
        // the comparison.
        static const struct {
            const char* name;
            uint32_t ch;
        } known[] = {{"quot;", '"'}, {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}};
        bool decoded = false;
        for (const auto& e : known) {
            if (equals_nocase_ascii(t, k, e.name)) {
                out.begin(t.pos[i]);
                out.put(e.ch);
                // This puts i on the ';' and the loop steps past it: for "&lt;" at 0, k is 1 and i
                // becomes 1 + 3 - 1 = 3.
                i = k + uint32_t(std::strlen(e.name)) - 1;
                decoded = true;
                break;
            }
        }
        if (decoded)
            continue;
        // Any other reference is kept with the text up to its ';'.
        uint32_t end = i + 1;
        // Numeric references such as "&#65;" come here too, as the four names above are all that
        // is decoded.
        while (end < n && t.c[end] != ';')
            ++end;
        // Without a ';' the rest of the text is kept.
        end = end < n ? end + 1 : n;
        out.keep(t.pos[i], t.pos[end]);
        i = end - 1;
    }
    return out.finish(copy, output);
}

// ---- character references ------------------------------------------------------------------

bool decode_char_references(const String& input, String& output, bool xml_only)
{
    // This path returns before the output's tag is looked at, so no conversion takes place.
    if (xml_only)
        return xml_escape(input, output, false);
    String copy(input);
    // An output that already carries a tag receives the text in that form.
    const int32_t out_tag = output.code_page();
    // The conversion has to come before the split into characters, because t.pos must index the
    // converted bytes.
    if (out_tag != CODEPAGE_UNKNOWN && copy.code_page() != out_tag)
        copy.convert_to(out_tag);
    // Characters lost on the way count like a reference the page cannot hold.
    bool perfect = copy.condition() != COND_LOSSY;
    // Read after the conversion, so that it describes the bytes copy holds now.
    const int32_t tag = copy.code_page();
    const bool unicode = tag == CODEPAGE_UTF16 || tag == CODEPAGE_UTF8;
    Chars t;
    collect_chars(copy, t);
    LazyOutput out(copy);
    const uint32_t n = t.size();
    for (uint32_t i = 0; i < n; ++i) {
        if (t.c[i] != '&') {
            out.keep(t.pos[i], t.pos[i + 1]);
            continue;
        }
        // The name runs to ';'; another '&' or the end first means there is
        // no reference here.
        uint32_t k = i + 1;
        while (k < n && t.c[k] != ';' && t.c[k] != '&')
            ++k;
        if (k >= n || t.c[k] != ';') {
            uint32_t end = i + 1;
            while (end < n && t.c[end] != ';')
                ++end;
            end = end < n ? end + 1 : n;
            out.keep(t.pos[i], t.pos[end]);
            i = end - 1;
            continue;
        }
        // t.c[i + 1 .. k) is the name.
        uint32_t ch = 0;
        bool found = false;
        // An empty name, as in "&;", fits neither branch and is kept as written without making the
        // result false.
        if (k > i + 1 && t.c[i + 1] == '#') {
            uint32_t d = i + 2;
            uint32_t base = 10;
            if (d < k && (t.c[d] == 'x' || t.c[d] == 'X')) {
                base = 16;
                ++d;
            }
            uint32_t digits = 0;
            bool overflow = false;
            for (; d < k; ++d) {
                uint32_t c = t.c[d];
                bool digit = base == 16 ? is_hex(c) : (c >= '0' && c <= '9');
                if (!digit) {
                    perfect = false; // the number ends at the first non-digit
                    break;
                }
                ch = ch * base + hex_value(c);
                overflow |= ch > 0x10FFFF;
                // Pinning the value keeps the next step far below 32 bits (0x110000 * 16 + 15 =
                // 0x110000F), and the flag stays set, so later digits cannot make the number valid
                // again.
                if (overflow)
                    ch = 0x110000;
                ++digits;
            }
            // "&#;", "&#x;" and "&#0;" fail here; the reference is kept in the text and the
            // function returns false.
            found = digits > 0 && !overflow && ch != 0;
            if (!found)
                perfect = false;
        } else if (k > i + 1) {
            // An unknown name, or no resolver, leaves perfect alone; the reference is simply kept.
            if (EntityResolver resolve = entity_resolver()) {
                std::u16string name;
                for (uint32_t j = i + 1; j < k; ++j)
                    name.push_back(char16_t(t.c[j]));
                found = resolve(name.data(), uint32_t(name.size()), ch);
            }
        }
        if (!found) {
            // k stands on a ';' here, so k is below n and t.pos[k + 1] is the offset just after
            // it.
            out.keep(t.pos[i], t.pos[k + 1]);
            i = k;
            continue;
        }
        out.begin(t.pos[i]);
        if (unicode) {
            out.put(ch);
        } else {
            // Characters above 0xFFFF do not fit char16_t and skip the lookup; like a lookup
            // result of 0 they become '?' and make the function return false.
            uint8_t b = ch <= 0xFFFF ? unicode_to_cp1252_strict(char16_t(ch), 0) : 0;
            if (!b) {
                perfect = false;
                b = '?';
            }
            out.put(b);
        }
        i = k;
    }
    // finish runs whatever perfect says, so output receives the text even when the return value
    // reports a loss.
    bool ok = out.finish(copy, output);
    return ok && perfect;
}

// Reads one reference at the very start of bytes. Tell success by length, not by the return value:
// "&#0;" returns 0 with length 4, a failure returns 0 with length 0.
uint32_t decode_entity(const uint8_t* bytes, uint32_t count, uint32_t& length)
{
    length = 0;
    if (!bytes || count == 0 || bytes[0] != '&')
        return 0;
    uint32_t semi = 1;
    // The ';' must be among the first 16 bytes, so semi is at most 15 and the name, at most 14
    // characters, fits the array below.
    const uint32_t limit = count < 16 ? count : 16;
    while (semi < limit && bytes[semi] != ';')
        ++semi;
    if (semi >= limit || semi == 1)
        return 0;
    uint32_t value = 0;
    if (bytes[1] == '#') {
        uint32_t d = 2;
        uint32_t base = 10;
        if (d < semi && (bytes[d] == 'x' || bytes[d] == 'X')) {
            base = 16;
            ++d;
        }
        if (d >= semi)
            return 0;
        for (; d < semi; ++d) {
            uint32_t c = bytes[d];
            bool digit = base == 16 ? is_hex(c) : (c >= '0' && c <= '9');
            // Stricter than decode_char_references: "&#65a;" is refused as a whole instead of
            // ending at the 'a'.
            if (!digit)
                return 0;
            value = value * base + hex_value(c);
            // Testing after each digit also keeps the next multiplication within 32 bits.
            if (value > 0x10FFFF)
                return 0; // no such character
        }
    } else {
        EntityResolver resolve = entity_resolver();
        char16_t name[16];
        for (uint32_t j = 1; j < semi; ++j)
            name[j - 1] = bytes[j];
        if (!resolve || !resolve(name, semi - 1, value))
            return 0;
    }
    // Counts the '&' and the ';' as well: "&#65;" gives 65 and length 5.
    length = semi + 1;
    return value;
}

// ---- hex digits ------------------------------------------------------------------------

char hex_digit(uint32_t value)
{
    if (value < 10)
        return char('0' + value);
    if (value < 16)
        return char('A' + value - 10);
    // Zero marks a value that is no single digit.
    return 0;
}

// On false, out keeps its old value.
bool hex_digit_value(char16_t c, uint8_t& out)
{
    if (c >= u'0' && c <= u'9')
        out = uint8_t(c - u'0');
    else if (c >= u'a' && c <= u'f')
        out = uint8_t(c - u'a' + 10);
    else if (c >= u'A' && c <= u'F')
        out = uint8_t(c - u'A' + 10);
    else
        return false;
    return true;
}

uint8_t hex_pair_value(uint32_t high, uint32_t low)
{
    // A character that is no hex digit counts as 0, so '4' and 'x' give 0x40. The shift binds
    // tighter than the '|'.
    return uint8_t((is_hex(high) ? hex_value(high) : 0) << 4 | (is_hex(low) ? hex_value(low) : 0));
}

} // namespace quil
