// The rewrite of a copied child book's records (see child_books.h). It runs
// in two passes: the first reads record 0 and walks the index records,
// checking every count and number against the book; only then the second
// cuts, writes and moves.
#include "publish/publisher/child_books.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "publish/compiler/ebook_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quil {

namespace {

// Marks a record 0 field that names no record. Such a field keeps this value when the numbers
// around it are moved.
constexpr uint32_t NONE = 0xFFFFFFFFu;
// The counts at offsets 24 and 52 are both needed to measure an index, and the second one ends at
// byte 56.
constexpr uint32_t INDEX_HEADER_MIN = 56;
// Old index records are shrunk to this size and not deleted, so the records behind them keep their
// numbers. A record this short is also passed over by find_index_runs.
constexpr uint32_t INDEX_CUT_SIZE = 4;
// Record numbers go to the database as 16-bit values, so inserting must not take the book past
// this count.
constexpr uint32_t MAX_RECORDS = 0xFFFF;

// Record numbers of record 0 that lie behind the index records: the first
// picture, Huffman, DATP, FDST, FCIS and FLIS records.
constexpr uint32_t LATER_RECORD_OFFSETS[] = {108, 112, 120, 192, 200, 208};
constexpr uint32_t DROPPED_INDEX_OFFSETS[] = {68, 72};

struct IndexRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

// The index records of the book, each index as one run; false when a count
// names records the book lacks.
bool find_index_runs(RecordDatabase& book, std::vector<IndexRun>& runs)
{
    uint32_t n = book.record_count();
    // Record 0 is the book's header, so the walk starts at 1. A record that is not an index header
    // moves it on by one, an index by its whole span.
    for (uint32_t r = 1; r < n;) {
        uint32_t size = 0;
        uint8_t head[60];
        if (!book.record_size(uint16_t(r), &size))
            return false;
        if (size < INDEX_HEADER_MIN || !book.read_bytes(uint16_t(r), 0, 4, head)
            || std::memcmp(head, "INDX", 4) != 0) {
            ++r;
            continue;
        }
        // The header may be only 56 bytes long, so no more is read than the record holds; the
        // field at 56 is used only after its own size check.
        uint32_t readable = std::min<uint32_t>(size, sizeof head);
        if (!book.read_bytes(uint16_t(r), 0, readable, head))
            return false;
        // The sum is made in 64 bits so that huge counts cannot wrap round to a small span. With 3
        // at offset 24, 1 at 52 and 0 at 16, an index at record 10 spans 5 records and the walk
        // goes on at 15.
        uint64_t span = 1 + uint64_t(read_be32(head + 24)) + read_be32(head + 52);
        if (read_be32(head + 16) != 0) {
            if (size < 60)
                return false;
            span += read_be32(head + 56);
        }
        // A run may end exactly at the last record: 10 + 5 passes with 15 records and fails with
        // 14.
        if (uint64_t(r) + span > n)
            return false;
        runs.push_back({r, uint32_t(span)});
        r += uint32_t(span);
    }
    return true;
}

// Turns a record number counted from the new index's start into one of the book: 3 with first 120
// gives 123, and a negative number gives NONE.
uint32_t new_slot(int32_t record, uint32_t first)
{
    return record < 0 ? NONE : first + uint32_t(record);
}

} // namespace

bool child_record0_usable(RecordDatabase& book, uint32_t& version)
{
    // The version is filled in before the header length is tested, so it can be non-zero although
    // the result is false. Its range is left to the caller.
    version = 0;
    uint32_t type = 0, creator = 0, size = 0;
    uint8_t head[40];
    if (!book.info(nullptr, nullptr, nullptr, &type, &creator) || type != four_cc("BOOK")
        || creator != four_cc("QUIL") || book.record_count() == 0 || !book.record_size(0, &size)
        || size < sizeof head || !book.read_bytes(0, 0, sizeof head, head))
        return false;
    uint64_t header_length = read_be32(head + 20);
    version = read_be32(head + 36);
    return uint64_t(size) >= header_length + TEXT_HEADER_SIZE;
}

