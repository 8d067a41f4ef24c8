// Fuzz target: a dictionary with its similar-word index and word rules,
// written by the index writer from the words at the start of the input
// (flags byte, then words separated by line feeds up to a 0 byte), then
// damaged by the rest of the input (pairs of a 16-bit big-endian offset into
// the records and a byte to xor there), and searched: similar words, LIKE
// patterns made from the words, and the anagram scan. With flag 0x80 the
// records themselves follow the words (a 16-bit big-endian length and the
// bytes of each), so a written dictionary can be mutated directly; with
// flag 0x40 the dictionary is one written once from a fixed word list.
#include "database/book_database.h"
#include "database/pattern_match.h"
#include "database/similar_words.h"
#include "fuzz/fuzz_records_common.h"
#include "publish/compiler/index_writer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size < 2)
        return 0;
    uint8_t flags = data[0];
    std::vector<std::string> words;
    size_t at = 1;
    std::string word;
    for (; at < size && data[at] != 0; ++at) {
        if (data[at] == '\n') {
            if (!word.empty() && words.size() < 300)
                words.push_back(word);
            word.clear();
        } else if (word.size() < 40) {
            word.push_back(char(data[at]));
        }
    }
    if (!word.empty())
        words.push_back(word);
    if (words.empty())
        return 0;
    ++at;
    std::unique_ptr<RecordDatabase> db = fuzz::memory_record_database(four_cc("DATA"));
    if (!db)
        return 0;
    int32_t code_page = (flags & 2) ? CODEPAGE_UTF8 : 1252;
    if (flags & 0x80) {
        at = fuzz::append_records(*db, data, size, at, 200);
    } else {
        // Writing the dictionary is most of a run's time. With flag 0x40 it
        // is written once per flag set from a fixed word list (the input's
        // words are then only searched for), so the fuzzer spends its time on
        // damage and searches; otherwise the one written for the last word
        // list is kept, as most mutations change only the damage.
        static const std::vector<std::string> FIXED = {"here", "there", "where", "heres", "add",
            "and", "any", "ant", "ante", "anew", "aged", "ages", "read", "reader", "readers",
            "reading", "bread", "broad", "board", "books", "booked", "looks", "cooks", "hooks",
            "caf\xC3\xA9", "na\xC3\xAFve", "\xC3\xA9t\xC3\xA9",
            "stra\xC3\x9F"
            "e",
            "ma\xC3\xB1"
            "ana"};
        const std::vector<std::string>& built = (flags & 0x40) ? FIXED : words;
        struct Written {
            uint8_t flags = 0xFF;
            std::vector<std::string> words;
            std::vector<std::vector<uint8_t>> records;
        };
        static Written cache[8 + 1];
        Written& last = cache[(flags & 0x40) ? (flags & 7) : 8];
        if (last.flags != (flags & 7) || last.words != built) {
            last = Written();
            std::unique_ptr<RecordDatabase> fresh = fuzz::memory_record_database(four_cc("DATA"));
            IndexRecordWriter writer(code_page, (flags & 4) ? 0x0C0A : 0x0409);
            writer.enable_similar_words(true, (flags & 1) == 0);
            for (const std::string& w : built)
                writer.add_entry(reinterpret_cast<const uint8_t*>(w.data()), uint32_t(w.size()),
                    false, nullptr, 0, nullptr);
            if (!fresh || writer.write(*fresh) < 0)
                return 0;
            for (uint16_t r = 0; r < fresh->record_count(); ++r) {
                PdbRecord* record = fresh->get_record(r, false);
                if (!record)
                    return 0;
                last.records.emplace_back(record->data(), record->data() + record->size());
                fresh->release_record(record, false);
            }
            last.flags = uint8_t(flags & 7);
            last.words = built;
        }
        for (const std::vector<uint8_t>& bytes : last.records) {
            PdbRecord* record = db->insert_record(db->record_count(), uint32_t(bytes.size()));
            if (!record)
                return 0;
            if (!bytes.empty())
                record->write(0, bytes.data(), uint32_t(bytes.size()));
            db->release_record(record, true);
        }
    }
    if (flags & 0x80)
        at = size;
    // Damage: offsets run through the records one after another.
    for (; at + 3 <= size; at += 3) {
        uint32_t offset = uint32_t(data[at]) << 8 | data[at + 1];
        for (uint16_t r = 0; r < db->record_count(); ++r) {
            PdbRecord* record = db->get_record(r, true);
            if (!record)
                break;
            uint32_t length = record->size();
            if (offset < length) {
                uint8_t b = uint8_t(record->data()[offset] ^ data[at + 2]);
                record->write(offset, &b, 1);
                db->release_record(record, true);
                break;
            }
            db->release_record(record, false);
            offset -= length;
        }
    }
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    if (!table->open_index(db.get(), 0)) {
        KeyCollation c = table->collation();
        PatternWeights weights = pattern_weights(c);
        for (size_t i = 0; i < words.size() && i < 8; ++i) {
            const std::string& w = words[i];
            std::vector<SimilarCandidate> list;
            table->similar_words(
                reinterpret_cast<const uint8_t*>(w.data()), uint32_t(w.size()), list, 6, i % 2);
            std::string pattern = w;
            pattern[pattern.size() / 2] = '_';
            pattern.insert(pattern.size() / 3, "%");
            std::vector<uint8_t> form = table->to_table_form(
                reinterpret_cast<const uint8_t*>(pattern.data()), uint32_t(pattern.size()), 1252);
            LikePattern like;
            if (!like.compile(
                    form.data(), uint32_t(form.size()), LIKE_ONE_CHAR, LIKE_ANY_RUN, weights)) {
                IndexPosition p {1, 0};
                for (int n = 0; n < 400; ++n) {
                    if (table->match_like(like, p) == -1 || table->move_position(p, 1) != 0)
                        break;
                }
            }
            LetterSet set;
            if (!set.compile(form.data(), uint32_t(form.size()), i % 3, i % 2, weights)) {
                int32_t n = table->next_fitting_entry(set, 0);
                for (int k = 0; k < 50 && n >= 0; ++k)
                    n = table->next_fitting_entry(set, n + 1);
            }
        }
    }
    table.reset();
    return 0;
}
