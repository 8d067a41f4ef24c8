// String: the program-wide text value. One owned byte buffer read through a
// unit kind and a code-page tag, with a range (the part that copying,
// appending and comparing use) and a cursor with the width of the character
// under it, so that the same object also serves as a tokenizer.
//
// Positions are byte offsets in every unit kind; NO_POSITION (-1) is the
// cursor before the first character. Copies are deep and copy only the range.
// A sensitive text zero-fills every buffer it frees.
//
// Result senses: where a member returns bool, its comment says which way;
// the default is "true on success", and the few that return true on failure
// say so.
//
// Jobs that need more than the text itself live in the pieces above it:
// word scanning by character properties (core/chars/word_scan.h), date texts
// (core/time/date_text.h) and text files (core/files/string_file.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text/error_state.h"

namespace quil {

using UnitKind = uint32_t;
inline constexpr UnitKind UNIT_NONE = 0; // no encoding set
inline constexpr UnitKind UNIT_BYTE = 1; // one byte per character
inline constexpr UnitKind UNIT_UTF16 = 2; // 16-bit units in native byte order
inline constexpr UnitKind UNIT_MULTIBYTE = 3; // UTF-8 or a double-byte code page

inline constexpr int32_t CODEPAGE_UNKNOWN = -1;
inline constexpr int32_t CODEPAGE_ANSI = 0; // the system ANSI code page
inline constexpr int32_t CODEPAGE_UTF16 = 65002;
inline constexpr int32_t CODEPAGE_UTF8 = 65001;
inline constexpr int32_t CODEPAGE_ASCII7 = 20105;
inline constexpr int32_t CODEPAGE_OWN_8BIT = 65020;
inline constexpr int32_t CODEPAGE_WINDOWS_1252 = 1252;

inline constexpr uint32_t NO_POSITION = 0xFFFFFFFFu;

// The unit kind a code-page tag implies.
constexpr UnitKind unit_kind_for_code_page(int32_t tag)
{
    switch (tag) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 50220:
    case 51932:
    case 52936:
    case 65000:
    case CODEPAGE_UTF8:
        return UNIT_MULTIBYTE;
    case CODEPAGE_UTF16:
        return UNIT_UTF16;
    case CODEPAGE_UNKNOWN:
        return UNIT_NONE;
    default:
        return UNIT_BYTE;
    }
}

// Snapshot of range and cursor (save_position / restore_position).
struct ScanPosition {
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    uint32_t cursor = NO_POSITION;
    uint8_t char_width = 1;
};

class String;
class StringArray;

// Message-argument registry: kept as a stub in this program (always -1).
int32_t register_message_text(const String& text, int32_t kind);

