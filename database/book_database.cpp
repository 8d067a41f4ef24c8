// Book table: opening a table on its header record, data and string records
// kept one at a time, positions, pairs, record locks, owner-book services.
#include "database/book_database.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "database/inflection_rules.h"
#include "database/near_words.h"
#include "database/rule_index.h"
#include "database/similar_words.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quil {

// The key buffer belongs to the table here, and m_key_buffer merely points into it. Its
// initialiser reads m_own_key_buffer, which therefore has to be declared earlier in the class.
BookDatabase::BookDatabase()
    : m_own_key_buffer(new uint8_t[KEY_BUFFER_SIZE])
    , m_key_buffer(m_own_key_buffer.get())
{
}

// The buffer is borrowed: m_own_key_buffer stays empty, so nothing is freed here and the caller
// keeps the buffer valid while the table uses it.
BookDatabase::BookDatabase(uint8_t* key_buffer)
    : m_key_buffer(key_buffer)
{
}

BookDatabase::~BookDatabase()
{
    close();
}

void BookDatabase::set_key_buffer(uint8_t* buffer)
{
    // The owned buffer, if there is one, is freed here, so the new buffer must not be the table's
    // own.
    m_own_key_buffer.reset();
    m_key_buffer = buffer;
}

bool BookDatabase::whole_data(const uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    return true;
}

