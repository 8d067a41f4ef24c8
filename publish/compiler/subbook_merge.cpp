// Copying a sub-book's dictionary indexes into the index builder.
#include "publish/compiler/subbook_merge.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/base/counted.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "publish/compiler/index_builder.h"

#include <algorithm>
#include <memory>

namespace quil {

namespace {

// Reads the master index named in record 0 and walks its entries twice over: an outer walk finds
// main indexes, and for each of them an inner walk finds the secondary indexes linked to it. An
// index is copied in two steps, first its keys, which yields a map from source entry numbers to
// target entry numbers, then its tag values, whose references are rewritten through that map. The
// map of a main index is handed to its secondary indexes, so the main index has to be copied
// first. Most failures are gathered in a flag while the walk goes on with the next entry.
constexpr uint8_t MASTER_TAG_MAIN = 1;
constexpr uint8_t MASTER_TAG_SECONDARY = 2;
constexpr uint8_t MASTER_TAG_LINKS = 6;
constexpr uint8_t ENTRY_TAG_HEADWORD = 1;
// Values under tags 21 to 36 are entry numbers in the same index, and those under 37 to 68 are
// entry numbers in a linked index. Both ranges must be renumbered when copied, while values under
// other tags are copied as they are.
constexpr uint8_t LOCAL_REFERENCE_FIRST = 21;
constexpr uint8_t LOCAL_REFERENCE_LAST = 36;
constexpr uint8_t CROSS_REFERENCE_FIRST = 37;
constexpr uint8_t CROSS_REFERENCE_LAST = 68;
// The main index tags copied with the entries, each under its own word.
constexpr uint32_t MAIN_TAG_WORDS[] = {257, 278, 259, 260};
// Tags 3 and 4 with one value per group. Neither lies in a reference range, so they need no
// renumbering.
constexpr uint32_t SECONDARY_TAG_WORDS[] = {259, 260};

uint32_t entry_count(BookDatabase& index)
{
    return index.is_open() ? index.header().total_entries : 0;
}

// The values of tag at entry number i; false when the entry lacks the tag
// or its values cannot be read.
bool tag_values(BookDatabase& index, IndexEntryReader& reader, uint32_t i, uint8_t tag,
    std::vector<uint32_t>& values, uint32_t& per_group)
{
    values.clear();
    IndexPosition p = index.number_to_position(int32_t(i));
    if (p.entry < 0 || reader.seek(p))
        return false;
    uint32_t length = 0;
    // The reader's calls return true for failure, the reverse of this function's own result. A
    // group size of zero is rejected here because the count below is built from it.
    if (reader.find_tag(tag, length, per_group) || per_group == 0)
        return false;
    uint32_t count = reader.count_groups(length, per_group) * per_group;
    values.resize(count);
    // A tag that is present with no values counts as success with an empty vector, so a caller
    // that needs record[0] must test for empty first.
    return count == 0 || !reader.read_values(values.data(), count, true);
}

// A sub-index of the sub-book at a record its master index names; none
// when it cannot be opened.
Ref<BookDatabase> open_sub_index(RecordDatabase& book, uint32_t first_non_text, uint32_t relative)
{
    Ref<BookDatabase> index = Ref<BookDatabase>::adopt(new BookDatabase());
    // The sum is made in 64 bits so that a damaged number cannot wrap round to a valid record:
    // 0xFFFFFFFF plus 2 would become 1 in 32 bits. Sums above 0xFFFF are refused before the index
    // is opened.
    uint64_t record = uint64_t(first_non_text) + relative;
    if (record > 0xFFFF || index->open_index(&book, int32_t(record)))
        index.reset();
    return index;
}

// The key of master entry i in the builder's code page; false when it
// cannot be read.
bool index_name(BookDatabase& master, uint32_t i, int32_t code_page, String& text)
{
    SharedWString name;
    if (master.key_text(master.number_to_position(int32_t(i)), name))
        return false;
    // The key is UTF-16, so its byte length is twice its character count. With a code page of zero
    // or less the text stays in UTF-16.
    text.assign(name.chars(), name.length() * 2, CODEPAGE_UTF16);
    if (code_page > 0)
        text.convert_to(code_page);
    return true;
}

// A key that could not be read is a damaged index: the merge fails, and
// what was copied stays.
bool has_unread_key(const EntryMap& map)
{
    // An entry that find_key left at -1 is found here too, as well as a key that could not be
    // read.
    return std::find(map.begin(), map.end(), -1) != map.end();
}

} // namespace

// Each pass of the loop appends exactly one element, so map[i] belongs to source entry i provided
// the map comes in empty. After an early end the map is shorter than the header's count.
void copy_index_entries(BookDatabase& source, IndexRecordWriter& target, bool always_new,
    EntryMap& map, int32_t document)
{
    uint32_t n = entry_count(source);
    IndexEntryReader reader(source);
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < n; ++i) {
        IndexPosition p = source.number_to_position(int32_t(i));
        // A count in a damaged header can name far more entries than the
        // records hold: the walk ends at the first one that is not there.
        if (p.entry < 0) {
            map.push_back(-1);
            break;
        }
        SharedWString key;
        if (source.key_text(p, key)) {
            map.push_back(-1);
            continue;
        }
        String text;
        text.assign(key.chars(), key.length() * 2, CODEPAGE_UTF16);
        int32_t entry = -1;
        (void)target.find_key(text, always_new, entry);
        map.push_back(entry);
        uint32_t per_group = 0;
        // A negative document turns the link off, as the secondary indexes do. Otherwise the link
        // is added just for entries that carry tag 1 in the source.
        if (document >= 0 && entry >= 0 && reader.usable()
            && tag_values(source, reader, i, ENTRY_TAG_HEADWORD, values, per_group)) {
            uint32_t value = uint32_t(document);
            (void)target.add_values(entry, &value, TAG_MAIN_DOCUMENT);
        }
    }
}

