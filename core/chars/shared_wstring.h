// SharedWString: the UTF-16 text value of the page engine, the script
// engine, the object database and the index reader.
//
// A value is a window (start and length, in 16-bit units) on a reference-
// counted SharedWBuffer. Copies and substrings share the buffer and never
// copy characters; the first write to a shared buffer (or to wrapped
// external characters) copies the window out into a private buffer. Only a
// value whose buffer is owned and has one reference writes into it.
//
// Reference counts are plain integers: values are created, shared and
// released on one thread. Operations that can fail answer false only when
// memory runs out, and then leave the value as it was.
//
// SharedWStringPool packs many short values into shared blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quil {

class String;

struct SharedWBuffer {
    int32_t references; // values sharing it
    uint8_t owns; // 1: chars were allocated for it (new[]) and die with it
    char16_t* chars;
    uint32_t capacity; // units allocated; 0 for wrapped external characters
};

class SharedWString {
public:
    // ---- life and sharing ----
    SharedWString() = default;
    SharedWString(const SharedWString& other);
    SharedWString(SharedWString&& other) noexcept;
    // Copies a NUL-terminated text; null or empty gives the empty value.
    explicit SharedWString(const char16_t* text);
    SharedWString(const char16_t* text, uint32_t count);
    ~SharedWString() { release(); }

    // Each byte becomes one unit of the same value.
    static SharedWString from_bytes(const char* bytes, uint32_t count);

    SharedWString& operator=(const SharedWString& other);
    SharedWString& operator=(SharedWString&& other) noexcept;

    // Drops the reference; the value is left without buffer, length 0.
    void release();
    // Length 0, buffer kept.
    void set_empty() { m_length = 0; }

    // Windows on another value's characters, sharing its buffer. A window
    // reaching past the other value is cut at its end.
    void assign_substring(const SharedWString& other, uint32_t index, uint32_t count)
    {
        if (!assign_shared_substring(other, index, count))
            assign_other_substring(other, index, count);
    }
    // assign_substring where the value shares other's buffer already (a
    // reader's next token) and the window lies inside other: no reference
    // counting. False, and nothing changed, otherwise.
    bool assign_shared_substring(const SharedWString& other, uint32_t index, uint32_t count)
    {
        if (other.m_buffer == m_buffer && m_buffer && index <= other.m_length && count != 0
            && count <= other.m_length - index) {
            m_start = other.m_start + index;
            m_length = count;
            return true;
        }
        return false;
    }
    void assign_tail(const SharedWString& other, uint32_t index);
    void assign_left(const SharedWString& other, uint32_t n);
    void assign_right(const SharedWString& other, uint32_t n);
    void assign_between(const SharedWString& other, uint32_t a, uint32_t b);

    // Wraps characters the value does not own (they must outlive every
    // window on them); the first write copies them out.
    bool attach_external(const char16_t* chars, uint32_t count);

    // Copy on write: afterwards the value owns a private buffer with room for
    // n units (n raised to the length). False when memory runs out.
    bool reserve(uint32_t n);
    bool reserve_chars(uint32_t n) { return reserve(n); }
    // reserve(0); on failure the value is released and the result is false.
    bool make_unique();

    // ---- reading ----
    const char16_t* chars() const { return m_buffer ? m_buffer->chars + m_start : nullptr; }
    uint32_t length() const { return m_length; }
    uint32_t start() const { return m_start; }
    bool is_empty() const { return m_length == 0; }
    const SharedWBuffer* buffer() const { return m_buffer; }
    bool is_sole_owner() const { return m_buffer && m_buffer->references == 1; }
    bool same_buffer(const SharedWString& other) const
    {
        return m_buffer && m_buffer == other.m_buffer;
    }
    char16_t operator[](uint32_t i) const { return chars()[i]; }

    // Unit-by-unit comparison: 1 when this value sorts after the given text,
    // -1 before it, 0 equal (with prefix, also when the text is a prefix).
    int compare_chars(const char16_t* units, uint32_t count, bool prefix) const;
    int compare(const SharedWString& other, bool prefix) const;

    // First index in [from, to) (to -1: the length) whose unit equals c. All
    // 16 bits are compared.
    bool find_char(char16_t c, uint32_t& index, uint32_t from = 0, int32_t to = -1) const;
    // That index, or to (the length when to is -1) when absent.
    uint32_t index_of_char(char16_t c, uint32_t from = 0, int32_t to = -1) const;
    uint32_t count_char(char16_t c, uint32_t from = 0, int32_t to = -1) const;
    // First index at or after from where other's units follow; the length
    // when absent; 0 when either value has no buffer.
    uint32_t find(const SharedWString& other, uint32_t from = 0) const;

    // Copy into a caller's buffer of size units (narrow: the low byte of each
    // unit). Too small: what fits is copied (with terminate, size - 1 units
    // and a zero in the last slot) and the answer is false; size 0 copies
    // nothing and answers false.
    bool copy_to(char16_t* buffer, uint32_t size, bool terminate) const;
    bool copy_to_narrow(char* buffer, uint32_t size, bool terminate) const;
    // A new[] array holding a copy (and a zero with terminate); free it with
    // delete[]. Null when out of memory.
    char16_t* dup_chars(bool terminate) const;
    // Assigns the units to a String as UTF-16 (tag 65002); true when the
    // String holds no error.
    bool to_string(String& out) const;

