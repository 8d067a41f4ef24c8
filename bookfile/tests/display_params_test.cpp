// Display preferences over the global parameter file: the values of a new
// file, defaults without one, the text-size wrap, font choices, a full save
// and load, growth of an older GPAR record, and read-only files.
#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "bookfile/tests/annotation_fixture.h"
#include "bookfile/tests/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::Bytes;
using test::parse_saved;
using test::PdbImage;
using test::ScratchFolder;
using test::tagged_record;

// Drives BookDisplayParams through an attached parameter file and a recording host, then checks
// the values it reports, the calls it makes and the bytes left on disk. The fixture opens a new
// file and attaches it with the host but leaves the load to the test, since one test must write to
// the file first. The round trip saves, closes the file and reads it through a second set of
// objects, so nothing held in memory can pass for saved data. The open and create calls give a
// false result on success, while load and save give true.
std::string text_of(const String& s)
{
    String copy(s);
    return path_to_utf8(copy);
}

// Stands in for the view and notes the calls it receives, so a test can check their order and
// number.
struct RecordingHost : DisplayParamsHost {
    std::vector<std::string> fonts;
    int relayouts = 0;
    int cleartype_calls = 0;
    // Slot, kind and name go into one string, such as "3 face Arial", so a single vector
    // comparison covers them and the call order. Returning true reports the font as accepted.
    bool set_font_face(int32_t slot, bool bitmap, const String& name) override
    {
        fonts.push_back(std::to_string(slot) + (bitmap ? " bitmap " : " face ") + text_of(name));
        return true;
    }
    // The default bitmap font path starts with this folder, which is why a new file gives
    // /opt/quil/quiltype.prc.
    void own_files_folder(String& out) override { out = path_from_utf8("/opt/quil"); }
    void relayout() override { ++relayouts; }
    void set_cleartype(bool) override { ++cleartype_calls; }
};

// Member order matters: path is built from dir, and params, declared last, is destroyed first,
// while the file and host whose addresses it was given still exist.
struct DisplayParamsTest : ::testing::Test {
    ScratchFolder dir;
    String path = dir.text_path("QST_global_configuration.qst");
    RecordingHost host;
    GlobalParameterFile file;
    BookDisplayParams params;

    // A failed assertion in SetUp keeps the test body from running, so no test goes on with a file
    // that did not open.
    void SetUp() override
    {
        ASSERT_FALSE(file.open(path, false));
        params.attach(&file);
        params.set_host(&host);
    }
};

