// The interaction import: specialities linked to their classes, class pairs
// linked to their descriptions, elements out of place ignored, conditions
// only for indexes the book already had, and failed records marked while
// the rest is imported. Links are read back from the written indexes.
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "markup/markup_document.h"
#include "publish/publisher/interaction_import.h"
#include "testsupport/dictionary/index_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using Values = std::vector<uint32_t>;

// The mode has to be set before parse(), which is what reads the text. The text passes through
// c_str() and so would end at a NUL byte.
void parse_xml(MarkupDocument& doc, const std::string& xml)
{
    doc.set_parse_mode(PARSE_XML);
    String text(xml.c_str(), CODEPAGE_UTF8);
    doc.parse(text);
}

struct Indexes {
    // The three indexes form a chain: specialities link to classes, and classes link to one
    // another and to texts. The importer fills them in memory; write() must run before values() or
    // descriptions() can read anything back.
    IndexRecordWriter specialities {65001, 9};
    IndexRecordWriter classes {65001, 9};
    RawRecordIndexWriter texts {65001, -1};
    std::unique_ptr<RecordDatabase> db;
    // In the order specialities, classes, texts, which is also the meaning of the index passed to
    // values(). -1 means not written.
    int32_t records[3] = {-1, -1, -1};

    // Written as the index builder writes them, links resolved.
    void write()
    {
        // Links have to be resolved before the writers write. What the tests read back afterwards
        // are the targets' places in key order, not the order of entry. A failed assertion leaves
        // write() alone: db and the records then keep null and -1, and the calling test goes on.
        ASSERT_FALSE(specialities.resolve_cross_references(
            INTERACTION_TAG_CLASS, classes, false, false, false));
        ASSERT_FALSE(
            classes.resolve_cross_references(INTERACTION_TAG_TEXT, texts, false, false, false));
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        records[0] = specialities.write(*db);
        records[1] = classes.write(*db);
        records[2] = texts.write(*db);
    }
    Values values(int index, const std::u16string& key, uint8_t tag)
    {
        return test::index_tag_values(db.get(), records[index], key, tag);
    }
    // The key text of each entry of the description index, in key order.
    std::vector<std::string> descriptions()
    {
        std::vector<std::string> out;
        Ref<BookDatabase> t = Ref<BookDatabase>::adopt(new BookDatabase());
        // A true return means the index could not be opened. The list is then empty, which a test
        // sees as a mismatch.
        if (t->open_index(db.get(), records[2]))
            return out;
        for (uint32_t i = 0; i < t->header().total_entries; ++i) {
            SharedWString text;
            IndexPosition p = t->number_to_position(int32_t(i));
            if (!t->key_text(p, text)) { // false: read
                std::u16string w(text.chars() ? text.chars() : u"", text.length());
                // Cuts each UTF-16 unit down to one char, so this holds for ASCII descriptions, as
                // the tests here use. A key that cannot be read is left out, which makes the list
                // shorter.
                out.emplace_back(w.begin(), w.end());
            }
        }
        return out;
    }
};

