// The one table-driven scanner of every language the reader reads from text
// (scripts, queries, markup, server pages, word scanning, list text lines).
// The automata are constant data (token_tables_data.cpp); the scanner only
// walks them, so it can stop at a buffer's end and continue the same token
// with the next buffer.
#pragma once

#include <cstdint>

namespace quil {

// How a consumer treats a token, by accept code: bit 0 value, bits 1-2 skip,
// bit 5 switch to the table named by next_table.
enum TokenKind : uint16_t {
    TOKEN_PLAIN = 0,
    TOKEN_VALUE = 1,
    TOKEN_SKIP = 6,
    TOKEN_SWITCH = 32,
    TOKEN_VALUE_SWITCH = 33,
    TOKEN_SKIP_SWITCH = 38,
};

struct TokenInfo {
    uint16_t kind;
    uint16_t id; // 0xFFFF for skipped tokens that carry none
    uint8_t reserved;
    uint8_t next_table;
    uint16_t reserved2;

    bool switches() const { return (kind & 32) != 0; }
    bool skipped() const { return (kind & 6) != 0; }
    bool has_value() const { return (kind & 1) != 0; }
};

struct TokenTableSet {
    const int8_t* const* transitions;
    const uint8_t* const* classes; // 129 entries each; entry 128 for units >= U+0080
    const uint32_t* widths; // classes + 1 (the last column is the stop code)
    uint32_t start_table;
    uint32_t table_count;
    uint32_t token_count;
    const TokenInfo* info;
};

extern const TokenTableSet SCRIPT_TOKENS;
extern const TokenTableSet MARKUP_TOKENS;
extern const TokenTableSet SERVER_PAGE_TOKENS;
extern const TokenTableSet WORD_TOKENS;
extern const TokenTableSet TEXT_LINE_TOKENS;

class TokenScanner {
public:
    TokenScanner() = default;
    TokenScanner(const TokenScanner&) = delete;
    TokenScanner& operator=(const TokenScanner&) = delete;

    void load_tables(const TokenTableSet& set);
    void select_table(uint32_t index);

    // Scans from text[position]; true when a token is complete (accept_code
    // then holds its code, -1 when the characters form no token); false when
    // the buffer ran out while the token could go on.
    bool scan(const char16_t* text, int32_t& position, int32_t available, int32_t& limit);

    // Before each token the consumer clears the state and the accept code.
    void begin_token()
    {
        m_state = 0;
        m_accept = -1;
    }

    int32_t state() const { return m_state; }
    void set_state(int32_t s) { m_state = s; }
    int32_t accept_code() const { return m_accept; }
    void set_accept_code(int32_t c) { m_accept = c; }
    uint32_t current_table() const { return m_table_index; }
    uint32_t start_table() const { return m_start_index; }
    // The info of an accept code, or null for -1 and codes outside the set.
    const TokenInfo* info(int32_t code) const;

private:
    const int8_t* m_transitions = nullptr;
    const uint8_t* m_classes = nullptr;
    uint32_t m_width = 0;
    uint32_t m_table_index = 0;
    uint32_t m_start_index = 0;
    int32_t m_state = 0;
    int32_t m_accept = -1;
    const int8_t* const* m_all_transitions = nullptr;
    const uint8_t* const* m_all_classes = nullptr;
    const uint32_t* m_all_widths = nullptr;
    const TokenInfo* m_info = nullptr;
    uint32_t m_table_count = 0;
    uint32_t m_token_count = 0;
};

} // namespace quil
