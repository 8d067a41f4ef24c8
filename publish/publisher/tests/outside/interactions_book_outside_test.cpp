// A drug-interaction database from fixture files (fifty specialities in
// twenty classes) compiled into a book, alone and merged into a
// dictionary's main index, and checked by the reader controller's
// interaction checker over the three tables record 0 names: every pair of
// specialities gives exactly the interactions of their classes, and the
// dictionary still finds every headword.
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "database/book_database.h"
#include "publish/publisher/publisher.h"
#include "readerctl/cart.h"
#include "readerctl/interaction_checker.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace quil {
namespace {

constexpr int SPECIALITIES = 50;
constexpr int CLASSES = 20;

std::string speciality(int k)
{
    return "Medicine " + std::to_string(100 + k);
}

std::string class_name(int c)
{
    return "class of agents " + std::string(1, char('a' + c));
}

// Speciality k belongs to class k % 20, and every third one to another.
std::vector<int> classes_of(int k)
{
    std::vector<int> out {k % CLASSES};
    if (k % 3 == 0 && (k * 7 + 3) % CLASSES != k % CLASSES)
        out.push_back((k * 7 + 3) % CLASSES);
    return out;
}

// Even classes meet the next one, and class 0 meets class 10.
std::vector<std::pair<int, int>> interacting()
{
    std::vector<std::pair<int, int>> out;
    for (int c = 0; c < CLASSES; c += 2)
        out.emplace_back(c, c + 1);
    out.emplace_back(0, 10);
    return out;
}

std::string description(int a, int b)
{
    return "Taken together, " + class_name(a) + " & " + class_name(b) + " raise the risk.";
}

struct InteractionFixture {
    std::filesystem::path folder = test::scratch_path("interactions-book");
    InteractionFixture()
    {
        std::filesystem::create_directories(folder);
        std::string defs = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Specialites>\n";
        for (int k = 0; k < SPECIALITIES; ++k) {
            defs += "  <id_Specialite>\n    <Name>" + speciality(k) + "</Name>\n";
            for (int c : classes_of(k))
                defs += "    <ClassName>" + class_name(c) + "</ClassName>\n";
            defs += "  </id_Specialite>\n";
        }
        write("definitions.xml", defs + "</Specialites>\n");
        std::string pairs = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<interactions>\n";
        for (auto [a, b] : interacting())
            pairs += "  <interaction><class1>" + class_name(a) + "</class1><class2>" + class_name(b)
                + "</class2><desc>"
                + std::string(description(a, b)).replace(description(a, b).find('&'), 1, "&amp;")
                + "</desc></interaction>\n";
        write("interactions.xml", pairs + "</interactions>\n");
    }
    ~InteractionFixture() { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    String path(const std::string& name) const { return path_from_utf8((folder / name).string()); }
};

String utf8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    return t;
}

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The book written with the publisher's indexes by the compile driver, from
// a short source beside it; record 0's bytes.
std::vector<uint8_t> write_book(Publisher& p, const std::string& path)
{
    const std::string source = path + ".html";
    std::ofstream(source, std::ios::binary)
        << "<html><head></head><body><p>Prescriptions</p></body></html>";
    p.set_title(utf8("Interactions"));
    EXPECT_TRUE(
        p.compile_source_file(path_from_utf8(source), CODEPAGE_UTF8, false, true, false, nullptr));
    EXPECT_TRUE(p.compile_file(
        path_from_utf8(path), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true))
        << p.status().error();
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
    std::vector<uint8_t> r0(256);
    EXPECT_TRUE(db && db->read_bytes(0, 0, uint32_t(r0.size()), r0.data()));
    return r0;
}

std::string narrow(const std::u16string& pool, uint32_t offset, uint32_t length)
{
    std::u16string w = pool.substr(offset, length);
    return std::string(w.begin(), w.end());
}

// Every pair of specialities, in both cart orders, checked against the
// classes' interactions. The reader looks from the first item's classes to
// the partners they list, and the file lists each pair once, from class1:
// a cart finds an interaction when its first item holds class1.
void check_every_pair(const std::string& book, const std::vector<uint8_t>& r0)
{
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    int32_t tables[3] = {int32_t(read_be32(r0.data() + 56)), int32_t(read_be32(r0.data() + 60)),
        int32_t(read_be32(r0.data() + 64))};
    std::vector<std::pair<int, int>> pairs = interacting();
    std::set<std::pair<int, int>> meets(pairs.begin(), pairs.end());
    uint32_t with = 0, without = 0;
    for (int x = 0; x < SPECIALITIES; ++x) {
        for (int y = 0; y < SPECIALITIES; ++y) {
            if (x == y)
                continue;
            std::set<std::string> expected;
            for (int a : classes_of(x))
                for (int b : classes_of(y))
                    if (meets.count({a, b}))
                        expected.insert(description(a, b));
            // A check of its own: the finder keeps what it found before.
            InteractionChecker checker;
            ASSERT_FALSE(checker.open_tables(db.get(), tables));
            ReaderListStore store;
            Cart* cart = store.get_cart(SharedWString(u"rx"));
            cart->add(SharedWString(wide(speciality(x)).c_str()), SharedWString(u""));
            cart->add(SharedWString(wide(speciality(y)).c_str()), SharedWString(u""));
            ASSERT_TRUE(checker.take_cart(*cart));
            bool failed = true;
            ASSERT_TRUE(checker.check(failed)) << x << " " << y;
            ASSERT_FALSE(failed);
            const InteractionList& list = checker.interactions();
            std::set<std::string> found;
            for (const InteractionRecord& r : list.records) {
                std::string d
                    = narrow(list.descriptions, r.description_offset, r.description_length);
                found.insert(d);
                // Both classes are named, and the description is theirs.
                std::string c1 = narrow(list.classes, r.class1_offset, r.class1_length);
                std::string c2 = narrow(list.classes, r.class2_offset, r.class2_length);
                EXPECT_EQ(d, description(c1.back() - 'a', c2.back() - 'a'));
                EXPECT_EQ(narrow(list.drugs, r.drug1_offset, r.drug1_length), speciality(x));
                EXPECT_EQ(narrow(list.drugs, r.drug2_offset, r.drug2_length), speciality(y));
            }
            ASSERT_EQ(found, expected) << speciality(x) << " with " << speciality(y);
            (expected.empty() ? without : with)++;
            checker.clear();
        }
    }
    EXPECT_GT(with, 40u);
    EXPECT_GT(without, 1000u);
}

TEST(InteractionBookOutside, TheCheckerFindsTheClassesInteractions)
{
    InteractionFixture f;
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")));
    ASSERT_TRUE(p.load_interaction_database(
        f.path("definitions.xml"), String(u""), 0, f.path("interactions.xml"), String(u""), 0));
    std::string book = (f.folder / "interactions.prc").string();
    std::vector<uint8_t> r0 = write_book(p, book);
    EXPECT_EQ(read_be32(r0.data() + 128) & PUB_FLAG_INTERACTIONS, PUB_FLAG_INTERACTIONS);
    check_every_pair(book, r0);
}

TEST(InteractionBookOutside, MergedIntoADictionaryTheHeadwordsStayFound)
{
    InteractionFixture f;
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, utf8("drugs"), String(u"")));
    IndexBuilder& ib = *p.index_builder();
    int32_t drugs = ib.main_index(reinterpret_cast<const uint8_t*>("drugs"), 5);
    std::vector<std::string> headwords;
    for (int k = 0; k < SPECIALITIES; k += 2)
        headwords.push_back(speciality(k)); // half the specialities are headwords already
    for (int k = 0; k < 30; ++k)
        headwords.push_back("remedy " + std::to_string(k));
    for (const std::string& word : headwords) {
        int32_t entry = -1;
        uint32_t position = 12;
        ASSERT_FALSE(ib.main_writer(drugs)->add_entry(reinterpret_cast<const uint8_t*>(word.data()),
            uint32_t(word.size()), false, &position, 257, &entry));
    }
    ASSERT_TRUE(p.load_interaction_database(
        f.path("definitions.xml"), utf8("drugs"), 1, f.path("interactions.xml"), String(u""), 0));
    EXPECT_TRUE(ib.speciality_reused());
    std::string book = (f.folder / "merged.prc").string();
    std::vector<uint8_t> r0 = write_book(p, book);
    EXPECT_EQ(read_be32(r0.data() + 56), read_be32(r0.data() + 40)); // the dictionary's index
    check_every_pair(book, r0);

    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    Ref<BookDatabase> lookup = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(lookup->open_index(db.get(), int32_t(read_be32(r0.data() + 40))));
    for (int k = 0; k < SPECIALITIES; ++k)
        headwords.push_back(speciality(k));
    for (const std::string& word : headwords) {
        std::u16string w = wide(word);
        IndexPosition at;
        EXPECT_TRUE(lookup->search_key(w.data(), uint32_t(w.size()), at, true)) << word;
    }
}

} // namespace
} // namespace quil