// Element names match without regard to case, as className and NAME show. Name and ClassName count
// inside an id_Specialite alone, so Stray and Loose are not entered. The last speciality has an
// element where its text should be and therefore no name, and its class x is dropped with it. That
// leaves 2 specialities and 4 classes.
TEST(InteractionImport, SpecialitiesTakeEveryClassOfTheirEntry)
{
    MarkupDocument doc;
    parse_xml(doc,
        "<Specialites>"
        "<id_Specialite><Name>Aspirin</Name><ClassName>salicylate</ClassName>"
        "<ClassName>nsaid</ClassName><className>analgesic</className></id_Specialite>"
        "<id_Specialite><NAME>Warfarin</NAME><ClassName>coumarin</ClassName>"
        "</id_Specialite>"
        "<other><Name>Stray</Name><ClassName>ignored</ClassName></other>"
        "<Name>Loose</Name>"
        "<id_Specialite><Name><b>not text</b></Name><ClassName>x</ClassName></id_Specialite>"
        "</Specialites>");
    Indexes ix;
    InteractionImporter importer;
    // The importer returns false on success and true when a record failed, the reverse of the
    // publisher's own calls.
    EXPECT_FALSE(importer.import_definitions(doc, ix.specialities, ix.classes, false, false));
    EXPECT_EQ(importer.condition(), 0); // new indexes: no 118, no 119
    EXPECT_EQ(ix.specialities.entry_count(), 2u);
    EXPECT_EQ(ix.classes.entry_count(), 4u);
    ix.write();
    // Class keys in key order: analgesic 0, coumarin 1, nsaid 2, salicylate 3.
    Values aspirin = ix.values(0, u"Aspirin", 40);
    // Sorted because the test is about which classes are linked, not about the order in which the
    // links are stored.
    std::sort(aspirin.begin(), aspirin.end());
    EXPECT_EQ(aspirin, Values({0, 2, 3}));
    // One link, to class number 1, coumarin. A class taken by mistake from the speciality before
    // it would show here as a second value.
    EXPECT_EQ(ix.values(0, u"Warfarin", 40), Values({1}));
    EXPECT_EQ(ix.values(0, u"Stray", 40), Values());
}

// A flag tells the importer that the book already had that index, so a key it has to add is worth
// a notice. "New" is missing from the specialities in all four rows, while "known" is put into the
// classes beforehand, so the class flag alone gives no condition.
TEST(InteractionImport, IndexesTheBookHadNoteNewKeys)
{
    MarkupDocument doc;
    parse_xml(doc,
        "<d><id_Specialite><Name>New</Name><ClassName>known</ClassName>"
        "</id_Specialite></d>");
    struct Case {
        bool warn_specialities, warn_classes;
        int32_t condition;
    } cases[] = {{true, false, INTERACTION_COND_NEW_SPECIALITY}, {false, true, 0},
        {true, true, INTERACTION_COND_NEW_SPECIALITY}, {false, false, 0}};
    for (const Case& c : cases) {
        Indexes ix;
        int32_t known = -1;
        // find_key() enters a key it does not find. That makes "known" an existing class before
        // the import runs.
        ix.classes.find_key(String(u"known"), false, known);
        InteractionImporter importer;
        EXPECT_FALSE(importer.import_definitions(
            doc, ix.specialities, ix.classes, c.warn_specialities, c.warn_classes));
        EXPECT_EQ(importer.condition(), c.condition);
    }
    // A class the reused index lacked is noted too.
    MarkupDocument fresh;
    parse_xml(fresh,
        "<d><id_Specialite><Name>A</Name><ClassName>unheard</ClassName>"
        "</id_Specialite></d>");
    // Fresh indexes without the class, so the same flag that gave nothing in the second row above
    // now gives a condition.
    Indexes ix;
    InteractionImporter importer;
    EXPECT_FALSE(importer.import_definitions(fresh, ix.specialities, ix.classes, false, true));
    EXPECT_EQ(importer.condition(), INTERACTION_COND_NEW_CLASS);
}

