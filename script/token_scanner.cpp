// Loads the constant automata of a TokenTableSet (the walk itself is inline
// in the header).
#include "script/token_scanner.h"

namespace quil {

void TokenScanner::load_tables(const TokenTableSet& set)
{
    m_all_transitions = set.transitions;
    m_all_classes = set.classes;
    m_all_widths = set.widths;
    m_all_runs = set.runs;
    m_info = set.info;
    m_table_count = set.table_count;
    m_token_count = set.token_count;
    m_start_index = set.start_table;
    m_table_index = set.start_table;
    m_transitions = m_all_transitions[m_table_index];
    m_classes = m_all_classes[m_table_index];
    m_width = m_all_widths[m_table_index];
    m_runs = m_all_runs[m_table_index];
}

const TokenInfo* TokenScanner::info(int32_t code) const
{
    if (code < 0 || uint32_t(code) >= m_token_count)
        return nullptr;
    return &m_info[code];
}

} // namespace quil