// Tab, line feed, carriage return or space.
constexpr bool is_blank_char(uint32_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// A-Z to a-z, everything else unchanged.
constexpr uint32_t ascii_lower(uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

class String : public ErrorState {
public:
    // ---- construction, assignment, release ----
    String();
    String(const String& other);
    String(String&& other) noexcept;
    // NUL-terminated UTF-16 (tag 65002); null gives an empty UTF-16 text.
    explicit String(const char16_t* text);
    // NUL-terminated 8-bit text with the given tag; tag 65002 records error 5.
    String(const char* text, int32_t tag);
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    void copy_from(const String& other) { *this = other; }
    // Move: takes all fields and the buffer; other is left as a default value.
    void take(String& other);

    void set_raw(const void* bytes, uint32_t length, UnitKind kind, int32_t tag);
    void assign(const void* bytes, uint32_t length, int32_t tag);
    void assign_utf16(const char16_t* text);
    void append_utf16(const char16_t* text);

    void make_empty();
    void reset_cursor();
    void clear(); // frees the buffer; use status().clear() for the status block only
    void free_buffer();

    // ---- buffer access ----
    uint8_t* data() { return m_buffer; }
    const uint8_t* data() const { return m_buffer; }
    char16_t* wide_data() { return reinterpret_cast<char16_t*>(m_buffer); }
    const char16_t* wide_data() const { return reinterpret_cast<const char16_t*>(m_buffer); }
    // Terminate the text with one (c_str) or two (c_wstr) zero bytes; null without a buffer.
    char* c_str();
    char16_t* c_wstr();

    uint32_t byte_length() const { return m_length; }
    bool is_empty() const { return m_length == 0; }
    int32_t code_page() const { return m_code_page; }
    UnitKind unit_kind() const { return m_unit_kind; }
    int32_t text_id() const { return m_text_id; }
    void set_text_id(int32_t id) { m_text_id = id; }
    uint32_t capacity() const { return m_capacity; }
    bool is_sensitive() const { return m_sensitive != 0; }
    void set_sensitive(bool on) { m_sensitive = on ? 1 : 0; }

    uint32_t range_start() const { return m_range_start; }
    uint32_t range_end() const { return m_range_end; }
    // Bytes of the range inside the text (0 when the range lies outside it).
    uint32_t range_byte_length() const;
    // Address of the range's first byte, null when there is no buffer.
    const uint8_t* range_data() const;
    uint32_t cursor() const { return m_cursor; }
    uint8_t char_width() const { return m_char_width; }
    void set_range(uint32_t start, uint32_t end)
    {
        m_range_start = start;
        m_range_end = end;
    }
    void set_cursor(uint32_t pos, uint8_t width = 0)
    {
        m_cursor = pos;
        m_char_width = width;
    }

    bool range_empty() const { return m_range_start >= m_range_end; }
    bool in_range(uint32_t pos) const;

    // Room for n bytes (or n characters) plus the two terminator bytes. True on success.
    bool reserve_bytes(uint32_t n);
    bool reserve_chars(uint32_t n);
    // Reallocates to n + 22 bytes keeping the text. True on success.
    bool grow(uint32_t n);
    // Room for offset + count bytes; length = count, range [offset, count);
    // returns the address of byte offset (null when an error is recorded).
    uint8_t* write_window(uint32_t offset, uint32_t count);
    void keep_range();
    void truncate_to_range_end();
    // Copies other's range over this range, padding with spaces; bytes copied.
    uint32_t overwrite_range(const String& other);
    int32_t range_byte_sum() const;
    uint32_t hash() const;

    // ---- appending (string_append.cpp) ----
    uint32_t encoded_size(uint32_t code_point);
    // Each returns the new byte length.
    uint32_t append_char(uint32_t code_point);
    uint32_t append_repeated(uint32_t code_point, uint32_t n);
    void append_bytes(const void* bytes, uint32_t count, int32_t tag);
    // Appends bytes as they are, without looking at tags (the caller knows
    // they are in this text's encoding). True on success; false records error 3.
    bool append_raw(const void* bytes, uint32_t count);
    void append(const String& other);
    void append_converted(const String& other);
    void append_unsigned(uint64_t value, uint32_t base = 10);
    void append_int(int64_t value, uint32_t base = 10);
    void append_padded_number(
        int64_t value, uint32_t base, uint32_t width, bool pad_left, uint32_t fill);
    void set_byte_size_text(uint64_t bytes);

    // ---- characters and positions ----
    uint32_t trail_byte_count(uint8_t lead, ErrorState& status) const;
    // The bytes of the character at pos: its lead's count, where a UTF-8
    // sequence broken off by a byte that is no trail byte ends before it.
    uint32_t char_width(uint32_t pos, ErrorState& status) const;
    uint32_t decode_mb_char(uint32_t pos, uint8_t width) const;
    uint32_t char_at(uint32_t pos, uint8_t width, ErrorState& status) const;
    // Advances pos by one character and returns the character there (0 and
    // condition 2 at the end). lines, when given, counts the line feeds returned.
    uint32_t next_char(int32_t* lines, uint32_t& pos, uint8_t& width, ErrorState& status) const;
    uint32_t next_mb_char(int32_t* lines, uint32_t& pos, uint8_t& width, ErrorState& status) const;
    uint32_t next(int32_t* lines = nullptr);
    uint32_t current_char();
    uint32_t char_count() const;
    uint32_t range_char_count() const;
    uint32_t select_chars(uint32_t first, uint32_t end);

    // ---- range and cursor ----
    void select_all();
    void select_to_cursor();
    void select_from_cursor();
    void cursor_to_range_end();
    void cursor_to_range_start();
    void save_position(ScanPosition& out) const;
    void restore_position(const ScanPosition& in);
    void select_remainder(bool after);
    void select_trimmed();
    // Narrows the range to the word at the cursor: the run of characters
    // other than tab, line feed, carriage return and space that holds the
    // cursor, or the next one after blanks (the first word of the range for
    // a new text). An all-blank range becomes empty at its end. The cursor is
    // unchanged.
    void select_word_at_cursor();
    bool is_blank() const;

    // ---- comparing and searching (string_compare.cpp) ----
    int compare(const String& other, bool prefix, bool exact_case) const;
    bool equals(const String& other, bool prefix, bool exact_case) const
    {
        return compare(other, prefix, exact_case) == 0;
    }
    bool equals_nocase(const String& other) const { return compare(other, false, false) == 0; }
    bool greater_nocase(const String& other) const { return compare(other, false, false) > 0; }
    bool starts_with(const String& other) const { return compare(other, true, true) == 0; }
    // byte_count -1: NUL-terminated (16-bit terminator for tag 65002); tag -1 means 65002.
    int compare_text(
        const void* text, int32_t byte_count, int32_t tag, bool prefix, bool exact_case) const;
    bool equals_text_nocase(const char16_t* text) const;
    bool starts_with_text_nocase(const char16_t* text) const;
    uint32_t common_prefix_length(const String& other, bool exact_case) const;
    // Searches from the cursor; selects the match. True when found.
    bool find(const String& pattern, bool exact_case);
    // count -1 replaces all; returns the number of replacements.
    uint32_t replace_all(const String& old_text, const String& new_text, int32_t count = -1);

    // ---- conversion and case (code_page.cpp / string_convert.cpp) ----
    // convert, convert_to and to_utf16 return true on success.
    bool convert(UnitKind kind, int32_t tag);
    bool convert_to(int32_t tag);
    bool to_utf16();
    bool match_unit_kind(const String& other);
    void set_code_page(int32_t tag);
    void mark_utf16();
    uint8_t* to_lower();

    // ---- numbers ----
    // Over the range; see string.cpp for the overflow rule.
    [[nodiscard]] int32_t parse_int(uint32_t base = 10);
    uint32_t parse_unsigned(uint32_t base = 10);

    // ---- serialisation ----
    // Writes the serialised form at output + offset (measures with null output)
    // and advances offset by 12 + n.
    void serialize(uint8_t* output, size_t& offset, bool big_endian) const;
    // Reads one serialised text; returns the cursor after it, null on failure.
    const uint8_t* deserialize(const uint8_t*& cursor, size_t& remaining);
    void swap_utf16_bytes();

    // ---- scanning (string_scan.cpp) ----
    void skip_blanks(int32_t* lines = nullptr);
    void scan_word(int32_t* lines = nullptr);
    void scan_digits();
    void scan_signed_digits();
    void scan_name(bool strict);
    void scan_strict_name() { scan_name(true); }
    void scan_quoted(int32_t* lines = nullptr);
    void scan_attribute_value(int32_t* lines = nullptr);
    // 0 on success, 1 on failure.
    int scan_balanced(uint32_t open, uint32_t close, bool stop_at_open, int32_t* lines = nullptr);
    // True on FAILURE. quote_mode 0: as scan_quoted, 1: as scan_attribute_value.
    bool scan_balanced_quoted(
        uint32_t open, uint32_t close, int quote_mode, bool stop_at_open, int32_t* lines = nullptr);
    // Returns the character matched by the last '#' (0 when none).
    uint32_t match_wildcard(const String& pattern, bool exact_case);

    // ---- paths and URLs (string_path.cpp) ----
    void select_around_last(uint32_t c1, uint32_t c2, bool after, bool include, int32_t limit);
    void select_folder(bool include_separator);
    void select_extension(bool with_dot);
    void overwrite_extension(const String& other);
    void select_file_name(bool whole_path, bool keep_extension);
    void select_path_root();
    void select_first_component();
    bool ends_with_backslash();
    void strip_trailing_backslash();
    void normalize_path();
    bool cut_fragment();
    bool cut_query();
    bool get_fragment(String& output) const;
    void append_relative_path(const String& relative, bool base_is_file);

    // Test hook: called with every buffer just before it is freed (after the
    // zero-fill of a sensitive text). Null by default.
    using FreeObserver = void (*)(const uint8_t* buffer, uint32_t capacity, bool sensitive);
    static void set_free_observer(FreeObserver observer);

private:
    void release_buffer();
    void append_tagged(const void* bytes, uint32_t count, UnitKind kind, int32_t tag);
    bool cut_at_first(uint32_t c); // string_path.cpp

    UnitKind m_unit_kind = UNIT_NONE;
    int32_t m_code_page = CODEPAGE_UNKNOWN;
    uint32_t m_range_start = 0;
    uint32_t m_range_end = 0;
    uint32_t m_cursor = NO_POSITION;
    int32_t m_text_id = -1;
    uint8_t m_char_width = 1;
    uint8_t m_sensitive = 0;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    uint8_t* m_buffer = nullptr;
};

// out becomes n copies of text's range.
void repeat_string(String& out, const String& text, uint32_t n);
// Matches of pattern in text's range, each search starting after the previous match.
uint32_t count_occurrences(const String& text, const String& pattern, bool exact_case);

} // namespace quil