// The map must be complete before this is called, because a local reference may point to an entry
// later than the one that holds it. A negative target_tag_word keeps the source's tag word.
void copy_tag_values(BookDatabase& source, IndexRecordWriter& target, const EntryMap& map,
    uint32_t source_tag_word, int32_t target_tag_word, const EntryMap* linked)
{
    uint8_t tag = uint8_t(source_tag_word & 0xFF);
    uint32_t tag_word = target_tag_word >= 0 ? uint32_t(target_tag_word) : source_tag_word;
    // The group size comes from the word written to the target: 259 is 0x103, tag 3 with groups of
    // one value. A word below 256 has no group size, and nothing is copied.
    uint32_t group = tag_word >> 8;
    IndexEntryReader reader(source);
    if (!reader.usable() || group == 0)
        return;
    bool local = tag >= LOCAL_REFERENCE_FIRST && tag <= LOCAL_REFERENCE_LAST;
    bool cross = tag >= CROSS_REFERENCE_FIRST && tag <= CROSS_REFERENCE_LAST;
    uint32_t n = std::min<uint32_t>(uint32_t(map.size()), entry_count(source));
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t per_group = 0;
        if (map[i] < 0 || !tag_values(source, reader, i, tag, values, per_group))
            continue;
        // A sub-book whose groups are not the target's shape is not copied.
        if (per_group != group)
            continue;
        for (size_t g = 0; g + group <= values.size(); g += group) {
            bool usable = true;
            for (size_t k = g; k < g + group; ++k) {
                const EntryMap* through = local ? &map : cross ? linked : nullptr;
                if (local || cross) {
                    // With a map of {5, -1, 9}, the value 2 becomes 9, while 1 (no target entry)
                    // and 7 (past the end) make the group unusable. A cross reference without a
                    // linked map is dropped the same way.
                    if (!through || values[k] >= through->size() || (*through)[values[k]] < 0) {
                        usable = false;
                        break;
                    }
                    values[k] = uint32_t((*through)[values[k]]);
                }
            }
            // A group is written whole or not at all, so a reference that cannot be resolved takes
            // its companion values with it.
            if (usable)
                (void)target.add_values(map[i], values.data() + g, tag_word);
        }
    }
}

