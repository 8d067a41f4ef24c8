// The book reader's context over a reader controller: its message boxes
// in their styles, the wait message of a book read from slow media shown
// while its tables load and taken down after, and a detached context that
// shows nothing; a damaged book's notice.
#include "bookfile/book_file_reader.h"
#include "bookfile/palm_database_file.h"
#include "bookfile/pdb_reader.h"
#include "core/files/win32_file.h"
#include "readerctl/controller_context.h"
#include "readerctl/tests/controller_fixture.h"
#include "testsupport/book_fixture.h"
#include "testsupport/huff_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ControllerRig;

constexpr char16_t WAIT_TEXT[] = u"Please wait while loading from memory card";

TEST(BookContext, MessagesShowThroughTheControllerInTheirStyles)
{
    ControllerRig rig;
    ControllerContext context;
    context.attach(rig.controller.get());
    rig.ui.box_answers = {BOX_OK, BOX_OK, 2, BOX_OK};
    EXPECT_TRUE(context.message_box(5018, false));
    EXPECT_TRUE(context.message_box(5018, true));
    EXPECT_FALSE(context.show_message(String(u"Card removed"), true)); // Cancel
    EXPECT_TRUE(context.message_box_with_text(5028, String(u"novel.prc")));

    struct Shown {
        uint32_t type;
        std::u16string text;
    };
    const Shown shown[] = {{platform::MB_ICONERROR, u"Error"},
        {(platform::MB_ICONQUESTION | platform::MB_OKCANCEL), u"Error"},
        {(platform::MB_ICONQUESTION | platform::MB_OKCANCEL), u"Card removed"},
        {platform::MB_ICONERROR, u"novel.prc"}};
    ASSERT_EQ(rig.ui.boxes.size(), std::size(shown));
    for (size_t i = 0; i < std::size(shown); ++i) {
        EXPECT_EQ(rig.ui.boxes[i].type, shown[i].type) << i;
        EXPECT_NE(rig.ui.boxes[i].text.find(shown[i].text), std::u16string::npos) << i;
        EXPECT_EQ(rig.ui.boxes[i].caption, u"") << i;
    }
}

TEST(BookContext, TheWaitStaysUntilHiddenAndADetachedContextShowsNothing)
{
    ControllerRig rig;
    ControllerContext context;
    context.attach(rig.controller.get());
    context.show_wait(5106);
    ASSERT_EQ(rig.ui.popups.size(), 1u);
    EXPECT_EQ(utf16_of(rig.ui.popups[0][0].text), WAIT_TEXT);
    EXPECT_TRUE(rig.controller->flash_shown());
    EXPECT_EQ(rig.controller->timers().count(), 0u) << "no timer takes the wait down";
    context.hide_wait();
    EXPECT_FALSE(rig.controller->flash_shown());
    context.hide_wait();
    EXPECT_EQ(rig.ui.popups_closed, 1);

    // Detaching takes a wait down; detached, nothing shows and questions say no.
    context.show_wait(5106);
    context.attach(nullptr);
    EXPECT_FALSE(rig.controller->flash_shown());
    context.show_wait(5106);
    rig.ui.box_answers = {BOX_OK};
    EXPECT_FALSE(context.message_box(5018, true));
    EXPECT_FALSE(context.message_box_with_text(5028, String(u"x")));
    EXPECT_EQ(rig.ui.popups.size(), 2u);
    EXPECT_TRUE(rig.ui.boxes.empty());
}

TEST(BookContext, ABookReadFromSlowMediaShowsTheWaitWhileItsTablesLoad)
{
    ControllerRig rig;
    ControllerContext context;
    context.attach(rig.controller.get());
    test::HuffFixture huff(test::HuffFixture::byte_entries(), 4);
    test::BookBuilder b;
    b.spec.compression = 17480;
    b.huff = &huff;
    b.text = "A book on a memory card, read a block at a time.";
    const std::string path = rig.folder.write("card.prc", b.image().build());

    auto file = std::make_unique<Win32File>();
    ASSERT_TRUE(file->open(path_from_utf8(path), OPEN_READ_SHARED, 0));
    auto db = std::make_unique<PalmDatabaseFile>(std::move(file), PalmDatabaseFile::MODE_ON_FILE);
    ASSERT_TRUE(db->load());
    // Read-only, as a book opens when its file cannot be mapped.
    db->set_read_only(true);
    BookFileReader reader;
    ASSERT_EQ(reader.open(std::move(db), &context, 1252, CODEPAGE_UTF16), 0);
    TextBlock block;
    ASSERT_TRUE(reader.get_block(0, &block, 0, false));
    reader.release_block(block.id);

    ASSERT_EQ(rig.ui.popups.size(), 1u);
    EXPECT_EQ(utf16_of(rig.ui.popups[0][0].text), WAIT_TEXT);
    EXPECT_EQ(rig.ui.popups_closed, 1);
    EXPECT_FALSE(rig.controller->flash_shown());
}

// A book with damaged records says so once, in a flash that a timer takes
// down, however many of them its reader meets.
TEST(BookContext, ADamagedBookSaysSoOnceInAFlash)
{
    ControllerRig rig;
    ControllerContext context;
    context.attach(rig.controller.get());
    test::BookBuilder b;
    b.spec.compression = 2;
    b.text = std::string(4 * 4096, 'w');
    test::PdbImage image = b.image();
    // Copies reaching back before the start of the text.
    image.records[2] = {0x80, 0x50, 0x80, 0x50};
    image.records[3] = {0x80, 0x50};
    auto db = std::make_unique<PdbReader>();
    const test::Bytes bytes = image.build();
    ASSERT_TRUE(db->open_memory(bytes.data(), bytes.size()));
    BookFileReader reader;
    ASSERT_EQ(reader.open(std::move(db), &context, 1252, CODEPAGE_UTF16), 0);
    for (uint32_t offset : {0u, 4096u, 2 * 4096u, 3 * 4096u, 4096u}) {
        TextBlock block;
        ASSERT_TRUE(reader.get_block(offset, &block, 0, false)) << offset;
        reader.release_block(block.id);
    }
    ASSERT_EQ(rig.ui.popups.size(), 1u);
    EXPECT_EQ(utf16_of(rig.ui.popups[0][0].text), u"File corrupted");
    EXPECT_TRUE(rig.controller->flash_shown());
    EXPECT_EQ(rig.controller->timers().count(), 1u) << "a timer takes the notice down";
    EXPECT_TRUE(rig.ui.boxes.empty());
}

} // namespace
} // namespace quil