TEST_F(DisplayParamsTest, ANewFileGivesTheCreationValues)
{
    ASSERT_TRUE(params.load(false));
    EXPECT_EQ(params.colour(BookDisplayParams::BACKGROUND_COLOUR), colour_rgb(255, 255, 255));
    EXPECT_EQ(params.colour(BookDisplayParams::TEXT_COLOUR), colour_rgb(0, 0, 0));
    EXPECT_EQ(params.colour(BookDisplayParams::LINK_COLOUR), colour_rgb(0, 85, 170));
    EXPECT_EQ(params.colour(BookDisplayParams::HIGHLIGHT_COLOUR), colour_rgb(255, 255, 0));
    EXPECT_EQ(params.colour(BookDisplayParams::MARK_COLOUR), colour_rgb(255, 0, 0));
    String face, bitmap;
    ASSERT_TRUE(params.font_face(face, false));
    ASSERT_TRUE(params.font_face(bitmap, true));
    EXPECT_EQ(text_of(face), "Arial");
    EXPECT_EQ(text_of(bitmap), "/opt/quil/quiltype.prc");
    // Load hands both fonts to the host, the bitmap font first. Comparing the whole vector also
    // catches a repeated or extra call.
    EXPECT_EQ(
        host.fonts, (std::vector<std::string> {"4 bitmap /opt/quil/quiltype.prc", "3 face Arial"}));
    EXPECT_TRUE(params.defaults_used());
    EXPECT_EQ(params.font_kind(), FONT_KIND_SYSTEM_FACE);
    EXPECT_EQ(params.text_size(), 16);
    EXPECT_EQ(params.face_size(), 16);
    EXPECT_EQ(params.bitmap_size(), 16);
    EXPECT_EQ(params.margin(0), 40); // -1 keeps the default
    EXPECT_EQ(params.margin(1), 40);
    EXPECT_EQ(params.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(params.text_alignment(), TEXT_ALIGN_JUSTIFIED);
    EXPECT_EQ(params.layout_count(), 1);
    EXPECT_TRUE(params.cleartype());
    EXPECT_TRUE(params.underline_links());
    EXPECT_EQ(params.line_spacing(), 0);
    for (uint32_t i = 0; i < VIEW_BYTE_COUNT; ++i)
        EXPECT_EQ(params.view_byte(i), 255u) << i;
    // An index outside the view bytes gives 0xFFFFFF, which cannot be confused with a stored byte,
    // whose highest value is 255.
    EXPECT_EQ(params.view_byte(12), 0xFFFFFFu);
    EXPECT_EQ(params.view_word('D'), 0u);
    EXPECT_EQ(params.view_word('E'), 2127u);
    EXPECT_EQ(params.view_word('G'), 15u);
    EXPECT_TRUE(params.home_text().is_empty());
}

// The values here come from the object itself and differ in part from those of a new file: links
// are (0, 0, 128) instead of (0, 85, 170).
TEST(DisplayParamsDefaults, WithoutAFile)
{
    BookDisplayParams params;
    EXPECT_EQ(params.colour(BookDisplayParams::LINK_COLOUR), colour_rgb(0, 0, 128));
    EXPECT_EQ(params.colour(BookDisplayParams::BACKGROUND_COLOUR), colour_rgb(255, 255, 255));
    EXPECT_EQ(params.font_kind(), FONT_KIND_DEFAULT);
    EXPECT_EQ(params.text_alignment(), TEXT_ALIGN_JUSTIFIED);
    EXPECT_EQ(params.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(params.view_word('E'), 2127u);
    EXPECT_EQ(params.view_word('G'), 15u);
    // With no file attached, load fails unless its argument is true; the sizes and margin below
    // are checked after that second call. Save has nowhere to write and fails in either case.
    EXPECT_FALSE(params.load(false));
    EXPECT_TRUE(params.load(true));
    EXPECT_EQ(params.text_size(), 16);
    EXPECT_EQ(params.smallest_size(), 12);
    EXPECT_EQ(params.largest_size(), 50);
    EXPECT_EQ(params.margin(0), 40);
    EXPECT_FALSE(params.save());
    EXPECT_GT(params.user_language(), 0);
}

// A size below 12 becomes 50 and one above 50 becomes 12, so stepping past one end arrives at the
// other.
TEST_F(DisplayParamsTest, TextSizeWrapsAroundTheRange)
{
    ASSERT_TRUE(params.load(false));
    struct Case {
        int32_t asked, result;
        bool changed;
    } cases[] = {{11, 50, true}, {51, 12, true}, {12, 12, false}, {30, 30, true}, {30, 30, false}};
    // The cases share one object and depend on their order. Asking for 51 leaves 12, so asking for
    // 12 next reports no change; likewise the second 30 follows the first.
    for (const Case& c : cases) {
        EXPECT_EQ(params.set_text_size(c.asked), c.changed) << c.asked;
        EXPECT_EQ(params.text_size(), c.result) << c.asked;
    }
    // The face and bitmap sizes are kept apart, and text_size reads and sets that of the selected
    // kind. The face stays at 30 while the bitmap goes from 16 to 20, and selecting the face again
    // brings back 30.
    EXPECT_EQ(params.face_size(), 30);
    params.select_font(true);
    EXPECT_EQ(params.font_kind(), FONT_KIND_BITMAP);
    EXPECT_EQ(params.text_size(), 16);
    EXPECT_TRUE(params.set_text_size(20));
    EXPECT_EQ(params.bitmap_size(), 20);
    EXPECT_EQ(params.face_size(), 30);
    params.select_font(false);
    EXPECT_EQ(params.text_size(), 30);
}

// The values set differ from the creation values and mostly from one another, so a setting that
// was not saved, or was stored in another's place, shows up after loading.
TEST_F(DisplayParamsTest, EverythingSavedLoadsBack)
{
    ASSERT_TRUE(params.load(false));
    params.set_colour(BookDisplayParams::TEXT_COLOUR, colour_rgb(1, 2, 3));
    params.set_colour(BookDisplayParams::LINK_COLOUR, colour_rgb(4, 5, 6));
    params.set_colour(BookDisplayParams::BACKGROUND_COLOUR, colour_rgb(7, 8, 9));
    params.set_colour(BookDisplayParams::MARK_COLOUR, colour_rgb(10, 11, 12));
    params.set_colour(BookDisplayParams::HIGHLIGHT_COLOUR, colour_rgb(13, 14, 15));
    params.set_font_face(path_from_utf8("Georgia"), false);
    params.set_font_face(path_from_utf8("/fonts/own.prc"), true);
    params.set_text_size(22);
    int32_t margins[2] = {7, 9};
    params.set_layout_pair(margins);
    params.set_line_spacing(3);
    params.set_text_alignment(TEXT_ALIGN_LEFT);
    params.set_underline_links(false);
    params.set_home_text(path_from_utf8("oeb:library"));
    params.set_view_text(path_from_utf8("view"));
    params.set_view_word('J', 99);
    params.set_view_word('I', 5);
    for (uint32_t i = 0; i < VIEW_BYTE_COUNT; ++i)
        params.set_view_byte(i, 0x100 * i + i); // only the low byte is stored
    params.set_cleartype(false);
    // The host has been counting since before the load, so a count of one shows that the setter
    // made its call and that load made none.
    EXPECT_EQ(host.cleartype_calls, 1);
    ASSERT_TRUE(params.save());
    // The file is closed before a second object opens it, so what follows is read from disk.
    file.close();

    GlobalParameterFile again;
    ASSERT_FALSE(again.open(path, true));
    BookDisplayParams loaded;
    loaded.attach(&again);
    loaded.set_host(&host);
    ASSERT_TRUE(loaded.load(false));
    for (auto slot : {BookDisplayParams::TEXT_COLOUR, BookDisplayParams::LINK_COLOUR,
             BookDisplayParams::BACKGROUND_COLOUR, BookDisplayParams::MARK_COLOUR,
             BookDisplayParams::HIGHLIGHT_COLOUR})
        EXPECT_EQ(loaded.colour(slot), params.colour(slot)) << slot;
    String face, bitmap;
    ASSERT_TRUE(loaded.font_face(face, false));
    ASSERT_TRUE(loaded.font_face(bitmap, true));
    EXPECT_EQ(text_of(face), "Georgia");
    EXPECT_EQ(text_of(bitmap), "/fonts/own.prc");
    // Fonts named in the file count as chosen, whereas a new file, with Arial and quiltype.prc
    // filled in, reports defaults.
    EXPECT_FALSE(loaded.defaults_used());
    EXPECT_EQ(loaded.text_size(), 22);
    EXPECT_EQ(loaded.margin(0), 7);
    EXPECT_EQ(loaded.margin(1), 9);
    EXPECT_EQ(loaded.line_spacing(), 3);
    EXPECT_EQ(loaded.text_alignment(), TEXT_ALIGN_LEFT);
    EXPECT_FALSE(loaded.underline_links());
    EXPECT_FALSE(loaded.cleartype());
    EXPECT_EQ(text_of(loaded.home_text()), "oeb:library");
    EXPECT_EQ(text_of(loaded.view_text()), "view");
    EXPECT_EQ(loaded.view_word('J'), 99u);
    EXPECT_EQ(loaded.view_word('I'), 5u);
    // Byte 3, for example, was set as 0x303 and comes back as 3.
    for (uint32_t i = 0; i < VIEW_BYTE_COUNT; ++i)
        EXPECT_EQ(loaded.view_byte(i), i) << i;
    String link;
    loaded.home_link(link);
    EXPECT_EQ(text_of(link), "oeb:library");
    // Read-only: nothing is written.
    Bytes before = dir.read("QST_global_configuration.qst");
    EXPECT_FALSE(loaded.save());
    // Closing before the comparison means a write put off until close would show up too.
    again.close();
    EXPECT_EQ(dir.read("QST_global_configuration.qst"), before);
}

// Without a home text of its own, the file's linked text at ANNOTATION_FIRST_RECORD, 40 is used,
// with its percent escapes decoded: %3F becomes ? and %3D becomes =.
TEST_F(DisplayParamsTest, HomeTextFallsBackToTheOlderForm)
{
    std::u16string older = test::u16("oeb:bookstore%3Fname%3Dx");
    // This must come before load, which is where the older text is picked up.
    ASSERT_FALSE(file.set_linked_text(
        ANNOTATION_FIRST_RECORD, 40, older.data(), uint32_t(older.size()), TAG_GPAR, TAG_DATA));
    ASSERT_TRUE(params.load(false));
    EXPECT_EQ(text_of(params.home_text()), "oeb:bookstore?name=x");
}

// Apply works without a load and asks the host for one relayout.
TEST_F(DisplayParamsTest, ApplyRelaysToTheView)
{
    params.apply();
    EXPECT_EQ(host.relayouts, 1);
}

// The record starts with 64 payload bytes and ends with 296. Its own bytes stay as they were, and
// the added ones come from the creation payload, apart from byte 69.
TEST(DisplayParamsUpgrade, AShortRecordGrowsWithItsDefaults)
{
    ScratchFolder dir;
    uint8_t fresh[GPAR_PAYLOAD];
    gpar_creation_payload(fresh);
    Bytes old(fresh, fresh + 64);
    old[20] = 9; // a text colour of its own
    PdbImage img;
    img.type = "GPAR";
    // The category record after GPAR shows that growing the first record neither loses nor damages
    // its neighbour.
    img.records = {tagged_record("GPAR", old), tagged_record("CATE", {0, 'A'})};
    dir.write("g.qst", img.build());
    GlobalParameterFile g;
    ASSERT_FALSE(g.open(dir.text_path("g.qst"), false));
    BookDisplayParams params;
    params.attach(&g);
    ASSERT_TRUE(params.load(false));
    EXPECT_EQ(params.colour(BookDisplayParams::TEXT_COLOUR), colour_rgb(9, 0, 0));
    EXPECT_EQ(params.colour(BookDisplayParams::HIGHLIGHT_COLOUR), colour_rgb(255, 255, 0));
    EXPECT_EQ(params.colour(BookDisplayParams::MARK_COLOUR), colour_rgb(255, 0, 0));
    EXPECT_EQ(params.view_word('E'), 2127u);
    EXPECT_FALSE(params.cleartype()); // the word at 68 becomes 0
    EXPECT_EQ(g.count_categories(), 1u);
    // No save was called on params, so the longer record reaches the disk through load and this
    // close alone.
    g.close();
    auto file = parse_saved(dir.read("g.qst"));
    ASSERT_EQ(file.records.size(), 2u);
    Bytes p = file.records[0].payload();
    ASSERT_EQ(p.size(), 296u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 64), old);
    Bytes expected_tail(fresh + 64, fresh + GPAR_PAYLOAD);
    // The tail starts at payload byte 64, so byte 69 is at index 5. It is the one place where the
    // grown record differs from a new one, and it leaves cleartype off.
    expected_tail[69 - 64] = 0;
    EXPECT_EQ(Bytes(p.begin() + 64, p.end()), expected_tail);
    EXPECT_FALSE(dir.exists("g.qst.bak"));
}

// A failed load leaves the colours at the values the object had without a file, so the links stay
// (0, 0, 128).
TEST(DisplayParamsUpgrade, ColoursThatCannotBeReadFailTheLoad)
{
    ScratchFolder dir;
    BookAnnotationFile book; // a store without a GPAR record
    ASSERT_FALSE(book.create(dir.text_path("b.prc"), "b", 1, false));
    BookDisplayParams params;
    params.attach(&book);
    EXPECT_FALSE(params.load(false));
    EXPECT_EQ(params.colour(BookDisplayParams::BACKGROUND_COLOUR), colour_rgb(255, 255, 255));
    EXPECT_EQ(params.colour(BookDisplayParams::LINK_COLOUR), colour_rgb(0, 0, 128));
}

} // namespace
} // namespace quil
