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

// The units that keep a state where it is: bit u of ascii for u < 128,
// wide for every unit from U+0080. The scanner takes a run of them at once.
struct TokenRun {
    uint64_t ascii[2];
    uint32_t wide;
    uint16_t loops; // some unit keeps the state
    uint16_t ends; // every unit that does not keep it ends the token before it

    bool keeps(char16_t c) const
    {
        return c < 128 ? (ascii[c >> 6] >> (c & 63) & 1) != 0 : wide != 0;
    }
};

struct TokenTableSet {
    const int8_t* const* transitions;
    const uint8_t* const* classes; // 129 entries each; entry 128 for units >= U+0080
    const uint32_t* widths; // classes + 1 (the last column is the stop code)
    uint32_t start_table;
    uint32_t table_count;
    uint32_t token_count;
    const TokenInfo* info;
    const TokenRun* const* runs; // per table, one per state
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
    void select_table(uint32_t index)
    {
        if (index == m_table_index || index >= m_table_count)
            return;
        m_table_index = index;
        m_transitions = m_all_transitions[index];
        m_classes = m_all_classes[index];
        m_width = m_all_widths[index];
        m_runs = m_all_runs[index];
    }

    // Scans from text[position]; true when a token is complete (accept_code
    // then holds its code, -1 when the characters form no token); false when
    // the buffer ran out while the token could go on. Inline: the readers
    // call it once per token.
    bool scan(const char16_t* text, int32_t& position, int32_t available, int32_t& limit);

    // A token from the start state whose first unit moves into a state that
    // takes a run of units and ends on every other one (a word, white
    // space): the move and the run, without the general loop. [at, end) is
    // the rest of the window; true with the end of the token and its code
    // in accept_code, exactly as scan would give them; false, with nothing
    // changed, for any other token and when the window ends inside the run.
    bool scan_run_token(
        const char16_t* at, const char16_t* end, int32_t limit, const char16_t*& stop)
    {
        const char16_t c = *at;
        const int32_t move = m_transitions[m_classes[c < 128 ? c : 128]];
        if (move < 0)
            return false;
        const TokenRun& run = m_runs[move];
        if (!run.ends)
            return false;
        const char16_t* const bound = limit > 0 && limit < end - at ? at + limit : end;
        const char16_t* p = at + 1;
        if (run.loops)
            while (p < bound && run.keeps(*p))
                ++p;
        if (p == end && (limit <= 0 || p - at < limit))
            return false;
        stop = p;
        m_state = move;
        m_accept = m_transitions[m_width * uint32_t(move) + m_width - 1];
        return true;
    }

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
    const TokenRun* m_runs = nullptr;
    const TokenRun* const* m_all_runs = nullptr;
    const TokenInfo* m_info = nullptr;
    uint32_t m_table_count = 0;
    uint32_t m_token_count = 0;
};

inline bool TokenScanner::scan(
    const char16_t* text, int32_t& position, int32_t available, int32_t& limit)
{
    // Members and the caller's counters in locals: the loop stores nothing
    // until the token ends or the units run out.
    const int8_t* const moves = m_transitions;
    const uint8_t* const classes = m_classes;
    const uint32_t width = m_width;
    int32_t last = m_state; // last state reached by a move of 0 or more
    int32_t left = limit;
    const char16_t* at = text + position;
    const char16_t* const end = at + (available > 0 ? available : 0);
    bool done = true;
    int32_t code;
    for (;;) {
        if (at >= end) {
            done = left == 0;
            code = moves[width * uint32_t(last) + width - 1];
            break;
        }
        const char16_t c = *at;
        const int32_t move = moves[classes[c < 128 ? c : 128] + width * uint32_t(last)];
        if (move < 0) {
            if (move == -1) {
                code = moves[width * uint32_t(last) + width - 1];
            } else {
                ++at;
                code = -move - 2;
            }
            break;
        }
        last = move;
        ++at;
        if (--left == 0) {
            code = moves[width * uint32_t(last) + width - 1];
            break;
        }
        // A state that loops on the units that follow takes them in one step
        // (as many as the limit leaves).
        // A state that ends the token on every other unit needs no move for
        // the unit after the run.
        if (at < end) {
            const TokenRun& run = m_runs[last];
            if (run.loops && run.keeps(*at)) {
                const char16_t* stop = left > 0 && left < end - at ? at + left : end;
                const char16_t* from = at;
                do
                    ++at;
                while (at < stop && run.keeps(*at));
                left -= int32_t(at - from);
                if (left == 0) {
                    code = moves[width * uint32_t(last) + width - 1];
                    break;
                }
                if (at >= end)
                    continue;
            }
            if (run.ends) {
                code = moves[width * uint32_t(last) + width - 1];
                break;
            }
        }
    }
    m_state = last;
    m_accept = code;
    position = int32_t(at - text);
    limit = left;
    return done;
}

} // namespace quil
