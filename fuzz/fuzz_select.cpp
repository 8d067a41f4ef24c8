// Fuzz target: a select statement (bytes as Latin-1 characters) run over a
// small dictionary that the index writer builds once: the statement is
// rewritten, compiled and turned into a plan, and the plan is walked forward
// and backward a few steps.
#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/select_language.h"
#include "database/source_list_document.h"
#include "publish/compiler/index_writer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quil;

class AnyField : public QueryFieldResolver {
public:
    int32_t field_tag(BookDatabase&, BookDatabase&, const char16_t*, uint32_t length) override
    {
        return length % 2 ? 9 : 255;
    }
};

struct Dictionary {
    std::unique_ptr<RecordDatabase> db;
    SourceListDocument* doc = new SourceListDocument();
    Dictionary()
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        const char* words[] = {"a", "ab", "abc", "bat", "eat", "tea", "it's", "zeal", "m1", "m2"};
        IndexRecordWriter writer(1252, 0x409);
        for (const char* w : words) {
            int32_t entry = -1;
            uint32_t one = 1;
            writer.add_entry(reinterpret_cast<const uint8_t*>(w), uint32_t(std::strlen(w)), false,
                &one, 256 + 1, &entry);
            if (w[0] == 'a')
                writer.add_values(entry, &one, 256 + 9);
        }
        int32_t main = writer.write(*db);
        IndexRecordWriter keys(1252, 0x409);
        for (const char* k : {"noun", "verb"}) {
            int32_t entry = -1;
            keys.add_entry(reinterpret_cast<const uint8_t*>(k), 4, false, nullptr, 0, &entry);
            for (uint32_t v : {1u, 3u, 4u})
                keys.add_values(entry, &v, 256 + 70);
        }
        int32_t key_table = keys.write(*db);
        BookDatabase* words_table = open(main, "table=words");
        BookDatabase* pos = open(key_table, "table=pos");
        open(key_table, "special_table=naming");
        pos->allocate_pairs(1);
        pos->set_pair(0, words_table->table_number(), 70);
    }
    BookDatabase* open(int32_t header, const char* parameters)
    {
        auto* t = new BookDatabase();
        // The fixture's own tables open; nothing to check here.
        (void)t->open_index(db.get(), header);
        t->set_parameters(SharedWString::from_bytes(parameters, uint32_t(std::strlen(parameters))));
        doc->add_data_source(t);
        return t;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Kept for the whole run: building the dictionary once keeps each input cheap.
    static Dictionary* dictionary = new Dictionary();
    if (size > 4096)
        return 0;
    std::u16string text(data, data + size);
    AnyField fields;
    QueryServices services;
    services.fields = &fields;
    Ref<SearchResultSet> set;
    if (execute_query(text.data(), uint32_t(text.size()), dictionary->doc, set, services) == 0
        && set) {
        IndexPosition p = set->first();
        for (int i = 0; i < 20 && !(p == POSITION_INVALID); ++i)
            p = set->next(p);
        p = set->previous(POSITION_INVALID);
        for (int i = 0; i < 20 && !(p == POSITION_NONE); ++i)
            p = set->previous(p);
        set->random();
    }
    return 0;
}