namespace {

bool starts_with(const SharedWString& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (text.length() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (text[uint32_t(i)] != char16_t(prefix[i]))
            return false;
    return true;
}

SharedWString wide(const std::string& text)
{
    return SharedWString::from_bytes(text.data(), uint32_t(text.size()));
}

} // namespace

// Compares a requested part name with this table: 0 is a match, otherwise -1 or 1. Text of an
// unknown kind or with a malformed number answers 1.
int BookDatabase::match_name(const SharedWString& text)
{
    if (starts_with(text, "table=") || starts_with(text, "special_table=")
        || starts_with(text, "key_table=")) {
        if (!m_has_parameters)
            return 1;
        // The stored parameters include the "table=" or similar prefix, since the whole text is
        // compared.
        int r = text.compare(m_parameters, false);
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    if (!starts_with(text, "tableid="))
        return 1;
    // The requested text is the first operand, as for the other parameter
    // kinds: a larger requested record number answers 1.
    uint32_t i = 8;
    if (i >= text.length() || text[i] < u'0' || text[i] > u'9')
        return 1;
    int64_t number = 0;
    for (; i < text.length() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        number = number * 10 + (text[i] - u'0');
        // Stopping here keeps the 64-bit number from overflowing on a long run of digits.
        if (number > 0xFFFFFFFFll)
            return 1;
    }
    // The digits must reach the end of the text, so "tableid=12x" does not match table 12.
    if (i != text.length())
        return 1;
    if (number > m_header_number)
        return 1;
    return number == m_header_number ? 0 : -1;
}

// Keeps one record per slot and returns true on failure. Loading another number releases the
// previous record first, so pointers into that record must not be used afterwards.
bool BookDatabase::load_record(int32_t n, PdbRecord*& slot, int32_t& number, IndexRecordView& view)
{
    // On a hit the view is left as it is, so a caller passing a fresh view gets nothing filled in.
    if (number == n && slot)
        return false;
    if (slot) {
        m_database->release_record(slot, false);
        slot = nullptr;
        number = -1;
        view.clear();
    }
    PdbRecord* record = m_database->get_record(uint16_t(n & 0xFFFF));
    if (!record)
        return true;
    slot = record;
    number = n;
    // The view holds just the raw bytes at this point; load_index_record() replaces it with the
    // parsed one.
    view.data = record->data();
    view.size = record->size();
    return false;
}

// Returns true on failure. The old table is closed first, so a failed call leaves no table open.
// Until m_header_record is set, each failing path has to release the record itself, because
// close() would not know of it.
bool BookDatabase::open_index(RecordDatabase* database, int32_t header_record)
{
    close();
    if (!database || header_record < 0)
        return true;
    m_database = database;
    PdbRecord* record = database->get_record(uint16_t(header_record & 0xFFFF));
    if (!record)
        return true;
    IndexRecordView view;
    if (read_index_header(view, record->data(), record->size()) || view.record_kind != 0) {
        database->release_record(record, false);
        return true;
    }
    // Entry counts of the data records, from the header entries (checked).
    std::vector<uint32_t> counts(view.entry_count);
    for (uint32_t d = 0; d < view.entry_count; ++d) {
        uint32_t length = 0;
        const uint8_t* key = view.entry_key(d, length);
        // Each header entry is a key followed by a 16-bit count of the entries in its data record.
        // Both count bytes must lie inside the record.
        if (!key || key + length + 2 > view.data + view.size) {
            database->release_record(record, false);
            return true;
        }
        counts[d] = read_be16(key + length);
    }
    // Nothing below can fail, so the members are filled from here on and the record now belongs to
    // the table.
    m_header_record = record;
    m_header = view;
    m_header_number = header_record & 0xFFFF;
    m_ordt_lookup.clear();
    if (view.ordt_keys && view.ordt_code_points) {
        m_ordt_lookup.reserve(view.ordt_count);
        for (uint32_t i = 0; i < view.ordt_count; ++i)
            m_ordt_lookup.emplace_back(char16_t(read_be16(view.ordt_code_points + 2 * i)), i);
        // Sorted by code point and then by slot, so that equal code points keep their table order.
        std::sort(m_ordt_lookup.begin(), m_ordt_lookup.end());
    }
    m_counts.swap(counts);
    // Running totals with one extra element for the sum: counts 3, 5, 2 give starts 0, 3, 8, 10.
    // move_position() and position_to_number() rely on this.
    m_starts.assign(m_counts.size() + 1, 0);
    for (size_t d = 0; d < m_counts.size(); ++d)
        m_starts[d + 1] = m_starts[d] + m_counts[d];
    // Slot 0 stands for the header record and slot n for data record n.
    m_locks.assign(size_t(view.entry_count) + 1, RecordLock());

    // Tag table, right behind the header.
    m_tags.clear();
    m_control_bytes = 0;
    m_tags_ok = false;
    uint32_t size = view.size, hl = view.header_length;
    // The size test comes first, because size - 12 would wrap around for a smaller record.
    if (size > 11 && hl < size - 12 && std::memcmp(view.data + hl, "TAGX", 4) == 0) {
        uint32_t length = read_be32(view.data + hl + 4);
        uint32_t control = read_be32(view.data + hl + 8);
        // The length includes the 12-byte heading: 32 bytes hold (32 - 12) / 4 = 5 descriptors.
        // The sum is formed in 64 bits so that a huge length cannot wrap past the check.
        if (length > 11 && uint64_t(hl) + length <= size) {
            uint32_t n = (length - 12) / 4;
            uint32_t ends = 0;
            const uint8_t* d = view.data + hl + 12;
            for (uint32_t i = 0; i < n; ++i) {
                m_tags.push_back({d[4 * i], d[4 * i + 1], d[4 * i + 2], d[4 * i + 3]});
                // A nonzero fourth byte ends the group of descriptors that belongs to one control
                // byte, so these ends must equal the declared number of control bytes.
                ends += d[4 * i + 3] != 0;
            }
            if (ends == control && control > 0) {
                m_control_bytes = control;
                m_tags_ok = true;
            }
        }
    }
    // A missing or inconsistent tag table does not fail the opening; m_tags_ok stays false and
    // tag_table() hands out nothing.
    return false;
}

const TagDescriptor* BookDatabase::tag_table(uint32_t& count, uint32_t& control_bytes) const
{
    count = m_tags_ok ? uint32_t(m_tags.size()) : 0;
    control_bytes = m_tags_ok ? m_control_bytes : 0;
    return m_tags_ok ? m_tags.data() : nullptr;
}

bool BookDatabase::open_inflection_table(RecordDatabase* database, int32_t header_record)
{
    m_inflection.reset();
    m_inflection_kind = -1;
    if (!database)
        return true;
    auto table = std::make_unique<BookDatabase>();
    if (table->open_index(database, header_record))
        return true;
    // A table that opens but is of another type is no error: the result is false and m_inflection
    // stays empty.
    if (table->header().index_type != 2)
        return false;
    m_inflection = std::move(table);
    return false;
}

// Gives the held records back to the database and returns the table to its unopened state. The
// pointers are nulled after the release, so a second call, such as the destructor's, does not
// release them again.
void BookDatabase::close()
{
    if (m_database) {
        for (RecordLock& lock : m_locks) {
            if (lock.record)
                m_database->release_record(lock.record, false);
            lock = RecordLock();
        }
        if (m_string_record)
            m_database->release_record(m_string_record, false);
        if (m_data_record)
            m_database->release_record(m_data_record, false);
        if (m_header_record)
            m_database->release_record(m_header_record, false);
    }
    m_string_record = m_data_record = m_header_record = nullptr;
    m_string_number = m_data_number = m_header_number = -1;
    m_header.clear();
    m_ordt_lookup.clear();
    m_data.clear();
    m_counts.clear();
    m_starts.clear();
    m_tags.clear();
    m_tags_ok = false;
    m_inflection.reset();
    m_book_inflection.reset();
    m_linked_index.reset();
    // State 0 means not looked up yet, so a reopened table searches for its linked index again.
    m_linked_state = 0;
    m_inflection_kind = -1;
    m_key_filter.clear();
    m_key_slots.clear();
    m_key_filter_state = 0;
    m_key_prefixes.clear();
    m_key_prefix_count = 0;
    m_rule_index.reset();
    m_rule_index_state = 0;
    m_near_words.reset();
    m_near_words_state = 0;
    m_similarity.reset();
    m_similarity_state = 0;
}

void BookDatabase::set_parameters(const SharedWString& text)
{
    m_parameters = text;
    // Empty text counts as no parameters, and match_name() then answers 1 for the kinds compared
    // with them.
    m_has_parameters = !text.is_empty();
}

Ref<BookDatabase> as_book_table(Ref<DataSource> source)
{
    // The kind must be checked before the cast, which is static and does no check of its own.
    if (!source || source->source_kind() != BOOK_TABLE_KIND)
        return nullptr;
    return static_ref_cast<BookDatabase>(std::move(source));
}

Ref<BookDatabase> BookDatabase::naming_table()
{
    if (!m_owner)
        return nullptr;
    return as_book_table(m_owner->open_part(wide("special_table=naming"), 0));
}

// Finds the table that this table's values refer to and remembers the outcome in m_linked_state: 0
// not searched, -1 none, 1 a key table, 2 the inflection source. The returned pointer is not owned
// by the caller and ends with this table's close().
BookDatabase* BookDatabase::linked_index()
{
    if (m_linked_state == 0) {
        // Set before the search, so failure is remembered and a nested call during the search
        // returns null instead of searching again.
        m_linked_state = -1;
        const SharedWString& name = m_header.name;
        SharedWString query = wide("key_table=");
        if (m_owner && !name.is_empty() && query.append(name)) {
            Ref<BookDatabase> table = as_book_table(m_owner->open_part(query, 0));
            // A key table whose directory entry links it to this table is a
            // key index leading to these headwords, not a table of groups.
            Ref<BookDatabase> directory = naming_table();
            // A directory value of 255 means no link; with another value the candidate is dropped.
            // The number looked up is relative to the base record, for example 120 - 100 = 20, and
            // a negative base counts as 0.
            if (table && table.get() != this
                && directory_pair_value(table->header().name, directory.get(),
                       uint32_t(m_header_number - std::max(m_base_record, 0)), false)
                    != 255)
                table = nullptr;
            if (table) {
                m_linked_state = 1;
                // A table never holds itself.
                if (table.get() != this)
                    m_linked_index = std::move(table);
            }
        }
        // Without a key table of its own the table's values name entries of
        // its second index, the book's inflection-rule index, where the
        // publisher keeps the grammar groups' names.
        if (m_linked_state != 1) {
            int32_t record = -1;
            // The book's index is opened when inflection_source() has nothing yet. A table that
            // turns out to be this one is not kept, since holding itself would keep it alive.
            if (!inflection_source() && m_owner)
                if (Ref<BookDatabase> rules = m_owner->open_index(6, &record); rules.get() != this)
                    m_book_inflection = std::move(rules);
            if (inflection_source())
                m_linked_state = 2;
        }
    }
    if (m_linked_state == 2)
        return inflection_source();
    if (m_linked_state != 1)
        return nullptr;
    // State 1 without a held table means that the key table is this table.
    return m_linked_index ? m_linked_index.get() : this;
}

// Returns true on failure, with text empty if no linked table or entry is found. The number counts
// entries across all records of the linked table, from 0.
bool BookDatabase::linked_key_text(int32_t number, SharedWString& text)
{
    text.set_empty();
    BookDatabase* linked = linked_index();
    if (!linked)
        return true;
    const IndexPosition position = linked->number_to_position(number);
    if (position.record < 0)
        return true;
    return linked->key_text(position, text);
}

bool BookDatabase::next_table(Ref<BookDatabase>& table)
{
    if (!m_header.usable() || m_header.following_tables == 0 || !m_owner)
        return true;
    // A table takes up its header, its data records and its string records in a row. Header 100
    // with 5 data and 2 string records puts the next header at 100 + 5 + 2 + 1 = 108.
    uint32_t next = uint32_t(m_header_number) + m_header.entry_count + m_header.string_records + 1;
    Ref<BookDatabase> fresh
        = as_book_table(m_owner->open_part(wide("tableid=" + std::to_string(next)), 0));
    if (!fresh)
        return true;
    // The caller's reference changes on success alone, so it still holds the last table when the
    // chain ends.
    table = std::move(fresh);
    return false;
}

bool BookDatabase::is_main_index()
{
    if (!m_owner || !m_header.usable())
        return false;
    int32_t record = -1;
    Ref<BookDatabase> main = m_owner->open_index(1, &record);
    // Header record numbers are compared and not objects, so another object opened on the same
    // table matches too.
    return main && main->header_record() == m_header_number;
}

int32_t BookDatabase::index_language() const
{
    return m_header.usable() ? int32_t(read_be32(m_header.data + 32)) : 0;
}

// The result borrows pointers to the header's tables and to m_ordt_lookup, so it must not be used
// after close() or a new open_index().
KeyCollation BookDatabase::collation() const
{
    KeyCollation c;
    c.collation_table = m_header.collation_table;
    c.ordt_keys = m_header.ordt_keys;
    c.ordt_one_byte = m_header.ordt_one_byte;
    c.ordt_count = m_header.ordt_count;
    c.ordt_code_points = m_header.ordt_code_points;
    c.ordt_weights = m_header.ordt_weights;
    if (!m_ordt_lookup.empty())
        c.ordt_lookup = &m_ordt_lookup;
    return c;
}

void BookDatabase::allocate_pairs(uint32_t n)
{
    // Pairs not yet set read {0, 0}, so pair_value(0) may find such a pair and answer 0 instead of
    // -1.
    m_pairs.assign(n, {0, 0});
}

void BookDatabase::set_pair(uint32_t i, int32_t key, int32_t value)
{
    if (i < m_pairs.size())
        m_pairs[i] = {key, value};
}

int32_t BookDatabase::pair_value(int32_t key) const
{
    // The first pair with the key wins when a key occurs more than once.
    for (auto [k, v] : m_pairs)
        if (k == key)
            return v;
    return -1;
}

// Index 0 is the header record, 1 and up the data records. Returns the new lock count, or -1 on
// failure; the count then stays 0, so a later call tries the fetch again.
int32_t BookDatabase::lock_record(int32_t i)
{
    if (i < 0 || size_t(i) >= m_locks.size() || !m_database)
        return -1;
    RecordLock& lock = m_locks[size_t(i)];
    if (lock.count == 0) {
        lock.record = m_database->get_record(uint16_t((m_header_number + i) & 0xFFFF));
        if (!lock.record)
            return -1;
    }
    return ++lock.count;
}

void BookDatabase::unlock_record(int32_t i)
{
    if (i < 0 || size_t(i) >= m_locks.size())
        return;
    RecordLock& lock = m_locks[size_t(i)];
    // The record goes back when the last lock ends. Calls beyond the number of locks change
    // nothing.
    if (lock.count > 0 && --lock.count == 0) {
        lock.record->unlock();
        m_database->release_record(lock.record, false);
        lock.record = nullptr;
    }
}

uint32_t BookDatabase::tag_group_count(uint8_t tag, const IndexPosition& position)
{
    if (position == POSITION_NONE || tag == TAG_END)
        return 0;
    IndexEntryReader reader(*this);
    // A copy is used because the reader may move the position, and the caller's must stay
    // unchanged.
    IndexPosition at = position;
    if (reader.seek(at))
        return 0;
    reader.follow_redirect(at);
    uint32_t length = 0, per_group = 0;
    if (reader.find_tag(tag, length, per_group) || length == 0)
        return 0;
    return reader.count_groups(length, per_group);
}

// Makes data record n, counted from 1, the current one in m_data. Returns true on failure.
// Pointers from an earlier data record end when another is loaded.
bool BookDatabase::load_index_record(int32_t n)
{
    if (!m_header.usable() || n < 1 || uint32_t(n) > m_header.entry_count)
        return true;
    if (m_data_number == m_header_number + n && m_data.usable())
        return false;
    int32_t number = -1;
    if (load_record(m_header_number + n, m_data_record, m_data_number, m_data))
        return true;
    (void)number;
    IndexRecordView view;
    if (read_index_header(view, m_data_record->data(), m_data_record->size())
        || view.record_kind != 1) {
        // A record that is not a data record is dropped at once, so the cache does not answer for
        // it later.
        m_database->release_record(m_data_record, false);
        m_data_record = nullptr;
        m_data_number = -1;
        m_data.clear();
        return true;
    }
    m_data = view;
    m_data_number = m_header_number + n;
    return false;
}

// The bytes lie in the current data record and are not copied; they last until another data record
// is loaded. Null with length 0 means a bad index or a record that fails to load.
const uint8_t* BookDatabase::entry_key_bytes(int32_t n, int32_t i, uint32_t& length)
{
    length = 0;
    if (i < 0 || load_index_record(n))
        return nullptr;
    return m_data.entry_key(uint32_t(i), length);
}

const uint8_t* BookDatabase::entry_data(int32_t n, int32_t i, uint32_t* available)
{
    uint32_t length = 0;
    const uint8_t* key = entry_key_bytes(n, i, length);
    if (!key)
        return nullptr;
    const uint8_t* control = key + length;
    // This counts up to the end of the record's data and not of the entry, so it is just an upper
    // limit for reading.
    uint32_t left = uint32_t(m_data.data + m_data.size - control);
    if (left < (m_tags_ok ? m_control_bytes : 0))
        return nullptr;
    if (available)
        *available = left;
    return control;
}

// Moves by delta entries across record borders. Returns 0 on success; otherwise position is
// unchanged and the result tells how far the move overshot, positive past the end and negative
// before the start. With 10 entries, entry 12 gives 12 - 10 + 1 = 3.
int32_t BookDatabase::move_position(IndexPosition& position, int32_t delta)
{
    if (!m_header.usable())
        return -1;
    int64_t record, target;
    uint32_t d_count = m_header.entry_count;
    if (position == POSITION_NONE || position == POSITION_INVALID) {
        if (delta == 0)
            return 0x7FFFFFFF;
        if (delta > 0) {
            // Without a position, moving by 1 lands on the first entry: target -1 + 1 = 0 in
            // record 1. Moving by -1 starts behind the last record and lands on the last entry.
            record = 1;
            target = -1 + int64_t(delta);
        } else {
            record = int64_t(d_count) + 1;
            target = delta;
        }
    } else {
        record = position.record;
        target = int64_t(position.entry) + delta;
    }
    if (record == 1) {
        int64_t total = m_header.total_entries;
        if (target >= total)
            return int32_t(std::min<int64_t>(target - total + 1, 0x7FFFFFFF));
        if (target < 0)
            return int32_t(std::max<int64_t>(target, INT32_MIN));
    }
    if (record < 1)
        return -1;
    if (record == 1 && target >= 0 && m_starts.size() == size_t(d_count) + 1) {
        // From the first record, the record whose entries hold the target is
        // found among the records' first entry numbers.
        auto after = std::upper_bound(m_starts.begin(), m_starts.end(), uint64_t(target));
        if (after == m_starts.end())
            return int32_t(std::min<int64_t>(target - int64_t(m_starts.back()) + 1, 0x7FFFFFFF));
        size_t r = size_t(after - m_starts.begin()); // the record, from 1
        position = {int32_t(r), int32_t(target - int64_t(m_starts[r - 1]))};
        return 0;
    }
    if (target >= 0) {
        // Walks forward from the current record. With counts 3, 5, 2, target 6 in record 2 leaves
        // 6 - 5 = 1, which is entry 1 of record 3.
        for (int64_t r = record; r <= int64_t(d_count); ++r) {
            int64_t count = m_counts[size_t(r - 1)];
            if (target < count) {
                position = {int32_t(r), int32_t(target)};
                return 0;
            }
            target -= count;
        }
        return int32_t(std::min<int64_t>(target + 1, 0x7FFFFFFF));
    }
    // Walks backward by adding the counts of earlier records. With the same counts, two back from
    // record 3, entry 0 is -2 + 5 = 3 in record 2.
    for (int64_t r = record - 1; r >= 1; --r) {
        target += m_counts[size_t(r - 1)];
        if (target >= 0) {
            position = {int32_t(r), int32_t(target)};
            return 0;
        }
    }
    return int32_t(std::max<int64_t>(target, INT32_MIN));
}

// The inverse of number_to_position(): with starts 0, 3, 8, record 2, entry 1 is number 3 + 1 = 4.
// No position gives -1 and an invalid one -2. The entry is not checked against the record's count.
int32_t BookDatabase::position_to_number(const IndexPosition& position) const
{
    if (position == POSITION_NONE)
        return -1;
    if (position == POSITION_INVALID || position.record < 1)
        return -2;
    // Records past the last add nothing more.
    const size_t before = std::min<size_t>(size_t(position.record) - 1, m_counts.size());
    int64_t sum = before < m_starts.size() ? int64_t(m_starts[before]) : 0;
    return int32_t(sum + position.entry);
}

IndexPosition BookDatabase::number_to_position(int32_t number)
{
    if (number == -1)
        return POSITION_NONE;
    if (number < 0)
        return POSITION_INVALID;
    // Starting at the first entry makes the number itself the distance to move.
    IndexPosition p {1, 0};
    if (move_position(p, number) != 0)
        return POSITION_INVALID;
    return p;
}

const uint8_t* BookDatabase::string_data_at(uint32_t offset, uint32_t* available)
{
    if (!m_header.usable())
        return nullptr;
    // The upper 16 bits choose the string record, the lower 16 the byte in it. Offset 0x00020010
    // is byte 16 of string record 2, counted from 0.
    uint32_t part = offset >> 16;
    if (part >= m_header.string_records)
        return nullptr;
    // String records follow the data records: header 100 with 5 data records puts string record 2
    // at 100 + 5 + 1 + 2 = 108.
    int32_t n = m_header_number + int32_t(m_header.entry_count) + 1 + int32_t(part);
    // The view is required by load_record() but stays empty when the record is already loaded, so
    // the size is taken from the record.
    IndexRecordView unused;
    if (load_record(n, m_string_record, m_string_number, unused))
        return nullptr;
    uint32_t at = offset & 0xFFFF;
    uint32_t size = m_string_record->size();
    // The byte offset must lie inside the string record.
    if (at >= size)
        return nullptr;
    if (available)
        *available = size - at;
    return m_string_record->data() + at;
}

// Reads a string stored behind its own length and returns its first byte. The bytes stay in the
// string record and last until another one is loaded.
const uint8_t* BookDatabase::string_at(uint32_t offset, uint32_t& length)
{
    length = 0;
    uint32_t available = 0;
    const uint8_t* p = string_data_at(offset, &available);
    if (!p)
        return nullptr;
    uint32_t value = 0;
    uint32_t n = read_index_number(p, p + std::min<uint32_t>(available, 4), value);
    // The last byte of the length carries the high bit. A length without that mark, or one that
    // takes four bytes, is refused.
    if (n == 0 || n == 4 || !(p[n - 1] & 0x80))
        return nullptr;
    // The string must end inside the record; comparing with what remains avoids a sum that could
    // overflow.
    if (value > available - n)
        return nullptr;
    length = value;
    return p + n;
}

// Returns true on success, the opposite of string_text(). The length comes from the caller and not
// from the stored string.
bool BookDatabase::pooled_text(uint32_t offset, uint32_t length, SharedWString& text)
{
    text.set_empty();
    uint32_t available = 0;
    const uint8_t* p = string_data_at(offset, &available);
    if (!p || length > available)
        return false;
    return !bytes_to_text(p, length, text, m_header.code_page, true);
}

// Returns true on failure, and text is empty if the string cannot be located.
bool BookDatabase::string_text(uint32_t offset, SharedWString& text, bool flag)
{
    uint32_t length = 0;
    const uint8_t* p = string_at(offset, length);
    if (!p) {
        text.set_empty();
        return true;
    }
    return bytes_to_text(p, length, text, m_header.code_page, true);
}

} // namespace quil