// main_map must be the map of the main index at main_record. That number is relative to the first
// non-text record, like the record numbers in the master's links that it is compared with.
bool merge_secondary_indexes(BookDatabase& master, IndexBuilder& builder, const EntryMap& main_map,
    RecordDatabase& book, uint32_t first_non_text, uint32_t main_record, int32_t main_index)
{
    bool failed = false;
    IndexEntryReader reader(master);
    if (!reader.usable())
        return true;
    uint32_t n = entry_count(master);
    std::vector<uint32_t> record, links;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t per_group = 0;
        // Master entries without a secondary record are passed over and do not count as failures,
        // since the main indexes are listed in the same master.
        if (!tag_values(master, reader, i, MASTER_TAG_SECONDARY, record, per_group)
            || record.empty())
            continue;
        if (!tag_values(master, reader, i, MASTER_TAG_LINKS, links, per_group) || per_group != 2)
            continue;
        String text;
        if (!index_name(master, i, builder.code_page(), text)) {
            failed = true;
            continue;
        }
        // The links are pairs of a main index record and a link tag. One secondary index may serve
        // several main indexes, and only the pairs that name the current one are followed here.
        for (size_t k = 0; k + 2 <= links.size(); k += 2) {
            if (links[k] != main_record)
                continue;
            int32_t link_tag = -1;
            int32_t secondary
                = builder.secondary_index(text.data(), text.byte_length(), main_index, &link_tag);
            IndexRecordWriter* target = builder.secondary_writer(secondary);
            auto source = open_sub_index(book, first_non_text, record[0]);
            // The link tag has to fit in the low byte of a tag word. With 256, the sum further
            // down would be 512, which reads as tag 0 with groups of two.
            if (!target || !source || links[k + 1] > 0xFF) {
                failed = true;
                continue;
            }
            EntryMap map;
            copy_index_entries(*source, *target, false, map, -1);
            failed = has_unread_key(map) || failed;
            for (uint32_t word : SECONDARY_TAG_WORDS)
                copy_tag_values(*source, *target, map, word, -1, nullptr);
            // The link values are numbers of main index entries, so they are looked up in
            // main_map, and they go under the tag the builder gave for this link instead of the
            // source's own.
            copy_tag_values(*source, *target, map, 256 + links[k + 1], link_tag, &main_map);
        }
    }
    return failed;
}

bool merge_book_indexes(BookDatabase& master, IndexBuilder& builder, RecordDatabase& book,
    uint32_t first_non_text, int32_t document)
{
    bool failed = false;
    IndexEntryReader reader(master);
    if (!reader.usable())
        return true;
    uint32_t n = entry_count(master);
    std::vector<uint32_t> record;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t per_group = 0;
        if (!tag_values(master, reader, i, MASTER_TAG_MAIN, record, per_group) || record.empty())
            continue;
        // The source is opened and its name read before the builder is asked for a main index, so
        // a sub-index that fails at either step does not reach the builder.
        auto source = open_sub_index(book, first_non_text, record[0]);
        if (!source) {
            failed = true;
            continue;
        }
        String text;
        if (!index_name(master, i, builder.code_page(), text)) {
            failed = true;
            continue;
        }
        int32_t main = builder.main_index(text.data(), text.byte_length());
        IndexRecordWriter* target = builder.main_writer(main);
        if (!target) {
            failed = true;
            continue;
        }
        EntryMap map;
        copy_index_entries(*source, *target, true, map, document);
        failed = has_unread_key(map) || failed;
        for (uint32_t word : MAIN_TAG_WORDS)
            copy_tag_values(*source, *target, map, word, -1, nullptr);
        // Runs last because it needs the finished map of this main index. record[0] is passed in
        // its relative form, as the links in the master use it.
        if (merge_secondary_indexes(master, builder, map, book, first_non_text, record[0], main))
            failed = true;
    }
    return failed;
}

bool merge_sub_book(RecordDatabase& book, IndexBuilder& builder, int32_t document)
{
    // The buffer reaches to the end of the last field read, 80 + 4 = 84 bytes. A shorter record 0
    // is refused as a failure.
    uint8_t head[BOOK_FIRST_NON_TEXT_OFFSET + 4];
    uint32_t size = 0;
    // The calls on the book return true for success, unlike the index calls in the functions
    // above.
    if (!book.record_size(0, &size) || size < sizeof head
        || !book.read_bytes(0, 0, sizeof head, head))
        return true;
    uint32_t master_record = read_be32(head + BOOK_MASTER_INDEX_OFFSET);
    uint32_t first_non_text = read_be32(head + BOOK_FIRST_NON_TEXT_OFFSET);
    if (master_record == 0xFFFFFFFFu)
        return false;
    // Record 0 names the master index by its record in the book; only the
    // numbers inside the master index count from the first non-text record.
    auto master = open_sub_index(book, 0, master_record);
    if (!master)
        return true;
    return merge_book_indexes(*master, builder, book, first_non_text, document);
}

} // namespace quil
