// The interaction database of a package: its two files loaded into the
// book's interaction indexes, merged into a dictionary's main index when
// the package says so, and error 209 (definitions kept) when a file or an
// import fails.
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

// Owns a scratch folder for one test: made on construction and removed with all it holds on
// destruction, so it has to outlive any use of the paths it hands out.
struct InteractionFiles {
    std::filesystem::path folder = test::scratch_path("interactions");
    InteractionFiles() { std::filesystem::create_directories(folder); }
    ~InteractionFiles() { std::filesystem::remove_all(folder); }
    // Binary mode keeps the bytes as given on platforms that would otherwise change line ends.
    String file(const std::string& name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return path_from_utf8((folder / name).string());
    }
    // Lies in a folder that exists, so what fails is the file itself and not the way to it.
    String missing() { return path_from_utf8((folder / "none.xml").string()); }
};

// Two specialities with one class each. INTERACTIONS below pairs exactly these two classes, so
// loading it adds no class entry.
const char* DEFINITIONS = "<?xml version=\"1.0\" encoding=\"utf-8\"?><specialites>"
                          "<id_Specialite><Name>aspirin</Name><ClassName>salicylate</ClassName>"
                          "</id_Specialite><id_Specialite><Name>warfarin</Name>"
                          "<ClassName>coumarin</ClassName></id_Specialite></specialites>";
const char* INTERACTIONS = "<?xml version=\"1.0\" encoding=\"utf-8\"?><interactions>"
                           "<interaction><class1>salicylate</class1><class2>coumarin</class2>"
                           "<desc>bleeding risk</desc></interaction></interactions>";

// A publisher reset and ready for loading. Without the builder there is no place for the indexes,
// which is the state the first row of the failure test needs.
struct InteractionBook {
    Publisher p;
    InteractionBook(bool with_builder = true)
    {
        p.reset();
        if (with_builder) {
            EXPECT_TRUE(p.create_index_builder(65001, 9, String(u""), String(u"")));
        }
    }
    // A missing index counts as empty, so a test that expects entries fails on the count and does
    // not crash on a null pointer.
    uint32_t entries(IndexRecordWriter* index) const { return index ? index->entry_count() : 0; }
};

// Two names give 2 specialities. Their classes give 2 class entries, which the pair in the second
// file finds again and does not add to, and its description gives 1 text. The status stays ok()
// although a warning is set, so a warning must not be taken for a failure.
TEST(PublisherInteractions, BothFilesLoadIntoThreeIndexes)
{
    InteractionFiles f;
    InteractionBook b;
    ASSERT_TRUE(b.p.load_interaction_database(f.file("d.xml", DEFINITIONS), String(u""), 0,
        f.file("i.xml", INTERACTIONS), String(u""), 0));
    EXPECT_TRUE(b.p.status().ok());
    EXPECT_EQ(b.p.status().warning(), 67);
    EXPECT_EQ(b.p.book_flags() & PUB_FLAG_INTERACTIONS, PUB_FLAG_INTERACTIONS);
    IndexBuilder& ib = *b.p.index_builder();
    EXPECT_EQ(b.entries(ib.speciality_index()), 2u);
    EXPECT_EQ(b.entries(ib.interaction_class_index()), 2u);
    EXPECT_EQ(b.entries(ib.interaction_text_index()), 1u);
    EXPECT_FALSE(ib.speciality_reused());
    auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    IndexBuildRecords r;
    // build() returns true on failure. The record numbers are then tested against 0 and not for
    // being nonzero, since 0 is a valid record.
    ASSERT_FALSE(ib.build(*db, String(u""), String(u""), r));
    EXPECT_GE(r.speciality, 0);
    EXPECT_GE(r.interaction_class, 0);
    EXPECT_GE(r.interaction_text, 0);
}

// Definitions are loaded before interactions, so a fault in the second file comes too late to take
// the first one back: the two specialities remain. The book flag tells a complete load from a
// partial one and must stay clear in all four rows.
TEST(PublisherInteractions, FailuresAreError209)
{
    InteractionFiles f;
    String defs = f.file("d.xml", DEFINITIONS);
    String pairs = f.file("i.xml", INTERACTIONS);
    // class1 is closed by class2 and the outer elements are left open, so the file can be read but
    // is not well formed.
    String broken = f.file("b.xml", "<interactions><interaction><class1>a</class2>");
    struct Case {
        const char* what;
        bool builder;
        String definitions, interactions;
        bool definitions_kept;
    } cases[] = {
        {"no index builder", false, defs, pairs, false},
        {"no definitions file", true, f.missing(), pairs, false},
        {"no interactions file", true, defs, f.missing(), true},
        {"malformed interactions", true, defs, broken, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new book for each row, since an error or an index kept from the row before would make
        // the next one pass or fail for the wrong reason.
        InteractionBook b(c.builder);
        EXPECT_FALSE(b.p.load_interaction_database(
            c.definitions, String(u""), 0, c.interactions, String(u""), 0));
        EXPECT_EQ(b.p.status().error(), PUB_ERR_INTERACTIONS);
        EXPECT_EQ(b.p.book_flags() & PUB_FLAG_INTERACTIONS, 0u);
        if (c.definitions_kept) {
            EXPECT_EQ(b.entries(b.p.index_builder()->speciality_index()), 2u);
        }
    }
}

// The main index must exist under its name before the load, or there is nothing to merge into.
// Here "drugs" already holds aspirin, so the definitions find that entry and add warfarin: 1 + 1 =
// 2.
TEST(PublisherInteractions, MergeIntoAMainIndexMakesTheSpecialitiesItsEntries)
{
    InteractionFiles f;
    InteractionBook b;
    IndexBuilder& ib = *b.p.index_builder();
    int32_t words = ib.main_index(reinterpret_cast<const uint8_t*>("drugs"), 5);
    int32_t entry = -1;
    ASSERT_FALSE(ib.main_writer(words)->add_entry(
        reinterpret_cast<const uint8_t*>("aspirin"), 7, false, nullptr, 0, &entry));
    ASSERT_TRUE(b.p.load_interaction_database(f.file("d.xml", DEFINITIONS),
        String("drugs", CODEPAGE_UTF8), 1, f.file("i.xml", INTERACTIONS), String(u""), 0));
    EXPECT_TRUE(ib.speciality_reused());
    // Compares pointers: the speciality index has to be the main index's own writer and not a copy
    // with the same entries.
    EXPECT_EQ(ib.speciality_index(), ib.main_writer(words));
    EXPECT_EQ(ib.main_writer(words)->entry_count(), 2u); // aspirin was there, warfarin added
    // Warfarin is new to an index the book already had, yet the merge notes no condition.
    EXPECT_EQ(b.p.status().condition(), 0);
    auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    IndexBuildRecords r;
    ASSERT_FALSE(ib.build(*db, String("drugs", CODEPAGE_UTF8), String(u""), r));
    EXPECT_EQ(r.speciality, r.default_lookup); // written as the main index, once
    // A merge name no index has makes a new index without notice.
    InteractionBook other;
    // The merge is asked for here too, but this book has no index called "nothing". The load still
    // succeeds, and neither index may claim to be reused.
    ASSERT_TRUE(other.p.load_interaction_database(f.file("d2.xml", DEFINITIONS),
        String("nothing", CODEPAGE_UTF8), 1, f.file("i2.xml", INTERACTIONS), String(u""), 2));
    EXPECT_FALSE(other.p.index_builder()->speciality_reused());
    EXPECT_FALSE(other.p.index_builder()->interaction_class_reused());
}

} // namespace
} // namespace quil
