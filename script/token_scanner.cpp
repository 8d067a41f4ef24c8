// Walks the constant automata of a TokenTableSet one character at a time.
#include "script/token_scanner.h"

namespace quil {

void TokenScanner::load_tables(const TokenTableSet& set)
{
    m_all_transitions = set.transitions;
    m_all_classes = set.classes;
    m_all_widths = set.widths;
    m_info = set.info;
    m_table_count = set.table_count;
    m_token_count = set.token_count;
    m_start_index = set.start_table;
    m_table_index = set.start_table;
    m_transitions = m_all_transitions[m_table_index];
    m_classes = m_all_classes[m_table_index];
    m_width = m_all_widths[m_table_index];
}

void TokenScanner::select_table(uint32_t index)
{
    if (index == m_table_index || index >= m_table_count)
        return;
    m_table_index = index;
    m_transitions = m_all_transitions[index];
    m_classes = m_all_classes[index];
    m_width = m_all_widths[index];
}

const TokenInfo* TokenScanner::info(int32_t code) const
{
    if (code < 0 || uint32_t(code) >= m_token_count)
        return nullptr;
    return &m_info[code];
}

bool TokenScanner::scan(const char16_t* text, int32_t& position, int32_t available, int32_t& limit)
{
    int32_t last = m_state; // last state reached by a move of 0 or more
    while (available > 0) {
        char16_t c = text[position];
        uint32_t cls = m_classes[c < 128 ? c : 128];
        int32_t move = m_transitions[cls + m_width * uint32_t(last)];
        if (move == -1) {
            m_state = last;
            m_accept = m_transitions[m_width * uint32_t(last) + m_width - 1];
            return true;
        }
        if (move <= -2) {
            ++position;
            m_accept = -move - 2;
            return true;
        }
        last = move;
        m_state = move;
        ++position;
        if (--limit == 0) {
            m_accept = m_transitions[m_width * uint32_t(last) + m_width - 1];
            return true;
        }
        --available;
    }
    m_state = last;
    m_accept = m_transitions[m_width * uint32_t(last) + m_width - 1];
    return limit == 0;
}

} // namespace quil
