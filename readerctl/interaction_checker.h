// InteractionChecker: the interactions between the drugs of a prescription
// cart, as three index tables of a reference book give them, in the form
// the interactions page is written from: one record per interaction with
// the offsets and lengths of its texts (the two drugs, their two classes,
// the description) in three text pools.
//
// Typical use: open_tables, take_cart, check, then the page writer reads
// the records; clear closes the tables. User-interface thread only.
#pragma once

#include "browser/interaction_finder.h"
#include "core/text/grow_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

class Cart;
class RecordDatabase;

struct InteractionRecord {
    uint32_t drug1_offset = 0, drug1_length = 0; // in the drug texts
    uint32_t drug2_offset = 0, drug2_length = 0;
    uint32_t class1_offset = 0, class1_length = 0; // in the class texts
    uint32_t class2_offset = 0, class2_length = 0;
    uint32_t description_offset = 0, description_length = 0; // in the descriptions
};

// The result of a check: the records and the pools their texts are in.
struct InteractionList {
    std::vector<InteractionRecord> records;
    std::u16string drugs;
    std::u16string classes;
    std::u16string descriptions;

    void clear();
};

class InteractionChecker {
public:
    InteractionChecker();
    ~InteractionChecker();
    InteractionChecker(const InteractionChecker&) = delete;
    InteractionChecker& operator=(const InteractionChecker&) = delete;

    // True when any of the three tables (by header record) FAILED to open.
    bool open_tables(RecordDatabase* database, const int32_t tables[3]);
    // The cart's item texts become the drugs to check.
    bool take_cart(const Cart& cart);
    // Finds the interactions; false with failed set when a drug is not in
    // the tables or an entry cannot be read.
    bool check(bool& failed);
    void clear();

    const InteractionList& interactions() const { return m_list; }

private:
    bool pool_key(uint32_t index, const IndexPosition& position, std::u16string& pool,
        uint32_t& offset, uint32_t& length);

    InteractionFinder m_finder;
    StringArray m_items;
    InteractionList m_list;
};

} // namespace quil