// Links are stored on the entry of the first class. The pair salicylate and coumarin gives
// salicylate the partner 0 and the description 1, and coumarin nothing. A pair without a
// description links to the empty text, number 0. A repeated class1 is ignored. With no first class
// there is nothing to link from, but the second class and the description are still entered.
TEST(InteractionImport, InteractionsLinkClassPairsToTheirDescriptions)
{
    MarkupDocument doc;
    parse_xml(doc,
        "<interactions>"
        "<interaction><class1>salicylate</class1><class2>coumarin</class2>"
        "<desc>bleeding <i>risk</i> rises</desc></interaction>"
        "<interaction><class1>nsaid</class1><class2>coumarin</class2></interaction>"
        "<interaction><class1>lonely</class1></interaction>"
        "<interaction><class2>other</class2><desc>no first class</desc></interaction>"
        "<interaction><class1>nsaid</class1><class1>ignored</class1>"
        "<class2>salicylate</class2><desc>same &amp; more</desc></interaction>"
        "</interactions>");
    Indexes ix;
    InteractionImporter importer;
    EXPECT_FALSE(importer.import_interactions(doc, ix.classes, ix.texts));
    // This call takes no flags: classes it has to add are noted even though the index started
    // empty, unlike import_definitions() with its flags off.
    EXPECT_EQ(importer.condition(), INTERACTION_COND_NEW_CLASS);
    ix.write();
    // Classes in key order: coumarin 0, lonely 1, nsaid 2, other 3, salicylate 4.
    EXPECT_EQ(ix.classes.entry_count(), 5u);
    std::vector<std::string> texts = ix.descriptions();
    // Descriptions in key order; "bleeding " was entered and " rises" describes.
    EXPECT_EQ(texts,
        std::vector<std::string>({"", " rises", "bleeding ", "no first class", "same & more"}));
    EXPECT_EQ(ix.values(1, u"salicylate", 23), Values({0}));
    EXPECT_EQ(ix.values(1, u"salicylate", 37), Values({1}));
    // Two interactions start from nsaid, so its links gather: partners coumarin 0 and salicylate
    // 4, with the texts 0 (empty) and 4 ("same & more").
    EXPECT_EQ(ix.values(1, u"nsaid", 23), Values({0, 4}));
    EXPECT_EQ(ix.values(1, u"nsaid", 37), Values({0, 4}));
    EXPECT_EQ(ix.values(1, u"lonely", 23), Values()); // entered, no link
    EXPECT_EQ(ix.values(1, u"coumarin", 23), Values());
}

TEST(InteractionImport, ABadRecordFailsTheImportAndTheRestGoesOn)
{
    // A UTF-16 class index whose code table is full refuses a key with a
    // Latin letter it lacks: that record fails, the others are imported.
    Indexes ix;
    // Used in place of ix.classes throughout this test; the other two indexes of ix serve as
    // usual.
    IndexRecordWriter classes(CODEPAGE_UTF16, 0x411);
    std::vector<char16_t> kept;
    // Enters one-character keys from three ranges until the code table has no room left. Once it
    // is full the inner loop does not run for the ranges still to come.
    for (auto [from, to] :
        {std::pair<char16_t, char16_t> {0x3100, 0x3180}, {0xFF01, 0xFF60}, {0x100, 0x300}})
        for (char16_t c = from; c < to && !classes.code_table().full(); ++c) {
            // Reset for each key, so -1 after the call means the key was refused. Kept holds keys
            // known to be in the index, from which two good classes are taken below.
            int32_t e = -1;
            classes.find_key(String(std::u16string(1, c).c_str()), false, e);
            if (e >= 0)
                kept.push_back(c);
        }
    ASSERT_TRUE(classes.code_table().full());
    char16_t lost = 0;
    // Looks for a character that did not get into the full table; 0 at the end means none was
    // found. U+0152 and U+0153 are passed over as candidates.
    for (char16_t c = 0x100; c < 0x300 && !lost; ++c)
        if (classes.code_table().index_of(c) < 0 && c != 0x152 && c != 0x153)
            lost = c;
    ASSERT_NE(lost, 0);
    auto u8 = [](char16_t c) { return path_to_utf8(std::u16string(1, c).c_str()); };
    const std::string refused = u8(lost), one = u8(kept[0]), two = u8(kept[1]);
    MarkupDocument defs;
    // The refused class comes first in its speciality and a good one follows, so the import has to
    // go on within the same entry as well as to the next one.
    parse_xml(defs,
        "<d><id_Specialite><Name>Good</Name><ClassName>" + refused + "</ClassName><ClassName>" + one
            + "</ClassName></id_Specialite>" + "<id_Specialite><Name>Next</Name><ClassName>" + two
            + "</ClassName>" + "</id_Specialite></d>");
    InteractionImporter importer;
    EXPECT_TRUE(importer.import_definitions(defs, ix.specialities, classes, false, false));
    for (const char16_t* name : {u"Good", u"Next"}) {
        int32_t entry = -1;
        // find_key() would enter a name that was missing, so its success proves little. The class
        // tag is the proof that the import made the entry and linked it.
        EXPECT_FALSE(ix.specialities.find_key(String(name), false, entry));
        EXPECT_TRUE(ix.specialities.has_tag(entry, INTERACTION_TAG_CLASS));
    }
    MarkupDocument pairs;
    // The first pair fails at its first class. The second is made of two keys the index already
    // holds, so it needs no room in the table and must get its link.
    parse_xml(pairs,
        "<i><interaction><class1>" + refused + "</class1><class2>" + one
            + "</class2></interaction><interaction><class1>" + two + "</class1><class2>" + one
            + "</class2></interaction></i>");
    EXPECT_TRUE(importer.import_interactions(pairs, classes, ix.texts));
    int32_t entry = -1;
    EXPECT_FALSE(classes.find_key(String(std::u16string(1, kept[1]).c_str()), false, entry));
    EXPECT_TRUE(classes.has_tag(entry, INTERACTION_TAG_PARTNER));
}

