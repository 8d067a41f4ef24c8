// The interaction finder's search over its three indexes.
#include "browser/interaction_finder.h"

#include "core/files/path_text.h"
#include "database/index_records.h"
#include "database/inflection_rules.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quil {

InteractionFinder::InteractionFinder() = default;

InteractionFinder::~InteractionFinder()
{
    close();
}

bool InteractionFinder::open(
    RecordDatabase* database, int32_t index_a, int32_t index_b, int32_t index_c)
{
    // The results are joined with |= so that the later indexes are opened even when an earlier one
    // failed; a short-circuiting || would skip them.
    bool failed = m_index_a.open_index(database, index_a);
    failed |= m_index_b.open_index(database, index_b);
    failed |= m_index_c.open_index(database, index_c);
    return failed;
}

void InteractionFinder::close()
{
    m_index_a.close();
    m_index_b.close();
    m_index_c.close();
    // Only the positions are emptied; the results collected so far outlive the close.
    m_positions.clear();
}

bool InteractionFinder::key_text(uint32_t index, const IndexPosition& position, SharedWString& text)
{
    BookDatabase* tables[] = {&m_index_a, &m_index_b, &m_index_c};
    // The table's own answer is false when the key was decoded.
    return index < 3 && !tables[index]->key_text(position, text);
}

bool InteractionFinder::listed(const Interaction& r) const
{
    // Items and entries are swapped together, so (A1, A2, B5, B9, C3) counts as the same
    // interaction as (A2, A1, B9, B5, C3). The description has to match in both cases.
    Interaction swapped {r.second_item, r.first_item, r.second_entry, r.first_entry, r.description};
    for (uint32_t i = 0; i < m_results.count(); ++i)
        if (m_results[i] == r || m_results[i] == swapped)
            return true;
    return false;
}

bool InteractionFinder::find(bool& error)
{
    error = false;
    // The positions are rebuilt on each call, while m_results is kept so that repeated searches
    // add to it.
    m_positions.clear();
    // Two readers per index let the entries of both items be held at the same time.
    IndexEntryReader first_b(m_index_b), second_b(m_index_b);
    IndexEntryReader first_a(m_index_a), second_a(m_index_a);
    if (!first_b.usable() || !second_b.usable() || !first_a.usable() || !second_a.usable())
        return false;
    uint32_t count = m_items ? m_items->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string name = utf16_from_utf8(path_to_utf8(m_items->at(i)));
        IndexPosition position = POSITION_INVALID;
        if (!m_index_a.search_key(name.data(), uint32_t(name.size()), position, false))
            error = true;
        // A position is appended even for a name that was not found, which keeps the positions in
        // step with the items. The remaining names are still looked up before the search gives up.
        if (m_positions.append(position) < 0)
            error = true;
    }
    if (error)
        return false;

    bool added = false;
    std::vector<uint32_t> entries_i, entries_j, partners, descriptions;
    for (uint32_t i = 0; i < count; ++i) {
        // Starting at i + 1 visits each unordered pair once and does not pair an item with itself.
        for (uint32_t j = i + 1; j < count; ++j) {
            IndexPosition item_i = m_positions[i], item_j = m_positions[j];
            // A true result from seek is a failure; the pair is skipped, error is set and the
            // search goes on.
            if (first_a.seek(item_i)) {
                error = true;
                continue;
            }
            if (!read_tag_numbers(first_a, TAG_ENTRIES, entries_i, nullptr))
                continue; // no entries: the pair gives nothing
            if (second_a.seek(item_j)) {
                error = true;
                continue;
            }
            if (!read_tag_numbers(second_a, TAG_ENTRIES, entries_j, nullptr))
                continue;
            for (uint32_t v : entries_i) {
                IndexPosition entry_v = m_index_b.number_to_position(int32_t(v));
                if (first_b.seek(entry_v) || second_b.seek(entry_v)) {
                    error = true;
                    continue;
                }
                read_tag_numbers(first_b, TAG_PARTNERS, partners, nullptr);
                read_tag_numbers(second_b, TAG_DESCRIPTIONS, descriptions, nullptr);
                // The two lists run in step, so the shorter one bounds the walk and a partner
                // without a description is ignored.
                size_t steps = std::min(partners.size(), descriptions.size());
                for (uint32_t w : entries_j) {
                    for (size_t k = 0; k < steps; ++k) {
                        // If entry 5 has partners {9, 30} and descriptions {3, 4}, and the second
                        // item has entries {9, 12}, only 9 matches, giving description 3. The walk
                        // continues after a match, so a partner listed twice can give two
                        // descriptions.
                        if (partners[k] != w)
                            continue;
                        Interaction r {item_i, item_j, entry_v,
                            m_index_b.number_to_position(int32_t(w)),
                            m_index_c.number_to_position(int32_t(descriptions[k]))};
                        if (listed(r))
                            continue;
                        if (m_results.append(r) < 0)
                            error = true;
                        else
                            added = true;
                    }
                }
            }
        }
    }
    // False with error unset means that nothing new was found; true can come together with error
    // when only some pairs failed.
    return added;
}

} // namespace quil
