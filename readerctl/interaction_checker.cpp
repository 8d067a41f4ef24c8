// The interaction check of a prescription: the finder's pairs turned into
// records over text pools.
#include "readerctl/interaction_checker.h"

#include "core/text/text_boundary.h"
#include "readerctl/cart.h"

#include <new>

namespace quil {

// Turns the interactions found between a cart's drugs into records of offsets and lengths over
// three text pools. The caller opens the tables, hands over the cart and runs check, which lets
// the finder search and copies the key texts through pool_key. The finder works on m_items by
// pointer, so the items have to stay in place until clear detaches them.
void InteractionList::clear()
{
    records.clear();
    drugs.clear();
    classes.clear();
    descriptions.clear();
}

InteractionChecker::InteractionChecker() = default;

InteractionChecker::~InteractionChecker()
{
    clear();
}

bool InteractionChecker::open_tables(RecordDatabase* database, const int32_t tables[3])
{
    if (!database)
        return true;
    return m_finder.open(database, tables[0], tables[1], tables[2]);
}

bool InteractionChecker::take_cart(const Cart& cart)
{
    m_items.reset(cart.count());
    for (uint32_t i = 0; i < cart.count(); ++i) {
        m_items.append(string_of(utf16_of(cart.text(i))));
        // The count shows whether the append worked; a dropped item would leave a drug unchecked.
        if (m_items.count() != i + 1)
            return false;
    }
    m_finder.set_items(&m_items);
    return true;
}

bool InteractionChecker::pool_key(uint32_t index, const IndexPosition& position,
    std::u16string& pool, uint32_t& offset, uint32_t& length)
{
    SharedWString key;
    if (!m_finder.key_text(index, position, key))
        return false;
    // Taken before the append: after "aspirin" in an empty pool, the next text starts at 7.
    // Offsets, unlike pointers, survive the pool's reallocation.
    offset = uint32_t(pool.size());
    length = key.length();
    pool.append(key.chars() ? key.chars() : u"", key.length());
    return true;
}

bool InteractionChecker::check(bool& failed)
{
    failed = false;
    m_list.clear();
    bool error = false;
    m_finder.find(error);
    if (error) {
        failed = true;
        return false;
    }
    try {
        const ChunkArray<Interaction>& found = m_finder.results();
        for (uint32_t i = 0; i < found.count(); ++i) {
            const Interaction& f = found[i];
            InteractionRecord r;
            // Indexes 0, 1 and 2 follow the order of the tables given to open_tables.
            if (!pool_key(0, f.first_item, m_list.drugs, r.drug1_offset, r.drug1_length)
                || !pool_key(0, f.second_item, m_list.drugs, r.drug2_offset, r.drug2_length)
                || !pool_key(1, f.first_entry, m_list.classes, r.class1_offset, r.class1_length)
                || !pool_key(1, f.second_entry, m_list.classes, r.class2_offset, r.class2_length)
                || !pool_key(2, f.description, m_list.descriptions, r.description_offset,
                    r.description_length)) {
                // Records already added stay in the list, so the result must not be used after a
                // failure.
                failed = true;
                return false;
            }
            m_list.records.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        failed = true;
        return false;
    }
    return true;
}

void InteractionChecker::clear()
{
    m_finder.close();
    // Detached before the items are emptied.
    m_finder.set_items(nullptr);
    m_items.reset(0);
    m_list.clear();
}

} // namespace quil