// None of these inputs is a failure: both imports return false, and what cannot be used is passed
// over. In the nested row k is named three times and entered once, and the missing description is
// entered as the one empty text. In the row of missing elements the class without a name and the
// description without classes leave nothing behind. The long row has the class of 3000 letters
// plus x and y, which makes 3.
TEST(InteractionImport, FilesOfAnyShapeImportWhatTheyHold)
{
    std::string deep_open, deep_close;
    // Twenty thousand levels around one record, so that a walk which calls itself for each level
    // would need a very deep stack.
    for (int i = 0; i < 20000; ++i) {
        deep_open += "<g>";
        deep_close += "</g>";
    }
    struct Case {
        const char* what;
        std::string definitions, interactions;
        uint32_t specialities, classes, texts;
    } cases[] = {
        {"deeply nested",
            deep_open
                + "<id_Specialite><Name>a</Name><ClassName>k</ClassName>"
                  "</id_Specialite>"
                + deep_close,
            deep_open + "<interaction><class1>k</class1><class2>k</class2></interaction>"
                + deep_close,
            1, 1, 1},
        {"elements missing",
            "<id_Specialite><ClassName>k</ClassName></id_Specialite>"
            "<id_Specialite><Name></Name></id_Specialite>",
            "<interaction></interaction><interaction><desc/></interaction>", 0, 0, 0},
        {"long texts",
            "<id_Specialite><Name>" + std::string(3000, 'n') + "</Name><ClassName>"
                + std::string(3000, 'c') + "</ClassName></id_Specialite>",
            "<interaction><class1>x</class1><class2>y</class2><desc>" + std::string(100000, 'd')
                + "</desc></interaction>",
            1, 3, 1},
        {"not XML at all", "\x01\x02<<<>>>&&&", "]]><!--", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarkupDocument defs, pairs;
        parse_xml(defs, c.definitions);
        parse_xml(pairs, c.interactions);
        Indexes ix;
        InteractionImporter importer;
        EXPECT_FALSE(importer.import_definitions(defs, ix.specialities, ix.classes, false, false));
        EXPECT_FALSE(importer.import_interactions(pairs, ix.classes, ix.texts));
        EXPECT_EQ(ix.specialities.entry_count(), c.specialities);
        EXPECT_EQ(ix.classes.entry_count(), c.classes);
        EXPECT_EQ(ix.texts.entry_count(), c.texts);
        ix.write();
        // With classes there must be a record. Without them -1, nothing written, is accepted as
        // well.
        EXPECT_GE(ix.records[1], c.classes ? 0 : -1);
    }
}

} // namespace
} // namespace quil
