// Book index look-ups: the process's index access, the look-up tables the
// reader keeps open by kind, the tables it hands out by kind, by record and
// by directory entry, and the resolution of link targets (anchors, entries,
// figures and parts) through them.
#include "bookfile/book_file_reader.h"

#include "bookfile/book_index_access.h"
#include "bookfile/book_navigation_state.h"
#include "core/text/string.h"

#include <algorithm>
#include <new>
#include <vector>

namespace quil {

namespace {

// Turns names and link texts into table entries, records and text positions. Look-ups go through
// lookup_table, which keeps its tables in the navigation state, and lookup_entry; the callers then
// read tag values from the entry found. Tables from open_index_by_kind, open_index_at and
// open_entry_target are opened anew and their hold passes to the caller, whereas those of
// lookup_table stay with the reader until release_navigation. Everything depends on
// g_index_access, so nothing is found before set_book_index_access has installed one.
constexpr uint32_t MAX_SUB_RANGE_VALUES = 1u << 20;

BookIndexAccess* g_index_access = nullptr;

} // namespace

void set_book_index_access(BookIndexAccess* access)
{
    g_index_access = access;
}
BookIndexAccess* book_index_access()
{
    return g_index_access;
}

BookDatabase* BookFileReader::lookup_table(int32_t kind)
{
    // This refusal comes before tried is touched, so a look-up made too early does not spoil a
    // later one. The range test also protects the arrays indexed by kind.
    if (kind < 0 || kind >= INDEX_KINDS || !g_index_access || !m_db)
        return nullptr;
    BookNavigation* n = navigation();
    if (!n)
        return nullptr;
    // tried records the attempt, not its success: a kind without a record, or whose table did not
    // open, keeps its null pointer and is not opened again.
    if (!n->tried[kind]) {
        n->tried[kind] = true;
        uint16_t first = index_record(kind);
        if (first != NO_RECORD)
            n->tables[kind]
                = g_index_access->open_table(m_db, first, record_base(m_first_non_text));
    }
    return n->tables[kind];
}

int32_t BookFileReader::lookup_entry(
    int32_t kind, const char16_t* text, uint32_t length, BookDatabase** table)
{
    BookDatabase* t = lookup_table(kind);
    // Handed out even when no entry is found, so that a caller can tell a missing table from a
    // missing entry; kinds 4 and 5 of resolve_target depend on it.
    if (table)
        *table = t;
    if (!t || (!text && length))
        return -1;
    return g_index_access->find_entry(t, text, length);
}

BookDatabase* BookFileReader::open_index_by_kind(int32_t kind, int32_t* record)
{
    if (record)
        *record = NO_RECORD;
    uint16_t first = index_record(kind);
    if (first == NO_RECORD || !g_index_access || !m_db)
        return nullptr;
    BookDatabase* table = g_index_access->open_table(m_db, first, record_base(m_first_non_text));
    if (!table)
        return nullptr;
    // Kind 0 alone gets a second index, from the record of kind 6. The result of attaching is not
    // examined: the table is returned with or without it.
    if (kind == 0) {
        uint16_t second = index_record(6);
        if (second != NO_RECORD)
            g_index_access->attach_second(table, m_db, second);
    }
    if (record)
        *record = first;
    return table;
}

BookDatabase* BookFileReader::open_index_at(int32_t record)
{
    // The bounds are tested before the number is narrowed to uint16_t, which would otherwise turn
    // a large number into some other record.
    if (record < 0 || record >= NO_RECORD || !g_index_access || !m_db)
        return nullptr;
    return g_index_access->open_table(m_db, uint16_t(record), record_base(m_first_non_text));
}

BookDatabase* BookFileReader::open_entry_target(const SharedWString& text, int32_t mode)
{
    BookDatabase* directory = nullptr;
    int32_t entry = lookup_entry(7, text.chars(), text.length(), &directory);
    // An entry of 0 or more also proves that the access and the directory exist, so both are used
    // below without a test.
    if (entry < 0)
        return nullptr;
    uint32_t value = 0;
    // Mode 2 reads tag 2 and the other modes read tag 1; mode 0 alone falls back to tag 2 when tag
    // 1 is absent.
    uint32_t found = g_index_access->tag_values(directory, entry, mode == 2 ? 2 : 1, &value, 1);
    if (found == 0 && mode == 0)
        found = g_index_access->tag_values(directory, entry, 2, &value, 1);
    if (found == 0)
        return nullptr;
    // Added in 64 bits: a value of 0xFFFFFFFF with base 10 is refused below, where a 32-bit sum
    // would wrap to record 9.
    uint64_t record = uint64_t(value) + uint32_t(record_base(m_first_non_text));
    if (record >= NO_RECORD)
        return nullptr;
    BookDatabase* table = open_index_at(int32_t(record));
    if (!table || mode != 2)
        return table;
    // A call with no room asks for the count alone; the second call fetches the values.
    uint32_t count = g_index_access->tag_values(directory, entry, 6, nullptr, 0);
    // Fewer than two values make no pair, and the cap limits the buffer to 4 MiB. Outside these
    // bounds the table is still returned, without sub-ranges.
    if (count >= 2 && count <= MAX_SUB_RANGE_VALUES) {
        std::vector<uint32_t> pairs;
        try {
            pairs.resize(count);
        } catch (const std::bad_alloc&) {
            return table;
        }
        count
            = std::min(count, g_index_access->tag_values(directory, entry, 6, pairs.data(), count));
        uint32_t base = uint32_t(record_base(m_first_non_text));
        // Makes the first value of each pair absolute and leaves the second alone: with base 10,
        // (3, 50) becomes (13, 50). An odd last value is ignored, as count / 2 drops it too.
        for (uint32_t i = 0; i + 1 < count; i += 2)
            pairs[i] += base;
        g_index_access->set_sub_ranges(table, pairs.data(), count / 2);
    }
    return table;
}

bool BookFileReader::resolve_target(
    const char16_t* text, uint32_t length, int32_t kind, int32_t extra, LinkTarget& target)
{
    if (kind != 0 && kind != 4 && kind != 5 && kind != 7 && kind != 8)
        return DocumentSource::resolve_target(text, length, kind, extra, target);
    target.kind = kind;
    if (!text && length)
        return false;
    BookDatabase* table = nullptr;
    uint32_t v[2] = {0, 0};
    switch (kind) {
    case 0: {
        // An anchor name; "#name" names the same anchor.
        if (length && text[0] == u'#') {
            ++text;
            --length;
        }
        int32_t entry = lookup_entry(4, text, length, &table);
        if (entry < 0 || g_index_access->tag_values(table, entry, 1, v, 1) == 0)
            return false;
        target.position = int32_t(v[0]);
        return true;
    }
    case 4:
    case 5: {
        int32_t entry = lookup_entry(7, text, length, &table);
        if (!table)
            return false;
        // A missing entry is not a failure here: the target becomes m_owner_value, and extra[0] is
        // left as the caller had it.
        if (entry < 0) {
            target.position = m_owner_value;
            return true;
        }
        if (g_index_access->tag_values(table, entry, kind == 4 ? 1 : 2, v, 1) == 0)
            return false;
        int32_t base = record_base(m_first_non_text);
        target.position = int32_t(v[0] + uint32_t(base));
        // Stays -1 when no sub-range was asked for or none matches.
        target.extra[0] = -1;
        if (extra != -1) {
            uint32_t count = g_index_access->tag_values(table, entry, 6, nullptr, 0);
            std::vector<uint32_t> pairs;
            if (count >= 2 && count <= MAX_SUB_RANGE_VALUES) {
                try {
                    pairs.resize(count);
                } catch (const std::bad_alloc&) {
                    return false;
                }
                count = std::min(
                    count, g_index_access->tag_values(table, entry, 6, pairs.data(), count));
                for (uint32_t i = 0; i + 1 < count; i += 2) {
                    // The stored numbers are relative, so the base is taken off the one sought:
                    // with base 10, extra 13 matches a stored 3. In 64 bits a large stored number
                    // cannot pass for a negative difference.
                    if (int64_t(pairs[i]) == int64_t(extra) - base) {
                        target.extra[0] = int32_t(pairs[i + 1]);
                        break;
                    }
                }
            }
        }
        return true;
    }
    case 7: {
        // Keys of this index carry an opening brace.
        std::vector<char16_t> key;
        try {
            key.reserve(size_t(length) + 1);
            key.push_back(u'{');
            key.insert(key.end(), text, text + length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        int32_t entry = lookup_entry(5, key.data(), uint32_t(key.size()), &table);
        if (entry < 0 || g_index_access->tag_values(table, entry, 8, v, 2) < 2)
            return false;
        target.position = int32_t(v[0]);
        target.extra[0] = int32_t(v[1]);
        uint32_t further = 0;
        target.extra[1]
            = g_index_access->tag_values(table, entry, 4, &further, 1) ? int32_t(further) : 0;
        return true;
    }
    default: { // 8
        int32_t entry = lookup_entry(8, text, length, &table);
        uint32_t section = 0;
        if (entry < 0 || g_index_access->tag_values(table, entry, 69, &section, 1) == 0)
            return false;
        uint32_t a = 0;
        uint32_t b = 0;
        // These fields are filled before the range is known, so they may have changed even when
        // the result is false.
        target.extra[1] = int32_t(section);
        target.extra[2] = g_index_access->tag_values(table, entry, 5, &a, 1) ? int32_t(a) : 0;
        target.extra[3] = g_index_access->tag_values(table, entry, 70, &b, 1) ? int32_t(b) : 0;
        // A position and length stored with the entry win; otherwise the section's own range
        // serves, so a section from 100 to 350 gives position 100 and length 250.
        if (g_index_access->tag_values(table, entry, 101, v, 2) >= 2) {
            target.position = int32_t(v[0]);
            target.extra[0] = int32_t(v[1]);
            return true;
        }
        uint32_t start = 0;
        uint32_t end = 0;
        if (section >= 32 || !section_range(section, &start, &end) || end < start)
            return false;
        target.position = int32_t(start);
        target.extra[0] = int32_t(end - start);
        return true;
    }
    }
}

} // namespace quil