// The new index and the new record 0 are prepared in memory first, and only then is the book
// touched. A write that fails after that leaves the book partly changed; copy_book_with_index
// deletes its copy on any code but 0.
int32_t rewrite_child_book(RecordDatabase& book, const ChildBookRewrite& how)
{
    // ---- checks: nothing is changed until all have passed ----
    uint32_t n = book.record_count();
    uint32_t size0 = 0;
    if (n == 0 || !book.record_size(0, &size0) || size0 < CHILD_RECORD0_MIN_SIZE)
        return CHILD_ERR_RECORD0;
    std::vector<uint8_t> record0(size0);
    if (!book.read_bytes(0, 0, size0, record0.data()))
        return CHILD_ERR_RECORD0;
    uint32_t version = read_be32(record0.data() + 36);
    uint64_t header_end = TEXT_HEADER_SIZE + uint64_t(read_be32(record0.data() + 20));
    // The header must hold every field rewritten below.
    if (version <= 3 || header_end > size0 || header_end < CHILD_RECORD0_MIN_SIZE)
        return CHILD_ERR_RECORD0;

    std::vector<IndexRun> runs;
    if (!find_index_runs(book, runs))
        return CHILD_ERR_INDEX_RECORDS;
    uint32_t removed = 0;
    for (const IndexRun& run : runs)
        removed += run.count;
    // A book without index records has no run to start from, so the place is taken from the number
    // its header holds at offset 80.
    uint32_t first = runs.empty() ? read_be32(record0.data() + 80) : runs.front().first;
    uint32_t added = 0;
    std::vector<std::vector<uint8_t>> fresh;
    if (how.index) {
        // New records go over the old ones, so those must be one run.
        for (size_t i = 1; i < runs.size(); ++i)
            if (runs[i].first != runs[i - 1].first + runs[i - 1].count)
                return CHILD_ERR_INDEX_RECORDS;
        // Record 0 must not be overwritten. A first equal to n is allowed and puts the new records
        // at the end.
        if (first == 0 || first > n)
            return CHILD_ERR_INDEX_RECORDS;
        uint32_t m = how.index->record_count();
        // With 7 new records for 5 old ones, 2 are inserted. With fewer new than old, nothing
        // moves and the surplus old records stay in their cut form.
        added = m > removed ? m - removed : 0;
        if (uint64_t(n) + added > MAX_RECORDS)
            return CHILD_ERR_INDEX_RECORDS;
        for (uint32_t k = 0; k < m; ++k) {
            uint32_t size = 0;
            if (!how.index->record_size(uint16_t(k), &size))
                return CHILD_ERR_INDEX_RECORDS;
            // All new records are read before the first change, so a failure here leaves the book
            // as it was.
            fresh.emplace_back(size);
            if (size && !how.index->read_bytes(uint16_t(k), 0, size, fresh.back().data()))
                return CHILD_ERR_INDEX_RECORDS;
        }
    }

    // ---- record 0's new header ----
    uint8_t* h = record0.data();
    if (how.index) {
        const IndexBuildRecords& r = how.records;
        const std::pair<uint32_t, int32_t> slots[] = {{40, r.default_lookup}, {44, r.inflection},
            {48, r.master}, {52, r.first_secondary}, {56, r.speciality}, {60, r.interaction_class},
            {64, r.interaction_text}, {76, r.default_key}, {164, r.document}};
        for (const auto& [offset, record] : slots)
            write_u32_be(h + offset, new_slot(record, first));
        for (uint32_t offset : DROPPED_INDEX_OFFSETS)
            write_u32_be(h + offset, NONE);
        // The item index was among the records cut away, or lies behind.
        uint32_t item = read_be32(h + 232);
        if (item != NONE && item >= first && item < first + removed)
            write_u32_be(h + 232, NONE);
        else if (item != NONE && item >= first)
            write_u32_be(h + 232, item + added);
        for (uint32_t offset : LATER_RECORD_OFFSETS) {
            uint32_t number = read_be32(h + offset);
            // Only numbers at or behind the index move: with first 120 and 2 records added, 130
            // becomes 132 while 90 stays.
            if (number != NONE && number >= first && added)
                write_u32_be(h + offset, number + added);
        }
    } else {
        write_u32_be(h + 80, NONE);
        std::string name = palm_database_name(how.parent_title, version);
        // Clearing the whole field first keeps the tail of a longer old name from showing behind a
        // shorter new one.
        std::memset(h + CHILD_NAME_OFFSET, 0, CHILD_NAME_BYTES);
        std::memcpy(
            h + CHILD_NAME_OFFSET, name.data(), std::min<size_t>(name.size(), CHILD_NAME_BYTES));
        // The link goes right behind the old end of record 0, and its stored length leaves out the
        // zero that follows it.
        write_u32_be(h + CHILD_LINK_OFFSET, size0);
        write_u32_be(h + CHILD_LINK_LENGTH_OFFSET, uint32_t(how.parent_link.size()));
        // Leaves room for at least one zero byte and rounds up to a multiple of four: 500 bytes
        // and a link of 14 give 516.
        size_t grown = (size0 + how.parent_link.size() + 1 + 3) & ~size_t(3);
        if (grown > 0xFFFFFFF0u)
            return CHILD_ERR_RECORD0;
        record0.resize(grown, 0);
        // The resize may have moved the buffer, so h is no longer valid and the address is taken
        // again.
        std::memcpy(record0.data() + size0, how.parent_link.data(), how.parent_link.size());
    }

    // ---- the changes ----
    for (const IndexRun& run : runs)
        for (uint32_t r = run.first; r < run.first + run.count; ++r)
            if (!book.resize_record(uint16_t(r), INDEX_CUT_SIZE))
                return CHILD_ERR_INDEX_RECORDS;
    // The first records go over old ones in place and the rest are inserted behind them. With
    // first 10, 5 old and 7 new, records 10 to 14 are reused, 15 and 16 are inserted, and the old
    // 15 becomes 17, which matches the numbers moved in record 0.
    for (uint32_t k = 0; k < fresh.size(); ++k) {
        uint16_t at = uint16_t(first + k);
        uint32_t size = uint32_t(fresh[k].size());
        PdbRecord* view = nullptr;
        if (k < removed) {
            if (!book.resize_record(at, size))
                return CHILD_ERR_INDEX_RECORDS;
            view = book.get_record(at, true);
        } else {
            view = book.insert_record(at, size);
        }
        if (!view)
            return CHILD_ERR_INDEX_RECORDS;
        bool written = size == 0 || view->write(0, fresh[k].data(), size);
        // The view is released whether or not the write succeeded, and is told which.
        book.release_record(view, written);
        if (!written)
            return CHILD_ERR_INDEX_RECORDS;
    }
    // Only a dependent child's record 0 has grown, by its link; it needs the new size before it is
    // written.
    if (record0.size() != size0 && !book.resize_record(0, uint32_t(record0.size())))
        return CHILD_ERR_INDEX_RECORDS;
    PdbRecord* view = book.get_record(0, true);
    if (!view)
        return CHILD_ERR_INDEX_RECORDS;
    bool written = view->write(0, record0.data(), uint32_t(record0.size()));
    book.release_record(view, written);
    return written ? 0 : CHILD_ERR_INDEX_RECORDS;
}

} // namespace quil
