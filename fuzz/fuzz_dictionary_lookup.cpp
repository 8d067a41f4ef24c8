// Fuzz target: a dictionary from bytes. Byte 0 names the record of the
// inflection table, byte 1 the flags of the lookups; then records as a
// 16-bit big-endian length and the record bytes. Looks words up through
// elision, equal entries, the inflection table and compound splitting,
// inflects headwords by form name, searches through a lookup-key table,
// shows display lines, and runs the first record's bytes as a rule program.
#include "database/book_database.h"
#include "database/entry_display.h"
#include "database/inflection_rules.h"
#include "fuzz/fuzz_records_common.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size < 2)
        return 0;
    const uint8_t inflection_record = data[0];
    const uint8_t flags = data[1];
    std::unique_ptr<RecordDatabase> owned = fuzz::memory_record_database(four_cc("DATA"));
    RecordDatabase* db = owned.get();
    if (!db)
        return 0;
    std::vector<uint8_t> first_record;
    fuzz::append_records(*db, data, size, 2, 64, &first_record);
    std::vector<uint8_t> out;
    static const char* const words[]
        = {"walked", "l'eau", "mice", "hausboot", "arbeitsamt", "went", "xy"};
    for (const char* w : words)
        apply_rule(RuleDirection::reduce, reinterpret_cast<const uint8_t*>(w),
            uint32_t(std::strlen(w)), first_record.data(), uint32_t(first_record.size()), out,
            (flags & 1) != 0);
    apply_rule(RuleDirection::inflect, first_record.data(), uint32_t(first_record.size()),
        reinterpret_cast<const uint8_t*>("\x02s\x0c\x03y"), 5, out, false);

    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    if (!table->open_index(db, 0)) {
        // Any answer will do: the target looks for crashes, hangs and leaks.
        (void)table->open_inflection_table(db, inflection_record % (db->record_count() + 1));
        table->set_base_record(0);
        const bool choice = flags & 2, allowed = flags & 4, inflections = !(flags & 8);
        PositionList list;
        std::vector<std::u16string> texts;
        for (const char* w : words)
            texts.emplace_back(w, w + std::strlen(w));
        IndexPosition p = table->number_to_position(0);
        for (int n = 0; n < 8 && !(p == POSITION_INVALID) && !(p == POSITION_NONE); ++n) {
            SharedWString key;
            if (!table->key_text(p, key) && key.chars())
                texts.emplace_back(key.chars(), key.length());
            if (table->move_position(p, 1) != 0)
                break;
        }
        for (const std::u16string& t : texts) {
            list.clear();
            table->lookup_word(t.data(), uint32_t(t.size()), list, choice, allowed, inflections);
            std::u16string suffixed = t + u"s";
            table->lookup_word(
                suffixed.data(), uint32_t(suffixed.size()), list, choice, allowed, inflections);
        }
        // The record the first byte names as a lookup-key table, with the
        // headword table or itself as its naming table.
        Ref<BookDatabase> keys = Ref<BookDatabase>::adopt(new BookDatabase());
        if (db->record_count() > 0
            && !keys->open_index(db, int32_t(inflection_record % db->record_count()))) {
            keys->set_base_record(0);
            BookDatabase* naming = (flags & 16) ? keys.get() : table.get();
            for (const std::u16string& t : texts) {
                PositionList found;
                std::vector<uint8_t> key_flags;
                table->search_lookup_keys(
                    t.data(), uint32_t(t.size()), found, key_flags, *keys, naming);
            }
        }
        DictionaryIndex display(table.get(), nullptr);
        for (uint32_t i = 0; i < list.count() && i < 16; ++i) {
            SharedWString line, form;
            display.entry_text(line, list[i], nullptr, 0);
            display.entry_text(line, list[i], u"orth", 4);
            table->inflected_form(list[i], u"past", 4, form);
            table->inflect(list[i], int32_t(i), form);
        }
        p = table->number_to_position(0);
        for (int n = 0; n < 8 && !(p == POSITION_INVALID) && !(p == POSITION_NONE); ++n) {
            SharedWString line;
            display.entry_text(line, p, nullptr, 0);
            if (table->move_position(p, 1) != 0)
                break;
        }
        PositionList positions;
        ChunkArray<int32_t> kinds;
        table->find_base_forms(u"\u66F8\u304D\u307E\u3059", 4, positions, kinds,
            table->inflection_source(), table.get());
    }
    table.reset();
    return 0;
}
