// The pictures a page names by link: resolved against the page shown and
// located quietly through the document manager (a picture that cannot be
// had is left out without a message), an icon of the program by its
// number, and the load flags as they were after every look-up.
#include "browser/page_frame.h"

#include "browser/tests/frame_fixture.h"
#include "layout/embedded_items.h"

#include <gtest/gtest.h>

namespace quil {
namespace frame_picture_links_test {

using test::narrow;
using test::wide;

std::string bytes_of(DataSource& data)
{
    std::string out(data.raw_length(), '\0');
    if (!data.raw_read(0, out.data(), uint32_t(out.size())))
        return "(unreadable)";
    return out;
}

class FramePictureLinks : public ::testing::Test {
protected:
    test::BookFolder folder;
    test::FrameRig rig;
    PageFrame& frame() { return *rig.frame; }
};

TEST_F(FramePictureLinks, APicturesLinkIsLocatedBesideThePageShown)
{
    folder.write("page.htm", test::bytes("<p>A page with a picture.</p>"));
    folder.write("pic.gif", test::bytes("GIF89a the picture"));
    ASSERT_TRUE(frame().open_link(wide(folder.path("page.htm")), true));
    const LoadFlags flags = rig.manager.set_load_flags(1, 1);

    PictureLocation where;
    ASSERT_TRUE(frame().locate_picture(wide("pic.gif"), -1, where));
    EXPECT_FALSE(where.icon);
    ASSERT_NE(where.data, nullptr);
    EXPECT_EQ(bytes_of(*where.data), "GIF89a the picture");
    OebLink kept;
    ASSERT_TRUE(kept.parse_link_form(where.link));
    String path;
    kept.to_string(path);
    EXPECT_EQ(path_to_utf8(path), folder.path("pic.gif"));
    EXPECT_EQ(rig.manager.exchange_load_flags(flags), flags);

    // A picture that is not there, or leads out of the page's folder, is
    // left out without a word.
    for (const char* text : {"absent.gif", "../pic.gif", "/etc/hosts"}) {
        PictureLocation none;
        EXPECT_FALSE(frame().locate_picture(wide(text), -1, none)) << text;
        EXPECT_EQ(none.data, nullptr) << text;
    }
    EXPECT_TRUE(rig.controller.messages.empty());
    EXPECT_EQ(rig.manager.exchange_load_flags(flags), flags);
}

TEST_F(FramePictureLinks, AnIconLinkNamesAPictureOfTheProgram)
{
    folder.write("page.htm", test::bytes("<p>A page.</p>"));
    ASSERT_TRUE(frame().open_link(wide(folder.path("page.htm")), true));
    PictureLocation where;
    ASSERT_TRUE(frame().locate_picture(wide("oeb:qst_iconlib$418"), -1, where));
    EXPECT_TRUE(where.icon);
    EXPECT_EQ(where.icon_number, 418);
    EXPECT_EQ(where.data, nullptr);
}

} // namespace frame_picture_links_test
} // namespace quil
