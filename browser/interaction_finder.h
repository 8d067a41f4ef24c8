// InteractionFinder: the pairs of chosen items that interact according to
// three indexes of a reference book. Index A lists the items by name, and
// tag 40 of an A entry gives entry numbers of index B; an entry of index B
// lists the B entries it interacts with (tag 23) and, in step, the entries
// of index C that describe each interaction (tag 37). The reader's
// interactions page lists what find collects.
//
// The three indexes share one key buffer. User-interface thread only.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/grow_array.h"
#include "database/book_database.h"

#include <cstdint>

namespace quil {

class RecordDatabase;

struct Interaction {
    IndexPosition first_item; // index A
    IndexPosition second_item; // index A
    IndexPosition first_entry; // index B
    IndexPosition second_entry; // index B
    IndexPosition description; // index C
    bool operator==(const Interaction&) const = default;
};

class InteractionFinder {
public:
    static constexpr uint8_t TAG_ENTRIES = 40; // A: entries of index B
    static constexpr uint8_t TAG_PARTNERS = 23; // B: the B entries it meets
    static constexpr uint8_t TAG_DESCRIPTIONS = 37; // B: one C entry per partner

    InteractionFinder();
    ~InteractionFinder();
    InteractionFinder(const InteractionFinder&) = delete;
    InteractionFinder& operator=(const InteractionFinder&) = delete;

    // True when opening any of the three indexes FAILED.
    bool open(RecordDatabase* database, int32_t index_a, int32_t index_b, int32_t index_c);
    // The names of the chosen items (the caller keeps them).
    void set_items(const StringArray* items) { m_items = items; }
    // Adds the interacting pairs of the chosen items that are not listed
    // yet (in either order); true when one was added. error: a name not in
    // index A, an entry that cannot be read, a list that cannot grow.
    bool find(bool& error);
    // Closes the indexes and empties the positions.
    void close();

    const ChunkArray<Interaction>& results() const { return m_results; }
    // The key (headword) of a position of index 0 (A), 1 (B) or 2 (C);
    // false when it cannot be decoded.
    bool key_text(uint32_t index, const IndexPosition& position, SharedWString& text);
    const ChunkArray<IndexPosition>& positions() const { return m_positions; }

private:
    bool listed(const Interaction& interaction) const;

    uint8_t m_key_buffer[KEY_BUFFER_SIZE] = {};
    BookDatabase m_index_a {m_key_buffer};
    BookDatabase m_index_b {m_key_buffer};
    BookDatabase m_index_c {m_key_buffer};
    ChunkArray<IndexPosition> m_positions;
    ChunkArray<Interaction> m_results;
    int32_t m_value = -1;
    const StringArray* m_items = nullptr;
};

} // namespace quil