    // The whole value as a number: every unit a digit below base; false on
    // anything else, on an empty value and on overflow.
    [[nodiscard]] bool parse_unsigned(uint32_t base, uint32_t& out) const;
    // An optional sign (blanks may follow it) and digits; the magnitude must
    // be below 2^31.
    [[nodiscard]] bool parse_int(uint32_t base, int32_t& out) const;

    // ---- writing (false only when memory runs out) ----
    bool append(const SharedWString& other);
    bool append_part(const SharedWString& other, uint32_t index, uint32_t count);
    bool append_chars(const char16_t* units, uint32_t count);
    bool append_fill(char16_t unit, uint32_t count);
    // Raw forms: the caller has reserved room (reserve) before.
    void append_raw(const SharedWString& other);
    void append_raw_part(const SharedWString& other, uint32_t index, uint32_t count);
    void append_raw_chars(const char16_t* units, uint32_t count);
    void append_raw_fill(char16_t unit, uint32_t count);

    bool insert_chars(const char16_t* units, uint32_t count, uint32_t index);
    bool erase(uint32_t index, uint32_t count);
    bool remove_char(char16_t unit);
    // Replaces up to count occurrences (negative: all).
    bool replace_char(char16_t from, char16_t to, int32_t count = -1);

    // Room for units [index, index + count) to be written directly; the
    // length grows to at least index + count (units between the old length
    // and index become 0). out is null for count 0.
    [[nodiscard]] bool write_span(char16_t*& out, uint32_t index, uint32_t count);
    char16_t* write_span_raw(uint32_t index, uint32_t count);

    // Digits 0-9 then A-Z, no leading zeros. Bases outside 2..36 append
    // nothing and answer false.
    bool append_unsigned(uint32_t value, uint32_t base = 10);
    bool append_int(int32_t value);

    // Narrows the window past tab, line feed, carriage return and space.
    void trim(bool left, bool right);
    // Lower-cases each unit (char_to_lower) in a private buffer.
    bool to_lower();
    // Takes the text of a String, converted to UTF-16, as its own new
    // buffer. An empty String empties the value (true); otherwise false when
    // the conversion fails or the result is empty.
    bool assign_string(const String& text);

    // Percent encoding or decoding in place (component: one URI component,
    // else a whole URI). False when memory runs out or, decoding, when a
    // hexadecimal pair is invalid (decoding goes on).
    bool url_code(bool encode, bool component);

    // Replaces %1-%9 by arguments 1-9, %0 by argument 10 (nothing when that
    // argument does not exist) and %% by '%'; a trailing '%' and a '%'
    // followed by anything else stay as they are. The result goes to out.
    bool format_args(const SharedWString* arguments, uint32_t count, SharedWString& out) const;

    // Tests only: the next n allocations succeed, the ones after fail
    // (negative: no limit). Per thread.
    static void set_allocation_limit_for_testing(int32_t n);

private:
    void assign_other_substring(const SharedWString& other, uint32_t index, uint32_t count);
    friend class SharedWStringPool;

    char16_t* writable() { return m_buffer->chars + m_start; }
    bool owns_alone() const { return m_buffer && m_buffer->owns && m_buffer->references == 1; }
    bool points_into_own(const char16_t* p) const;
    // Room for extra more units behind the length; grows a private buffer
    // geometrically so that repeated appends stay linear.
    bool reserve_append(uint32_t extra);
    // Replaces the buffer by a new private one holding units[0, count) of a
    // new[] array with the given capacity (adopted).
    bool adopt_array(char16_t* array, uint32_t count, uint32_t capacity);

    uint32_t m_start = 0;
    uint32_t m_length = 0;
    SharedWBuffer* m_buffer = nullptr;
};

class SharedWStringPool {
public:
    SharedWStringPool() = default;
    SharedWStringPool(const SharedWStringPool&) = delete;
    SharedWStringPool& operator=(const SharedWStringPool&) = delete;

    // Releases the current block (packed values keep it alive) and sets the
    // units per block.
    void set_block_size(uint32_t n);
    uint32_t block_size() const { return m_block_size; }
    uint32_t used() const { return m_used; }
    // Moves a short value into the current block (see the .cpp); returns it.
    SharedWString& pack(SharedWString& value, bool force);

private:
    SharedWString m_block; // its length is the block size while a block is active
    uint32_t m_used = 0;
    char16_t* m_write_base = nullptr;
    uint32_t m_block_size = 0;
};

// ---- the text boundary (see core/text/text_boundary.h) ----

// A copy of the value's units.
std::u16string utf16_of(const SharedWString& text);
// A value of its own holding a copy of the units; the empty value for none,
// and when memory runs out or the units are more than a value holds.
SharedWString shared_of(std::u16string_view units);

} // namespace quil
