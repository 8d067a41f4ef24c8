// Outside check: WordNet (Debian's wordnet-base) written as a dictionary
// book through the publisher, its index builder and the e-book writer. The
// reader opens the book; the database's lookups find every headword exactly,
// lead every inflected form of the exception lists to its base headword and
// every synonym key to its main entries; Debian's Palm::PDB reads the
// container and finds index records at the numbers record 0 names. The two
// halves of the dictionary, written as two books and merged as the
// sub-books of a third, give lookups that find every headword of both, each
// linked to the book it came from.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "database/index_records.h"
#include "testsupport/dictionary/dictionary_fixture.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"
#include "testsupport/wordnet_book/wordnet_book.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quil {
namespace {

using namespace testing_wordnet;
using testing_dictionary::lookup_leads_to;
using testing_dictionary::wide;

struct Folder {
    std::filesystem::path root = test::scratch_path("wordnet-book");
    Folder() { std::filesystem::create_directories(root); }
    ~Folder() { std::filesystem::remove_all(root); }
    std::string path(const std::string& name) const { return (root / name).string(); }
};

std::string narrow(const SharedWString& s)
{
    return std::string(s.chars(), s.chars() + s.length());
}

// A reader over the book, holding its tables until it closes.
struct OpenBook {
    std::unique_ptr<RecordDatabase> db;
    BookFileReader reader;
    BookDatabase* words = nullptr;
    BookDatabase* synonyms = nullptr;
    BookDatabase* documents = nullptr;
    int32_t status = -1;

    explicit OpenBook(const std::string& path)
    {
        install_book_index_tables();
        int32_t code = 0;
        db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
        if (!db)
            return;
        status = reader.open(*db, nullptr, 1252, 1252);
        if (status != BOOK_OK)
            return;
        words = reader.open_index_by_kind(0, nullptr);
        synonyms = reader.open_index_by_kind(2, nullptr);
        documents = reader.open_index_by_kind(3, nullptr);
    }
    ~OpenBook()
    {
        for (BookDatabase* t : {words, synonyms, documents})
            if (t)
                book_index_tables().release_table(t);
    }
};

// Every headword found exactly, its entry's position at its paragraph.
void check_headwords(OpenBook& book, const std::vector<std::string>& headwords,
    const std::string& text, uint32_t& found)
{
    found = 0;
    uint32_t misplaced = 0;
    for (const std::string& h : headwords) {
        std::u16string key = wide(h);
        IndexPosition p;
        if (!book.words->search_key(key.data(), uint32_t(key.size()), p, true)) {
            if (headwords.size() - found <= 20)
                ADD_FAILURE() << "headword not found: " << h;
            continue;
        }
        ++found;
        if (text.empty())
            continue;
        // Keys the index takes as equal share an entry (and a form's own key
        // may stand beside it): one of their positions holds this
        // headword's paragraph.
        bool placed = false;
        (void)book.words->search_key(key.data(), uint32_t(key.size()), p, false);
        for (;;) {
            for (uint32_t at : test::index_tag_values(*book.words, p, 1))
                placed |= text.compare(at, 6 + h.size(), "<p><b>" + h) == 0;
            if (placed || book.words->step_if_equal(p, true))
                break;
        }
        if (!placed && ++misplaced <= 20)
            ADD_FAILURE() << "no paragraph at the position of " << h;
    }
    EXPECT_EQ(misplaced, 0u);
}

TEST(WordNetBook, TheReaderFindsEveryHeadwordFormAndSynonym)
{
    WordNet w = read_wordnet();
    ASSERT_TRUE(w.ok) << "wordnet-base data missing in " << wordnet_folder();
    Folder folder;
    const std::string path = folder.path("wordnet.prc");
    BookResult r = write_wordnet_book(w, nullptr, path, "WordNet");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.headwords, w.headwords.size());
    EXPECT_GT(r.headwords, 140000u);

    OpenBook book(path);
    ASSERT_EQ(book.status, BOOK_OK);
    ASSERT_NE(book.words, nullptr);
    ASSERT_NE(book.synonyms, nullptr);
    ASSERT_EQ(book.words->inflection_kind(), 2);
    const std::string text = test::served_text(book.reader);
    EXPECT_EQ(text.size(), r.text_length);
    uint32_t found = 0;
    check_headwords(book, w.headwords, text, found);
    EXPECT_EQ(found, w.headwords.size());

    uint32_t forms = 0, lost = 0;
    for (const auto& [base, list] : w.forms)
        for (const auto& [form, name] : list) {
            ++forms;
            if (!lookup_leads_to(*book.words, form, base) && ++lost <= 20)
                ADD_FAILURE() << form << " does not lead to " << base;
        }
    EXPECT_EQ(lost, 0u) << "of " << forms;

