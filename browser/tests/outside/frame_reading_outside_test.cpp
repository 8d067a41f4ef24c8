// Outside check of the page frame: a book of three linked pages, a form and
// a picture, written by the test, is read through the frame from its first
// page to its last by its links and by page moves, and back by the history.
// Every page the frame shows is compared, pixel by pixel, with the page the
// page renderer of render_pages draws for the same place of the same file
// (the same real fonts, window size, margins and text size).
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "browser/forms.h"
#include "browser/page_frame.h"
#include "browser/tests/frame_fixture.h"
#include "layout/book_pictures.h"
#include "layout/tools/page_renderer.h"
#include "platform/gfx/png_io.h"
#include "platform/gfx/surface.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace quil {
namespace {

constexpr int32_t W = 320, H = 240;

// A GIF of 48 x 32 in four colours.
test::Bytes picture()
{
    test::GifSpec spec;
    spec.width = 48;
    spec.height = 32;
    spec.palette = {200, 40, 40, 40, 160, 60, 30, 60, 200, 250, 250, 250};
    spec.pixels.assign(size_t(spec.width) * spec.height, 0);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            spec.pixels[size_t(y) * spec.width + x] = uint8_t((x / 12 + y / 8) % 4);
    return test::make_gif(spec);
}

// Ten digits: positions are written before they are known and then filled.
std::string position_field(size_t at)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010zu", at);
    return digits;
}

struct FixtureBook {
    std::string text;
    size_t second = 0, third = 0;

    FixtureBook()
    {
        const std::string mark = "@@@@@@@@@@";
        text = "<html><body><h2>The first page</h2><p>A book of three pages read through the "
               "frame. The link below leads to the next page.</p><p><a filepos="
            + mark + ">On to the second page</a></p><qst:pagebreak/>";
        second = text.size();
        text += "<h2>The second page</h2><p>A form of two fields:</p><form name=order "
                "action=\"result.htm\"><p><input type=text name=a value=1> <input type=text "
                "name=q value=\"a b\"> <input type=submit value=Send></p></form><p><a filepos="
            + mark + ">On to the third page</a></p><qst:pagebreak/>";
        third = text.size();
        text += "<h2>The third page</h2><p>A picture of the book's own: <img recindex=1> and "
                "the last words of the book.</p></body></html>";
        const size_t first_mark = text.find(mark);
        text.replace(first_mark, mark.size(), position_field(second));
        text.replace(text.find(mark), mark.size(), position_field(third));
    }

    test::Bytes file() const
    {
        test::BookBuilder b;
        b.text = text;
        test::PdbImage image = b.image();
        const uint32_t record = uint32_t(image.records.size() - 1);
        image.records.back() = picture();
        test::Bytes& head = image.records[0];
        head[108] = head[109] = 0;
        head[110] = uint8_t(record >> 8);
        head[111] = uint8_t(record);
        return image.build();
    }
};

// What the renderer's pages embed: the book's pictures, and forms kept as
// a frame keeps them, so that its controls are drawn as well.
class PicturesAndForms : public EmbeddedItemHost {
public:
    PicturesAndForms(const BookFileReader& book, const SharedWString& link)
        : m_pictures(book, link)
    {
    }
    bool record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link) override
    {
        return m_pictures.record_picture(index, data, link);
    }
    bool locate_picture(const SharedWString& text, int32_t index, PictureLocation& out) override
    {
        return m_pictures.locate_picture(text, index, out);
    }
    ObjectForm* form_for_element(
        const SharedWString& name, ElementSource& form_element, uint32_t position) override
    {
        return m_forms.get_form_for_element(name, &form_element, position, 0);
    }
    ObjectForm* form_at_offset(uint32_t offset) override
    {
        return m_forms.find_form_at_offset(offset, 0);
    }

private:
    BookPictureHost m_pictures;
    FormRegistry m_forms;
};

class FrameReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = folder.write("three.prc", book.file());
        rig.controller.size = PAGE_TEXT_SIZE;
        rig.controller.margin = PAGE_MARGIN;

        int32_t code = 0;
        std::unique_ptr<RecordDatabase> db
            = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
        ASSERT_TRUE(db);
        ASSERT_EQ(reader.open(std::move(db), nullptr, 1252, 65002), 0);
        host = std::make_unique<PicturesAndForms>(reader, test::wide(link_text()));
        renderer.set_item_host(host.get());
        std::string error;
        ASSERT_TRUE(renderer.open(reader, &reader, error, link_text())) << error;
        // The frame shows the book by its path: a page of a file link.
        renderer.set_link_kind(LINK_FILE);
    }

    // The link the frame gives its pictures, as render_pages is told it.
    std::string link_text()
    {
        OebLink link;
        SharedWString text;
        if (!link.parse(test::wide(path), true) || !link.compose(text, true))
            return {};
        return test::narrow(text);
    }

    // The frame's page against the renderer's page at the same offset.
    void expect_page_as_drawn(const char* label)
    {
        SCOPED_TRACE(label);
        const int64_t at = rig.frame->current_position();
        ASSERT_GE(at, 0);
        rig.frame->paint(nullptr);
        const platform::Surface* shown = platform::window_surface(rig.surface.window_handle());
        ASSERT_NE(shown, nullptr);
        platform::Surface frame_pixels = *shown;

        ASSERT_TRUE(renderer.formatter().go_to_offset(uint32_t(at)));
        ASSERT_EQ(renderer.formatter().current_page_offset(), at);
        ASSERT_TRUE(renderer.draw_current());
        const platform::Surface* drawn = renderer.surface();
        ASSERT_NE(drawn, nullptr);
        uint32_t differ = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                differ += (frame_pixels.row(y)[x] & 0xFFFFFF) != (drawn->row(y)[x] & 0xFFFFFF);
        EXPECT_EQ(differ, 0u) << "pixels of the page at " << at << " that differ";
        if (std::getenv("QUIL_FRAME_PAGES")) {
            const std::string stem
                = std::string(std::getenv("QUIL_FRAME_PAGES")) + "/page-" + std::to_string(at);
            (void)platform::save_png(frame_pixels, stem + "-frame.png");
            (void)platform::save_png(*drawn, stem + "-drawn.png");
        }
        offsets.push_back(at);
    }

    // Follows the first link of the page shown.
    void follow_link()
    {
        ActiveItemList* items = nullptr;
        PageFormatter* f = rig.frame->formatter();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->current_page(items));
        ASSERT_NE(items, nullptr);
        int32_t link = -1;
        for (uint32_t i = 0; i < items->count() && link < 0; ++i)
            if ((*items)[i].action && (*items)[i].action->kind() == LINK_ACTION_GOTO_POSITION)
                link = int32_t(i);
        ASSERT_GE(link, 0) << "the page has no link";
        rig.frame->activate_item(
            link, Point {(*items)[uint32_t(link)].bounds.x, (*items)[uint32_t(link)].bounds.y});
    }

    test::BookFolder folder;
    FixtureBook book;
    std::string path;
    test::FrameRig rig {W, H};
    BookFileReader reader;
    std::unique_ptr<PicturesAndForms> host;
    PageRenderer renderer {W, H, false};
    std::vector<int64_t> offsets;
};

TEST_F(FrameReading, EveryPageShownIsThePageRenderPagesDraws)
{
    ASSERT_TRUE(rig.open(path));
    expect_page_as_drawn("the first page, opened");
    follow_link();
    EXPECT_EQ(rig.frame->current_position(), int64_t(book.second));
    expect_page_as_drawn("the second page, by its link");
    follow_link();
    EXPECT_EQ(rig.frame->current_position(), int64_t(book.third));
    expect_page_as_drawn("the third page, by its link");

    // The same road by page moves.
    ASSERT_TRUE(rig.frame->go_to_first_page());
    expect_page_as_drawn("the first page again");
    while (rig.frame->move(MOVE_NEXT))
        expect_page_as_drawn("a page moved to");
    EXPECT_EQ(offsets.back(), int64_t(book.third));

    // Back through the history to the first page.
    std::vector<int64_t> back;
    while (rig.frame->back(false)) {
        expect_page_as_drawn("a page gone back to");
        back.push_back(rig.frame->current_position());
    }
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.back(), offsets.front());
    EXPECT_TRUE(rig.controller.messages.empty());
}

} // namespace
} // namespace quil
