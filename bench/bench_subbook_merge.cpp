// Sub-book merge: two dictionaries of 70,000 headwords each (a position and
// a text value per entry, a synonym index over a third of them) merged into
// a fresh index builder, then the merged book's indexes written.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "publish/compiler/index_builder.h"
#include "publish/compiler/subbook_merge.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace quil;

// Does not return, so callers need no error path of their own after a failed step. The timed loop
// uses it too, since a failed merge would leave nothing worth timing.
[[noreturn]] void set_up_failed(const char* what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

constexpr uint32_t ENTRIES = 70000;

// Points into the string without a copy. A temporary made from a literal lives until the end of
// the full expression, which covers the call it is passed to but nothing later.
const uint8_t* bytes_of(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Builds the index records first and puts record 0 in front of them afterwards. The seed decides
// the headwords, so different seeds give different books and the same seed repeats one.
std::unique_ptr<RecordDatabase> sub_book(uint32_t seed)
{
    auto db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    IndexBuilder b(1252, 9);
    int32_t words = b.main_index(bytes_of("words"), 5);
    int32_t tag = -1;
    int32_t syn = b.secondary_index(bytes_of("syn"), 3, words, &tag);
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < ENTRIES; ++i) {
        std::string key;
        // Gives keys of 5 to 12 letters; the length is drawn once, before the letters.
        for (uint32_t n = 5 + random() % 8; n > 0; --n)
            key += char('a' + random() % 26);
        int32_t entry = -1;
        uint32_t position = i * 40;
        if (b.main_writer(words)->add_entry(
                bytes_of(key), uint32_t(key.size()), true, &position, 257, &entry))
            set_up_failed("headword");
        // Holds for 23,334 of the 70,000 entries. The synonym's value is the number that add_entry
        // has just returned for its headword, so the headword must be added first.
        if (i % 3 == 0) {
            std::string s = key + "-s";
            uint32_t target = uint32_t(entry);
            int32_t k = -1;
            if (b.secondary_writer(syn)->add_entry(
                    bytes_of(s), uint32_t(s.size()), false, &target, uint32_t(tag), &k))
                set_up_failed("synonym");
        }
    }
    IndexBuildRecords records;
    if (b.build(*db, String("", 1252), String("", 1252), records))
        set_up_failed("sub-book indexes");
    PdbRecord* head = db->insert_record(0, 96);
    if (!head)
        set_up_failed("record 0");
    uint8_t r0[96] = {};
    // The build numbered the records before record 0 was inserted, which moved each of them up by
    // one. A master index built as record 5 is now record 6.
    write_u32_be(r0 + BOOK_MASTER_INDEX_OFFSET, uint32_t(records.master) + 1);
    // There are no text records, so the first record after record 0 is already a non-text one.
    write_u32_be(r0 + BOOK_FIRST_NON_TEXT_OFFSET, 1);
    if (!head->write(0, r0, sizeof r0))
        set_up_failed("record 0 bytes");
    db->release_record(head, true);
    return db;
}

void BM_MergeTwoSubBooks(benchmark::State& state)
{
    auto first = sub_book(1);
    auto second = sub_book(2);
    for (auto _ : state) {
        // Each pass needs an empty builder and, further down, an empty database; otherwise the
        // second pass would merge into the first one's result.
        IndexBuilder book(1252, 9);
        int32_t a = -1, b = -1;
        (void)book.document_index().add_entry(bytes_of("A"), 1, false, nullptr, 0, &a);
        (void)book.document_index().add_entry(bytes_of("B"), 1, false, nullptr, 0, &b);
        // The numbers of the entries "A" and "B" in the document index tell the merge which
        // sub-book it is adding, so those entries come first. A nonzero result counts as failure.
        if (merge_sub_book(*first, book, a) || merge_sub_book(*second, book, b))
            set_up_failed("merge");
        auto out = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
        IndexBuildRecords records;
        if (book.build(*out, String("", 1252), String("", 1252), records))
            set_up_failed("merged indexes");
        benchmark::DoNotOptimize(records.master);
    }
}
BENCHMARK(BM_MergeTwoSubBooks)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
