// Object database: a vocabulary-like table of 200,000 rows (a pooled word,
// a note, two numbers) is filled, written into record 0 of an in-memory
// Palm database and loaded back; interning measures the pool's index.
#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/object_database.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

// Times three stages on the same generated table: filling it, writing it out and loading it back.
// fill() makes the rows for all three, but it is timed in BM_Fill alone; the other two call it
// once before their loops. Rates are given in rows, so the three can be compared directly.
constexpr int32_t ROWS = 200000;

// Widens char by char, so the text must be ASCII, as the generated names and notes are.
SharedWString text_of(const std::string& s)
{
    std::u16string u(s.begin(), s.end());
    return shared_of(u);
}

void fill(ObjectDatabase& db)
{
    DbTable* t = db.table(db.create_table(text_of("words")));
    // The order of these calls fixes the column numbers 0 to 3 used in the loop below.
    t->add_column(text_of("orth"), TYPE_POOLED_STRING);
    t->add_column(text_of("note"), TYPE_STRING);
    t->add_column(text_of("hits"), TYPE_UINT);
    t->add_column(text_of("icon"), TYPE_UBYTE);
    for (int32_t i = 0; i < ROWS; ++i) {
        int32_t r = t->add_row();
        // 50,000 different words, each used four times: row 50,000 gets "word0" again. The pooled
        // column thus meets repeated text, while the notes differ in every row.
        t->set_text(r, 0, text_of("word" + std::to_string(i % 50000)));
        t->set_text(r, 1, text_of("a note for row " + std::to_string(i)));
        t->set_int(r, 2, uint32_t(i));
        t->set_int(r, 3, uint32_t(i & 3));
    }
}

std::unique_ptr<RecordDatabase> memory_database()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DUMP"));
}

void BM_Fill(benchmark::State& state)
{
    for (auto _ : state) {
        Ref<ObjectDatabase> db = Ref<ObjectDatabase>::adopt(new ObjectDatabase());
        fill(*db);
        db.reset();
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state)
{
    ObjectDatabase db;
    fill(db);
    for (auto _ : state) {
        // A new file in each pass, so no write finds records left by the one before.
        std::unique_ptr<RecordDatabase> file = memory_database();
        bool ok = db.write_to(file.get());
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state)
{
    ObjectDatabase db;
    fill(db);
    std::unique_ptr<RecordDatabase> file = memory_database();
    // Written once; the loop then loads from this same file repeatedly.
    if (!db.write_to(file.get())) {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state) {
        Ref<ObjectDatabase> loaded;
        int32_t code = ObjectDatabase::open_from(file.get(), loaded);
        // Zero means success.
        if (code)
            state.SkipWithError("load failed");
        else
            loaded.reset();
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

} // namespace