    uint32_t keys = 0, links = 0, wrong = 0;
    // The entries of each headword's spelling, looked up once: a headword is
    // the synonym of every key it shares a sense with. The main entry of h
    // may be kept under an equal spelling.
    std::unordered_map<std::string_view, std::vector<IndexPosition>> spellings;
    auto entries_of = [&](const std::string& h) -> const std::vector<IndexPosition>& {
        auto [at, added] = spellings.try_emplace(h);
        std::u16string hw = wide(h);
        IndexPosition hp;
        if (added && book.words->search_key(hw.data(), uint32_t(hw.size()), hp, false))
            do
                at->second.push_back(hp);
            while (!book.words->step_if_equal(hp, true));
        return at->second;
    };
    for (const auto& [key, heads] : w.synonyms) {
        ++keys;
        std::u16string k = wide(key);
        IndexPosition p;
        std::vector<IndexPosition> shown;
        if (book.synonyms->search_key(k.data(), uint32_t(k.size()), p, true))
            for (uint32_t v : test::index_tag_values(*book.synonyms, p, 37))
                shown.push_back(book.words->number_to_position(int32_t(v)));
        for (const std::string& h : heads) {
            ++links;
            bool ok = false;
            for (const IndexPosition& hp : entries_of(h))
                for (const IndexPosition& q : shown)
                    ok |= q == hp;
            if (!ok && ++wrong <= 20)
                ADD_FAILURE() << "synonym " << key << " does not lead to " << h;
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << links;
    std::printf("[ wordnet  ] %u headwords found of %zu, %u forms (%u with keys of their own, "
                "%u without a headword base), %u synonym keys with %u links, %u bytes of text\n",
        found, w.headwords.size(), forms, r.form_keys, w.forms_without_base, keys, links,
        r.text_length);

    // Palm::PDB reads the container; record 0's index numbers name index
    // header records.
    int status = -1;
    std::vector<std::string> lines = test::palm_pdb_lines(path, status);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines[0]);
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[1], "type=BOOK");
    EXPECT_EQ(lines[2], "creator=QUIL");
    EXPECT_EQ(lines[9], "records=" + std::to_string(book.db->record_count()));
    uint8_t r0[236] = {};
    ASSERT_TRUE(book.db->read_bytes(0, 0, sizeof r0, r0));
    for (uint32_t offset : {40u, 44u, 48u, 52u, 76u}) {
        uint32_t record = read_be32(r0 + offset);
        ASSERT_LT(record, book.db->record_count()) << offset;
        const std::string prefix = "record " + std::to_string(record) + " ";
        bool index_record = false;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                index_record = line.find("data=494e4458") != std::string::npos; // "INDX"
        EXPECT_TRUE(index_record) << "offset " << offset << " names record " << record;
    }
}

TEST(WordNetBook, TwoHalvesMergedAsSubBooksFindEveryHeadwordInItsBook)
{
    WordNet w = read_wordnet();
    ASSERT_TRUE(w.ok) << "wordnet-base data missing in " << wordnet_folder();
    Folder folder;
    std::set<std::string> halves[2];
    for (size_t i = 0; i < w.headwords.size(); ++i) {
        std::set<std::string>& half = halves[i * 2 / w.headwords.size()];
        half.insert(half.end(), w.headwords[i]); // in order: each goes in at the end
    }
    const std::string names[2] = {"WordNetA", "WordNetM"};
    std::vector<std::pair<std::string, std::string>> sub_books;
    for (int k = 0; k < 2; ++k) {
        std::string path = folder.path(names[k] + ".prc");
        BookResult r = write_wordnet_book(w, &halves[k], path, names[k]);
        ASSERT_TRUE(r.ok) << r.why;
        sub_books.push_back({path, names[k]});
    }
    const std::string path = folder.path("merged.prc");
    BookResult r = write_merged_book(sub_books, path, "WordNetBoth");
    ASSERT_TRUE(r.ok) << r.why;

    OpenBook book(path);
    ASSERT_EQ(book.status, BOOK_OK);
    ASSERT_NE(book.words, nullptr);
    ASSERT_NE(book.documents, nullptr);
    ASSERT_EQ(book.documents->header().total_entries, 2u);
    uint32_t found = 0, misfiled = 0;
    check_headwords(book, w.headwords, std::string(), found);
    EXPECT_EQ(found, w.headwords.size());
    for (int k = 0; k < 2; ++k)
        for (const std::string& h : halves[k]) {
            std::u16string key = wide(h);
            IndexPosition p;
            if (!book.words->search_key(key.data(), uint32_t(key.size()), p, false))
                continue; // counted above
            // The entries of an equal spelling may come from either book, and
            // a form's own key stands beside them unlinked.
            bool linked = false;
            for (;;) {
                for (uint32_t doc : test::index_tag_values(*book.words, p, 41)) {
                    SharedWString name;
                    IndexPosition d = book.documents->number_to_position(int32_t(doc));
                    linked |= d.record >= 0 && !book.documents->key_text(d, name)
                        && narrow(name) == names[k];
                }
                if (linked || book.words->step_if_equal(p, true))
                    break;
            }
            if (!linked && ++misfiled <= 20)
                ADD_FAILURE() << h << " is not linked to " << names[k];
        }
    EXPECT_EQ(misfiled, 0u);
    std::printf("[ wordnet  ] merged: %u headwords of %zu found, %zu + %zu in the two books\n",
        found, w.headwords.size(), halves[0].size(), halves[1].size());
}

} // namespace
} // namespace quil
