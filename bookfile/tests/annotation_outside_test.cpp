// Outside check: the annotation file and the global parameter file that the
// stores write load with Debian's Palm::PDB (libpalm-pdb-perl), an
// independent reader of the container, and show the header fields and the
// record bytes of the file layout.
#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "bookfile/tests/annotation_fixture.h"
#include "bookfile/tests/test_files.h"
#include "testsupport/palm_pdb_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace quil {
namespace {

using test::Bytes;
using test::hex;
using test::palm_pdb_dump;
using test::ScratchFolder;

// Writes one book annotation file and one global parameter file through the stores, then compares
// each with what an outside Perl module reads from it. expected_of takes a snapshot of the open
// store's database, expected_dump turns it into the text the dump should give, and the test
// compares the two strings whole. The snapshot has to be taken before close(), because it reads
// through store.database(). Selected records are also checked byte by byte against hand-written
// layouts, so that an error shared by the store and the snapshot would still show.
bool perl_available()
{
    return std::system("command -v perl > /dev/null 2>&1") == 0;
}

// What the outside reader should report for one file; name and type are given by the test, the
// rest comes from the store's database.
struct Expected {
    std::string name, type;
    uint32_t created = 0, modified = 0;
    std::vector<std::pair<uint32_t, Bytes>> records; // id, record bytes
};

Expected expected_of(AnnotationStore& store, const std::string& name, const std::string& type)
{
    Expected e;
    e.name = name;
    e.type = type;
    RecordDatabase* db = store.database();
    db->dates(&e.created, &e.modified, nullptr);
    for (uint16_t i = 0; i < db->record_count(); ++i) {
        uint8_t attribute = 0;
        uint32_t id = 0;
        db->record_info(i, &attribute, &id);
        PdbRecord* view = db->get_record(i, false);
        // The bytes are copied out while the view is held, since release_record ends the view.
        e.records.emplace_back(id, Bytes(view->data(), view->data() + view->size()));
        db->release_record(view, false);
    }
    return e;
}

// The text must match the dump character for character, including the empty flag fields. Creator,
// version, modification number and category are fixed here because both files are expected to
// share them.
std::string expected_dump(const Expected& e, uint32_t seed)
{
    std::ostringstream out;
    out << "name=" << e.name << "\ntype=" << e.type
        << "\ncreator=QUIL\nversion=0\nmodnum=0\nseed=" << seed << "\nctime=" << e.created
        << "\nmtime=" << e.modified << "\nheader_attributes=\nrecords=" << e.records.size() << "\n";
    for (size_t i = 0; i < e.records.size(); ++i)
        out << "record " << i << " id=" << e.records[i].first
            << " category=0 flags= length=" << e.records[i].second.size()
            << " data=" << hex(e.records[i].second) << "\n";
    return out.str();
}

Bytes with_head(const char* tag, const Bytes& payload)
{
    return test::tagged_record(tag, payload);
}

TEST(PalmPdbOutsideCheck, AnnotationAndGlobalFilesLoadWithPalmPdb)
{
    // A missing interpreter fails the test instead of skipping it, so the check cannot quietly
    // drop out of a run.
    if (!perl_available())
        GTEST_FAIL() << "perl is not on PATH (libpalm-pdb-perl; scripts/install-deps.sh)";
    ASSERT_EQ(std::system("perl -MPalm::PDB -MPalm::Raw -e 1 > /dev/null 2>&1"), 0)
        << "Palm::PDB (libpalm-pdb-perl) is missing";
    ScratchFolder dir;

    // A book annotation file: first record, a bookmark with a note, a title.
    Expected book;
    {
        BookAnnotationFile f;
        // The store's calls return true on failure, hence ASSERT_FALSE for success.
        ASSERT_FALSE(f.create(dir.text_path("Reader's Book.prc"), "Reader's Book", 13, false));
        uint32_t mark = f.add_bookmark(100, 140, 3, 4, 5, ANNOTATION_NONE);
        ASSERT_FALSE(f.set_bookmark_note(mark, u"Hi", 2));
        ASSERT_FALSE(f.set_title(u"T\u00e9", 2));
        ASSERT_FALSE(f.set_content_stamp(0x0A0B0C0D));
        ASSERT_FALSE(f.save());
        book = expected_of(f, "Reader's Book_PAR", "BPAR");
        f.close();
    }
    // The records as the layout gives them, in file order.
    ASSERT_EQ(book.records.size(), 4u);
    // 23 big-endian words, 92 bytes. The content stamp is word 6 (offset 24) and the last word
    // (offset 88) is the id of the title record. Ids are read from the snapshot, so the test does
    // not depend on how they are assigned.
    Bytes bpar = test::be_words({0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 127, 0x0A0B0C0D,
        BPAR_RESERVED_28, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF,
        0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, book.records[1].first});
    EXPECT_EQ(book.records[0].second, with_head("BPAR", bpar));
    EXPECT_EQ(book.records[1].second, with_head("TITL", {0, 'T', 0, 0xE9}));
    EXPECT_EQ(book.records[2].second, with_head("DATA", {0, 'H', 0, 'i'}));
    // 13 words, 52 bytes: the five values given to add_bookmark, the kind 0, and at word 7 (offset
    // 28) the id of the note's DATA record.
    EXPECT_EQ(book.records[3].second,
        with_head("BKMK",
            test::be_words({100, 140, 3, 4, 5, 0, 0xFFFFFFFF, book.records[2].first, 0xFFFFFFFF,
                0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})));
    int status = 0;
    std::string got = palm_pdb_dump(dir.path("Reader's Book.qst"), status);
    EXPECT_EQ(status, 0) << got;
    // The seed expected here equals the number of records, 4; for the global file below it is 5.
    EXPECT_EQ(got, expected_dump(book, 4));

    // The global parameter file: the GPAR record and two categories.
    Expected global;
    {
        GlobalParameterFile g;
        String folder = dir.text_path("");
        ASSERT_FALSE(g.open_default(&folder, false));
        ASSERT_NE(g.add_category(u"Novels", 6), ANNOTATION_NO_RECORD);
        ASSERT_NE(g.add_category(u"Odd", 3), ANNOTATION_NO_RECORD);
        BookDisplayParams params;
        params.attach(&g);
        ASSERT_TRUE(params.load(false));
        params.set_colour(BookDisplayParams::BACKGROUND_COLOUR, colour_rgb(0x12, 0x34, 0x56));
        ASSERT_TRUE(params.save());
        global = expected_of(g, "QST_global_configuration", "GPAR");
        g.close();
    }
    // Saving the preferences added the face and bitmap font texts.
    ASSERT_EQ(global.records.size(), 5u);
    Bytes& gpar = global.records[0].second;
    ASSERT_EQ(gpar.size(), 8u + 296u);
    // The length field holds the payload without the 8-byte head: 296 is 0x128, stored as 0, 0, 1,
    // 0x28.
    EXPECT_EQ(Bytes(gpar.begin(), gpar.begin() + 8), (Bytes {'G', 'P', 'A', 'R', 0, 0, 1, 0x28}));
    // The background colour lies at payload offset 16 as red, green, blue and a zero byte.
    EXPECT_EQ(Bytes(gpar.begin() + 8 + 16, gpar.begin() + 8 + 20), (Bytes {0x12, 0x34, 0x56, 0}));
    EXPECT_EQ(global.records[3].second,
        with_head("CATE", {0, 'N', 0, 'o', 0, 'v', 0, 'e', 0, 'l', 0, 's'}));
    // Three letters make a 6-byte payload; the record is padded to 16 bytes while its length field
    // stays 6.
    EXPECT_EQ(global.records[4].second, with_head("CATE", {0, 'O', 0, 'd', 0, 'd'}));
    got = palm_pdb_dump(dir.path(GLOBAL_PARAMETER_FILE_NAME), status);
    EXPECT_EQ(status, 0) << got;
    EXPECT_EQ(got, expected_dump(global, 5));
}

} // namespace
} // namespace quil
