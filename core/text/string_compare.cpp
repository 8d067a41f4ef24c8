// Comparing and searching texts: ordered comparison with or without case,
// prefixes, common prefixes, find, counting and replacing.
#include "core/text/string.h"

#include "core/text/code_page.h"
#include "core/text/string_internal.h"

#include <algorithm>
#include <cstring>

namespace quil {

using namespace string_detail;

namespace {

// Compares [a_start, a_end) of a with [b_start, b_end) of b as String::compare does.
int compare_spans(const String& a, uint32_t a_start, uint32_t a_end, const String& b,
    uint32_t b_start, uint32_t b_end, bool prefix, bool exact_case)
{
    bool a_empty = a_start >= a_end;
    bool b_empty = b_start >= b_end;
    // Settles empty spans before any data is read: two empty ones are equal, and an empty b is a
    // prefix of whatever a holds.
    if (a_empty)
        return b_empty ? 0 : -1;
    if (b_empty)
        return prefix ? 0 : 1;

    // Same fixed-width kind: compare units directly.
    if (a.unit_kind() == b.unit_kind()
        && (a.unit_kind() == UNIT_BYTE
            || (a.unit_kind() == UNIT_UTF16 && (a_start | a_end | b_start | b_end) % 2 == 0))) {
        // Offsets and lengths are in bytes, while the loop below counts units. UTF-16 spans with
        // an odd offset do not get here and take the walker at the end instead.
        uint32_t unit = a.unit_kind() == UNIT_UTF16 ? 2 : 1;
        uint32_t na = (a_end - a_start) / unit;
        uint32_t nb = (b_end - b_start) / unit;
        uint32_t n = std::min(na, nb);
        const uint8_t* pa = a.data() + a_start;
        const uint8_t* pb = b.data() + b_start;
        uint32_t i = 0;
        if (exact_case) {
            // Skip the identical bytes in blocks first.
            const uint32_t block = 64 / unit;
            // A block is 64 bytes, which is 64 byte units or 32 UTF-16 units. memcmp is used for
            // equality only: its order by bytes would differ from the order by unit value on
            // little-endian machines, so the loop below decides on the differing unit.
            while (i + block <= n && std::memcmp(pa + i * unit, pb + i * unit, 64) == 0)
                i += block;
        }
        for (; i < n; ++i) {
            uint32_t ca, cb;
            if (unit == 1) {
                ca = pa[i];
                cb = pb[i];
            } else {
                char16_t ua, ub;
                std::memcpy(&ua, pa + 2 * i, 2);
                std::memcpy(&ub, pb + 2 * i, 2);
                ca = ua;
                cb = ub;
            }
            // Identical units need no folding, and units that differ only in case fold to the same
            // value and also let the loop go on.
            if (ca == cb)
                continue;
            ca = fold(ca, exact_case);
            cb = fold(cb, exact_case);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        if (na == nb)
            return 0;
        // One span ran out with no difference found. For "ab" against "abc" the result is -1, or 1
        // in prefix mode since a cannot start with b. For "abc" against "ab" it is 1, or 0 in
        // prefix mode.
        bool a_ended = na < nb;
        if (prefix)
            return a_ended ? 1 : 0;
        return a_ended ? -1 : 1;
    }

    // Two UTF-8 texts: characters made of identical bytes are equal, so the
    // walk starts at the last character boundary inside the identical bytes.
    if (a.unit_kind() == UNIT_MULTIBYTE && b.unit_kind() == UNIT_MULTIBYTE
        && a.code_page() == CODEPAGE_UTF8 && b.code_page() == CODEPAGE_UTF8) {
        const uint8_t* pa = a.data() + a_start;
        const uint8_t* pb = b.data() + b_start;
        uint32_t n = std::min(a_end - a_start, b_end - b_start);
        uint32_t same = 0;
        while (same + 64 <= n && std::memcmp(pa + same, pb + same, 64) == 0)
            same += 64;
        while (same < n && pa[same] == pb[same])
            ++same;
        // Steps over whole characters that lie inside the identical bytes. For C3 A9 against C3 A8
        // one byte matches, but the sequence needs two, so the boundary stays at 0 and the walkers
        // decode both characters from their lead byte.
        uint32_t boundary = 0;
        while (boundary < same) {
            uint32_t w = std::min<uint32_t>(utf8_sequence_length(pa[boundary]), 8);
            if (boundary + w > same)
                break;
            boundary += w;
        }
        a_start += boundary;
        b_start += boundary;
        // The boundary used up at least one span, so the answer depends on length alone, by the
        // same rules as for fixed-width units.
        if (a_start >= a_end || b_start >= b_end) {
            if (a_start >= a_end && b_start >= b_end)
                return 0;
            if (prefix)
                return a_start >= a_end ? 1 : 0;
            return a_start >= a_end ? -1 : 1;
        }
    }

    // Remaining pairs, such as texts of different unit kinds, are decoded one character at a time
    // on both sides, so their byte lengths need not agree.
    RangeWalker wa(a, a_start, a_end);
    RangeWalker wb(b, b_start, b_end);
    for (;;) {
        if (wa.done && wb.done)
            return 0;
        if (wa.done || wb.done) {
            if (prefix)
                return wa.done ? 1 : 0;
            return wa.done ? -1 : 1;
        }
        uint32_t ca = fold(wa.ch, exact_case) & 0xFFFF;
        uint32_t cb = fold(wb.ch, exact_case) & 0xFFFF;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        wa.advance();
        wb.advance();
    }
}

} // namespace

// Compares the selected ranges of both texts, not their whole contents. In prefix mode a result of
// 0 means this range starts with the other's.
int String::compare(const String& other, bool prefix, bool exact_case) const
{
    if (this == &other)
        return 0;
    return compare_spans(*this, m_range_start, clip_end(*this), other, other.m_range_start,
        clip_end(other), prefix, exact_case);
}

// A negative byte_count means the text is zero-terminated. An unknown tag is read as UTF-16, and a
// null text is compared as an empty one.
int String::compare_text(
    const void* text, int32_t byte_count, int32_t tag, bool prefix, bool exact_case) const
{
    if (tag == CODEPAGE_UNKNOWN)
        tag = CODEPAGE_UTF16;
    uint32_t n = 0;
    if (byte_count >= 0) {
        n = uint32_t(byte_count);
    } else if (text && tag == CODEPAGE_UTF16) {
        // utf16_units counts units, while assign takes bytes.
        n = utf16_units(static_cast<const char16_t*>(text)) * 2;
    } else if (text) {
        n = uint32_t(std::min<size_t>(std::strlen(static_cast<const char*>(text)), MAX_BUFFER));
    }
    String other;
    other.assign(text, text ? n : 0, tag);
    return compare(other, prefix, exact_case);
}

bool String::equals_text_nocase(const char16_t* text) const
{
    return compare_text(text, -1, CODEPAGE_UTF16, false, false) == 0;
}

bool String::starts_with_text_nocase(const char16_t* text) const
{
    return compare_text(text, -1, CODEPAGE_UTF16, true, false) == 0;
}

// Counts characters, not bytes, so the result is no byte offset in multi-byte texts, and the two
// ranges may be in different encodings.
uint32_t String::common_prefix_length(const String& other, bool exact_case) const
{
    RangeWalker a(*this, m_range_start, clip_end(*this));
    RangeWalker b(other, other.m_range_start, clip_end(other));
    uint32_t n = 0;
    for (; !a.done && !b.done; a.advance(), b.advance(), ++n)
        if ((fold(a.ch, exact_case) & 0xFFFF) != (fold(b.ch, exact_case) & 0xFFFF))
            break;
    return n;
}

namespace {

// Leftmost match of needle in haystack (units of one width), ASCII-folded
// unless exact; the fast path of String::find for single-byte and UTF-16
// texts. Horspool's shifts come from a table keyed by the low byte of the
// folded unit (shared keys take the smaller, safe shift), so every alignment
// that could match is still checked, left to right.
template <typename Unit>
const Unit* search_units(
    const Unit* hay, size_t hay_n, const Unit* needle, size_t needle_n, bool exact_case)
{
    // Turning away an empty needle also keeps needle_n - 1 below from wrapping.
    if (needle_n == 0 || needle_n > hay_n)
        return nullptr;
    auto f = [exact_case](uint32_t u) { return exact_case ? u : ascii_lower(u); };
    const size_t last = needle_n - 1;
    const uint32_t last_unit = f(needle[last]);
    size_t shift[256];
    for (size_t& v : shift)
        v = needle_n;
    // Later positions overwrite earlier ones, leaving the smallest shift for each key. The last
    // unit is left out, so no shift is zero and the search always advances. For "abcab" the table
    // holds a = 1, b = 3, c = 2 and 5 for other keys.
    for (size_t i = 0; i < last; ++i)
        shift[f(needle[i]) & 0xFF] = last - i;
    for (size_t at = 0; at + needle_n <= hay_n;) {
        uint32_t c = f(hay[at + last]);
        // The last unit is tested first, then the rest from the front. A needle of one unit has
        // last == 0 and matches at once.
        if (c == last_unit) {
            size_t k = 0;
            while (k < last && f(hay[at + k]) == f(needle[k]))
                ++k;
            if (k == last)
                return hay + at;
        }
        // The shift depends on the unit under the needle's last place, wherever the mismatch was.
        // Looking for "abcab" in "abcxabcab", 'a' moves from 0 to 1, then 'b' moves on to 4, where
        // it matches.
        at += shift[c & 0xFF];
    }
    return nullptr;
}

} // namespace

// Searches from the cursor, or from the start without one, and reports the match as the selected
// range. The cursor itself stays put, so a caller looking for the next match must move it first. A
// miss leaves an empty range at the cursor and sets COND_END_OF_TEXT; an error in either text
// returns false with the range untouched.
bool String::find(const String& pattern, bool exact_case)
{
    if (!ok() || !pattern.ok())
        return false;
    uint32_t p_start = pattern.m_range_start;
    uint32_t p_end = clip_end(pattern);
    uint32_t from = m_cursor == NO_POSITION ? 0 : m_cursor;
    auto not_found = [&] {
        uint32_t at = m_cursor == NO_POSITION ? 0 : m_cursor;
        m_range_start = at;
        m_range_end = at;
        set_condition(COND_END_OF_TEXT);
        return false;
    };
    // An empty pattern matches nothing (a match of no characters would never advance a search
    // loop).
    if (p_start >= p_end || from >= m_length)
        return not_found();

    if (m_unit_kind == pattern.m_unit_kind && m_unit_kind == UNIT_BYTE) {
        auto hit = search_units(m_buffer + from, m_length - from, pattern.m_buffer + p_start,
            p_end - p_start, exact_case);
        if (!hit)
            return not_found();
        m_range_start = uint32_t(hit - m_buffer);
        m_range_end = m_range_start + (p_end - p_start);
        if (m_range_end >= m_length)
            clear_condition();
        return true;
    }
    if (m_unit_kind == pattern.m_unit_kind && m_unit_kind == UNIT_UTF16
        && (from | p_start | p_end) % 2 == 0) {
        // Units are read in place; the buffers come from malloc and every
        // offset here is even, so they are suitably aligned.
        auto hay = reinterpret_cast<const char16_t*>(m_buffer + from);
        auto needle = reinterpret_cast<const char16_t*>(pattern.m_buffer + p_start);
        // Halving drops an odd trailing byte, so no unit is read past the end. The end test
        // further down allows for that same byte by asking whether a whole unit still follows.
        size_t hay_n = (m_length - from) / 2;
        auto hit = search_units(hay, hay_n, needle, (p_end - p_start) / 2, exact_case);
        if (!hit)
            return not_found();
        m_range_start = uint32_t(reinterpret_cast<const uint8_t*>(hit) - m_buffer);
        m_range_end = m_range_start + (p_end - p_start);
        if (m_range_end + 2 > m_length)
            clear_condition();
        return true;
    }

    // General walk, character by character, with its own status so that a
    // condition left over from an earlier scan does not end it early.
    ErrorState walk;
    uint32_t pos = m_cursor;
    uint8_t width = m_char_width;
    uint32_t c
        = pos == NO_POSITION ? next_char(nullptr, pos, width, walk) : char_at(pos, width, walk);
    ErrorState pscratch;
    uint32_t first = fold(pattern.char_at(p_start, 0, pscratch), exact_case);
    bool reached_end = false;
    for (;;) {
        while (walk.condition() != COND_END_OF_TEXT && walk.ok() && fold(c, exact_case) != first)
            c = next_char(nullptr, pos, width, walk);
        if (!walk.ok())
            set_error(walk.error());
        if (walk.condition() == COND_END_OF_TEXT || !walk.ok())
            return not_found();
        // The trial match runs on its own position, width and status, so a failed attempt does not
        // disturb the outer walk.
        uint32_t cand = pos;
        uint8_t cand_width = width;
        RangeWalker pw(pattern, p_start, p_end);
        uint32_t tpos = pos;
        uint8_t twidth = width;
        uint32_t tc = c;
        ErrorState tstatus;
        bool matched = false;
        for (;;) {
            if (fold(tc, exact_case) != fold(pw.ch, exact_case))
                break;
            // The text advances before the pattern is checked for its end, so on a match tpos
            // already stands just past the last matched character and serves as the range end.
            tc = next_char(nullptr, tpos, twidth, tstatus);
            if (tstatus.condition() == COND_END_OF_TEXT)
                reached_end = true;
            pw.advance();
            if (pw.done) {
                matched = true;
                break;
            }
            // The text ended while pattern characters remain, so this candidate cannot match.
            if (tstatus.condition() == COND_END_OF_TEXT)
                break;
        }
        if (matched) {
            m_range_start = cand;
            m_range_end = tpos;
            if (reached_end)
                clear_condition();
            return true;
        }
        // Resumes one character after the candidate, not where the trial stopped. Looking for
        // "aab" in "aaab", the trial at 0 fails on its third character and the match at 1 is still
        // found.
        pos = cand;
        width = cand_width;
        c = next_char(nullptr, pos, width, walk);
    }
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". It searches a copy because find
// changes the range and condition of the text it runs on.
uint32_t count_occurrences(const String& text, const String& pattern, bool exact_case)
{
    String work(text);
    uint32_t n = 0;
    while (work.find(pattern, exact_case)) {
        ++n;
        // Without this step find would return the same match forever.
        work.cursor_to_range_end();
    }
    return n;
}

// Works inside the selected range and ignores case. A negative count means no limit; otherwise at
// most count matches are replaced. The result is built in a separate text and taken over only once
// complete. The new bytes go in unconverted, so new_text must share this text's unit kind and tag.
uint32_t String::replace_all(const String& old_text, const String& new_text, int32_t count)
{
    uint32_t start = m_range_start;
    uint32_t end = clip_end(*this);
    uint32_t old_n = old_text.range_byte_length();
    // Nothing to replace in an empty range, and an empty old text would match
    // everywhere without ever advancing.
    if (start >= end || old_n == 0)
        return 0;
    uint32_t new_n = new_text.range_byte_length();

    String out;
    out.set_raw(nullptr, 0, m_unit_kind, m_code_page);
    out.reserve_bytes(m_length);
    out.append_raw(m_buffer, start);
    uint32_t replaced = 0;
    uint32_t pos = start;
    ErrorState scratch;
    while (pos < end) {
        // Prefix mode returns 0 when the rest of the range starts with the old text.
        if ((count < 0 || replaced < uint32_t(count))
            && compare_spans(*this, pos, end, old_text, old_text.m_range_start, clip_end(old_text),
                   true, false)
                == 0) {
            out.append_raw(new_text.range_data(), new_n);
            // Continues after the old text in the source and never looks at inserted text, so
            // replacing "a" by "aa" in "aa" ends with "aaaa".
            pos = uint32_t(std::min<uint64_t>(uint64_t(pos) + old_n, end));
            ++replaced;
            continue;
        }
        if (count >= 0 && replaced >= uint32_t(count)) {
            // The limit is reached, so the rest of the range is copied in one piece.
            out.append_raw(m_buffer + pos, end - pos);
            pos = end;
            break;
        }
        uint32_t next = pos;
        uint8_t width = 0;
        if (m_unit_kind == UNIT_BYTE || m_unit_kind == UNIT_UTF16) {
            next = pos + (m_unit_kind == UNIT_UTF16 ? 2 : 1);
        } else {
            next_char(nullptr, next, width, scratch);
            // Guarantees progress when next_char does not move forward, which would otherwise loop
            // forever.
            if (next <= pos)
                next = pos + 1;
        }
        next = std::min(next, end);
        out.append_raw(m_buffer + pos, next - pos);
        pos = next;
    }
    uint32_t new_end = out.byte_length();
    out.append_raw(m_buffer + end, m_length - end);
    // A failed append leaves this text's content, range and cursor as they were; only the error is
    // passed on.
    if (!out.ok()) {
        set_error(out.error());
        return 0;
    }
    // Signed, as the range may shrink. If the range ended at 10 and two three-byte words became
    // five bytes each, growth is 4 and a cursor at 12 moves to 16. A cursor inside the range goes
    // to its start, and one before it stays.
    int64_t growth = int64_t(new_end) - int64_t(end);
    if (m_cursor != NO_POSITION) {
        if (m_cursor >= end)
            m_cursor = uint32_t(int64_t(m_cursor) + growth);
        else if (m_cursor >= start)
            m_cursor = start;
    }
    // These values are held in locals because take replaces this text's state with that of out;
    // they are put back below, with the cursor already adjusted.
    uint32_t cursor = m_cursor;
    uint8_t width = m_char_width;
    bool sensitive = m_sensitive || old_text.m_sensitive || new_text.m_sensitive;
    int32_t text_id = m_text_id;
    uint8_t locked = errors_locked();
    out.m_sensitive = sensitive;
    take(out);
    if (locked)
        lock_errors();
    ErrorState::clear();
    m_text_id = text_id;
    // The range now spans the rewritten section, whose end moved with the growth.
    m_range_start = start;
    m_range_end = new_end;
    m_cursor = cursor;
    m_char_width = width;
    return replaced;
}

} // namespace quil
