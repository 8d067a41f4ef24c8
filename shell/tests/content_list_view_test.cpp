// The content list over the headless display: the column kinds' texts and
// comparisons, sorting by header clicks, row colours and grid lines, the
// empty list's text, the rating and link hit zones, the column chooser and
// its settings, search and refilter with the library's filters, XML lists
// (of any shape, and ones that do not load) and what the owner hears.
#include "shell/content_list_view.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/window_system.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/reader_settings.h"
#include "testsupport/content_list_window.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Test tables keep their expected texts as narrow literals, so they are decoded as UTF-8 here; a
// euro sign then compares as one UTF-16 unit.
std::u16string list_u16(const char* s)
{
    return utf16_of(String(s, CODEPAGE_UTF8));
}

std::u16string list_text(const String& s)
{
    return utf16_of(s);
}

// What the owner heard: "selected Name", "activated Name", ...
class ListOwner : public test::ContentListWindow {
public:
    // The window is 600 by 400, and the empty-list test scans exactly that area, so a change here
    // has to be made there too.
    ListOwner()
        : ContentListWindow(600, 400)
    {
    }
    std::vector<std::string> heard;
    // While this is unset, library_filter() returns null and the list searches as a plain list. A
    // test sets it to act as an owner that is showing the library.
    std::optional<LibraryFilter> filter;

    void on_item_selected(ContentListItem* item) override { note("selected", item); }
    void on_item_menu(ContentListItem* item) override { note("menu", item); }
    void on_item_activated(ContentListItem* item) override { note("activated", item); }
    void open_item_field(ContentListItem* item, int32_t column) override
    {
        note("field " + std::to_string(column), item);
    }
    void on_item_delete(ContentListItem* item) override { note("delete", item); }
    void on_item_drag(ContentListItem* item) override { note("drag", item); }
    // The pointer leads into the filter member, so it holds until the filter is reset or the host
    // goes.
    const LibraryFilter* library_filter() const override { return filter ? &*filter : nullptr; }

private:
    // A call without an item is recorded with "-" in place of the name, so a null item shows up in
    // the expected list instead of crashing the test.
    void note(const std::string& what, ContentListItem* item)
    {
        heard.push_back(what + " " + (item ? utf8_of(item->value(String(u"Name"))) : "-"));
    }
    // Each UTF-16 unit from 0x80 up becomes one '?', so a surrogate pair would give two. The names
    // compared through heard are plain ASCII.
    static std::string utf8_of(const String& s)
    {
        std::string out;
        for (char16_t c : utf16_of(s))
            out += c < 0x80 ? char(c) : '?';
        return out;
    }
};

// An XML list's columns: title, author, price (currency), size, rating, a
// hidden one and one without text.
std::vector<ListViewColumn> store_columns()
{
    // Publisher starts hidden, so a column's id and its position differ after FileSize: Price has
    // id 5 but stands at position 4. sort() takes the id, while column() and cell() take the
    // position. The visible widths add up to 460 pixels, so every shown column fits in the
    // 600-pixel window.
    return {
        {0, 5395, u"Name", 150, true, 0, u"TestColumnName"},
        {1, 5272, u"Author", 100, true, 0, u"TestColumnAuthor"},
        {2, 5120, u"Rating", 90, true, 7, u"TestColumnRating"},
        {3, 5392, u"FileSize", 60, true, 5, u"TestColumnFileSize"},
        {4, 5397, u"Publisher", 100, false, 0, u"TestColumnPublisher"},
        {5, 5402, u"Price", 60, true, 4, u"TestColumnPrice"},
    };
}

class ContentListTest : public ::testing::Test {
protected:
    fs::path folder = test::scratch_path("content-list");
    std::unique_ptr<ReaderSettings> settings;
    // The host owns both the window and the list. The view and list members below are plain copies
    // of its handle and pointer, and must not be used after host.reset().
    std::unique_ptr<ListOwner> host;
    WindowHandle view = nullptr;
    ContentListView* list = nullptr;
    std::vector<ListViewColumn> columns = store_columns();

    void SetUp() override
    {
        fs::create_directories(folder);
        // The settings exist before the list loads its columns and outlive the host, see
        // TearDown(). Tests read them back through the static get_bool() and get_int().
        settings = std::make_unique<ReaderSettings>(
            path_from_utf8((folder / "quilreader.xml").string()));
        host = std::make_unique<ListOwner>();
        view = host->window();
        list = host->list.get();
        // A fatal failure in SetUp() skips the test body, so no test runs against a list without a
        // window.
        ASSERT_NE(list->window(), nullptr);
        // A fixed day number keeps date texts independent of the clock: with 20000 as today, 19999
        // reads "Yesterday".
        list->set_today(20000);
        list->load_column_settings(columns.data(), int32_t(columns.size()));
    }
    void TearDown() override
    {
        // The list goes first, while the settings it was loaded from still exist, then the
        // settings, and last the folder that holds their file.
        host.reset();
        settings.reset();
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    fs::path write(const std::string& name, const std::string& text)
    {
        fs::path p = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the caller can read the whole file at once. Binary mode keeps the bytes as given.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Each call overwrites the same list.xml, then loads it with "Item" as the name of the row
    // elements. The result is load_xml()'s own, so a test can also expect a failure.
    bool load(const std::string& xml)
    {
        return list->load_xml(path_from_utf8(write("list.xml", xml).string()), String(u"Item"));
    }
    // Reads what the list control shows, row by row in its present order, not the values stored in
    // the items. The position counts visible columns from the left.
    std::vector<std::u16string> column(int32_t position)
    {
        std::vector<std::u16string> out;
        for (int32_t row = 0; row < list->row_count(); ++row)
            out.push_back(list_view_item_text(list->window(), row, position));
        return out;
    }
    // Takes a button-down message and makes a full click of it: press, pump, release of the same
    // button at the same point, pump. The messages are handled before it returns, so a test can
    // check the outcome straight away.
    void mouse(uint32_t message, IntPoint p)
    {
        deliver_mouse(view, message, p, message == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON);
        pump_messages();
        deliver_mouse(view, message == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_LBUTTONUP, p, 0);
        pump_messages();
    }
    // A function that returns a value cannot use ASSERT_TRUE, so a failed lookup is reported and
    // the test goes on with a default rectangle.
    IntRect cell(int32_t row, int32_t position)
    {
        IntRect r;
        EXPECT_TRUE(list_view_sub_item_rect(list->window(), row, position, r));
        return r;
    }
    // Invalidates the whole window and paints it before handing out the surface. The result refers
    // to the window's own surface and is no copy, so a test calls this again after it changes the
    // list.
    const Surface& pixels()
    {
        (void)invalidate_rect(view, nullptr, true);
        paint_pending_windows();
        return *window_surface(view);
    }
    // Goes by the row as shown, after sorting and searching, unlike list->item(), which goes by
    // the order of loading. The cast is unchecked and relies on the rows being ContentListItem
    // objects.
    ContentListItem* content_item_at(int32_t row)
    {
        return static_cast<ContentListItem*>(list->item_at(row));
    }
    static uint32_t rgb_at(const Surface& s, int32_t x, int32_t y)
    {
        return colorref_from_argb(s.pixel(x, y)) & 0xFFFFFF;
    }
};

// Each element has its purpose: Beta's price has a decimal comma, alpha's tag and currency are in
// small letters and its rating is above five, Gamma has a negative rating and no currency, and the
// last item has no title but an author with an attribute. Many tests depend on these values and on
// this order.
const char* const LIST_BOOKS = R"(<?xml version="1.0"?>
<List>
  <Item><Name>Beta</Name><Author>Zed</Author><Rating>3</Rating><FileSize>10</FileSize><Price>12,5</Price><Currency>USD</Currency></Item>
  <item><Name>alpha</Name><Author></Author><Rating>7</Rating><FileSize>2048</FileSize><Price>3</Price><Currency>eur</Currency></item>
  <Other><Name>not a row</Name></Other>
  <Item><Name>Gamma</Name><Author>Ann</Author><Rating>-2</Rating><FileSize>1</FileSize><Price>12.4</Price></Item>
  <Item><Author href="a.htm">Nameless</Author></Item>
</List>)";

// Durations are minutes: up to 60 they stay minutes, above that they become whole hours rounded
// down, so 119 gives 119 / 60 = 1 hour and 120 gives 2. Dates are day numbers set against the last
// argument, and those out of range give no text. A currency code is matched in any case; the
// dollar sign goes before the amount, the euro sign after it, and GBP adds nothing.
TEST(ColumnKinds, TextsOfEachKind)
{
    struct Case {
        ColumnKind kind;
        const char* value;
        const char* currency;
        const char* shown;
    } cases[] = {
        {ColumnKind::duration, "0", "", "0 Minute"},
        {ColumnKind::duration, "1", "", "1 Minute"},
        {ColumnKind::duration, "60", "", "60 Minutes"},
        {ColumnKind::duration, "61", "", "1 Hour"},
        {ColumnKind::duration, "119", "", "1 Hour"},
        {ColumnKind::duration, "120", "", "2 Hours"},
        {ColumnKind::date, "20000", "", "Today"},
        {ColumnKind::date, "19999", "", "Yesterday"},
        {ColumnKind::date, "0", "", ""},
        {ColumnKind::date, "999999999", "", ""},
        {ColumnKind::currency, "12,5", "USD", "$12,5"},
        {ColumnKind::currency, "3", "usd", "$3"},
        {ColumnKind::currency, "3", "EUR", "3\u20AC"},
        {ColumnKind::currency, "3", "GBP", "3"},
        {ColumnKind::integer, " 42abc", "", "42"},
        {ColumnKind::integer, "-7", "", "-7"},
        {ColumnKind::text, "As it is", "", "As it is"},
        {ColumnKind::none, "anything", "", ""},
        {ColumnKind::rating, "4", "", ""},
        {ColumnKind::file_size, "", "", ""},
        {ColumnKind::duration, "", "", ""},
        {ColumnKind::date, "", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list_text(format_cell(c.kind, String(c.value, CODEPAGE_UTF8),
                      String(c.currency, CODEPAGE_UTF8), 20000)),
            list_u16(c.shown))
            << int(c.kind) << " " << c.value;
    // Sizes: kilobytes shown as a byte-size text of that many bytes.
    String expected(u"");
    // 2048 kilobytes are 2048 * 1024 = 2097152 bytes. The expected text comes from the same String
    // method, so this checks the unit conversion and not the wording of sizes.
    expected.set_byte_size_text(2048ull * 1024);
    EXPECT_EQ(list_text(format_cell(ColumnKind::file_size, String(u"2048"), String(u""), 0)),
        list_text(expected));
    // A date far from today is the calendar's date.
    EXPECT_FALSE(format_cell(ColumnKind::date, String(u"100"), String(u""), 20000).is_empty());
}

// The result is compared with exactly -1, 0 or 1, not just by its sign. Text ignores case, so
// "apple" comes before "Banana" although 'B' has the lower code, and an empty text goes after any
// other. Numeric kinds compare values: "9" is below "10", and "12,5" equals "12.5". Cells of the
// kind none come out equal whatever they hold.
TEST(ColumnKinds, ComparisonsOfEachKind)
{
    struct Case {
        ColumnKind kind;
        const char* a;
        const char* b;
        int32_t order;
    } cases[] = {
        {ColumnKind::text, "apple", "Banana", -1},
        {ColumnKind::text, "APPLE", "apple", 0},
        {ColumnKind::text, "", "zzz", 1},
        {ColumnKind::text, "zzz", "", -1},
        {ColumnKind::text, "", "", 0},
        {ColumnKind::currency, "12,5", "12.4", 1},
        {ColumnKind::currency, "12,5", "12.5", 0},
        {ColumnKind::currency, "3", "12,5", -1},
        {ColumnKind::integer, "9", "10", -1},
        {ColumnKind::file_size, "2048", "10", 1},
        {ColumnKind::duration, "61", "61", 0},
        {ColumnKind::date, "19999", "20000", -1},
        {ColumnKind::rating, "5", "3", 1},
        {ColumnKind::none, "1", "2", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            compare_values(c.kind, String(c.a, CODEPAGE_UTF8), String(c.b, CODEPAGE_UTF8)), c.order)
            << int(c.kind) << " " << c.a << " " << c.b;
}

TEST(ColumnKinds, CellTextsAreCutAt255UnitsNeverInsideAPair)
{
    EXPECT_EQ(cut_cell_text(std::u16string(300, u'a')).size(), 255u);
    EXPECT_EQ(cut_cell_text(std::u16string(255, u'a')).size(), 255u);
    // The pair takes units 254 and 255, so a cut at 255 would keep its first half alone; the text
    // stops at 254 instead. With 253 letters, as below, the pair ends exactly at the limit and
    // stays whole.
    std::u16string paired = std::u16string(254, u'a') + u"\U0001F600" + u"tail";
    EXPECT_EQ(cut_cell_text(paired), std::u16string(254, u'a'));
    std::u16string after = std::u16string(253, u'a') + u"\U0001F600" + u"tail";
    EXPECT_EQ(cut_cell_text(after), after.substr(0, 255));
}

TEST(ColumnKinds, TheLibraryTableHoldsItsFourteenDefaults)
{
    const std::vector<ListViewColumn> t = library_columns();
    // Stops the test on a wrong size, as the checks below index up to the last entry, 13.
    ASSERT_EQ(t.size(), size_t(LIBRARY_COLUMN_COUNT));
    // Each id equals its place in the table, so a column inserted in the middle shifts the ids of
    // those after it.
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].id, int32_t(i));
    EXPECT_EQ(std::u16string(t[2].field_key), u"FileSize");
    EXPECT_EQ(t[2].kind, 5);
    EXPECT_EQ(std::u16string(t[7].section), u"ColumnPurchaseDate");
    EXPECT_FALSE(t[13].visible);
    EXPECT_EQ(t[0].width, 350);
}

TEST_F(ContentListTest, AnXmlListGivesARowPerItemElementWithItsTexts)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    // The root has five children but gives four rows: the element name matches in any case, so
    // <item> counts, while <Other> does not.
    EXPECT_EQ(list->row_count(), 4);
    // Rows come in the file's order. The list's sort, by title ascending, is applied by a header
    // click, sort() or search(), not by loading.
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Beta", u"alpha", u"Gamma", u""}));
    EXPECT_EQ(column(1), (std::vector<std::u16string> {u"Zed", u"", u"Ann", u"Nameless"}));
    // Rating shows no text; the price by its currency.
    EXPECT_EQ(column(2), (std::vector<std::u16string>(4, u"")));
    EXPECT_EQ(column(4), (std::vector<std::u16string> {u"$12,5", u"3\u20AC", u"12.4", u""}));
    // The sum is in the file's own units, and the item without a FileSize adds nothing.
    EXPECT_EQ(list->total_size(), 10u + 2048u + 1u);
    // The attribute of a column's element.
    EXPECT_EQ(list_text(list->item(3)->column_attribute(1, String(u"href"))), u"a.htm");
    EXPECT_TRUE(list->item(2)->column_attribute(1, String(u"href")).is_empty());
}

TEST_F(ContentListTest, HeaderClicksSortAscendingThenToggleAndAnotherColumnStartsAscending)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    // Ten pixels down lies inside the header, and the clicks go 20 pixels into a column to stay
    // clear of its edge, where a drag changes the width.
    const int32_t y = 10;
    const IntRect title = cell(0, 0), author = cell(0, 1);
    // The list starts sorted by the title column ascending: a click toggles it.
    mouse(WM_LBUTTONDOWN, {title.left + 20, y});
    // The rows were still in file order, yet this first click already sorts descending, because
    // the list counts as sorted ascending. The order is the exact reverse, so the empty title
    // comes first.
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"", u"Gamma", u"Beta", u"alpha"}));
    mouse(WM_LBUTTONDOWN, {title.left + 20, y});
    // Ascending: empty values after all others.
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"alpha", u"Beta", u"Gamma", u""}));
    mouse(WM_LBUTTONDOWN, {title.left + 20, y});
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"", u"Gamma", u"Beta", u"alpha"}));
    EXPECT_FALSE(list->sort_ascending());
    mouse(WM_LBUTTONDOWN, {author.left + 20, y});
    EXPECT_TRUE(list->sort_ascending());
    EXPECT_EQ(list->sort_column(), 1);
    EXPECT_EQ(column(1), (std::vector<std::u16string> {u"Ann", u"Nameless", u"Zed", u""}));
    // Currency sorts "12,5" as 12.5.
    list->sort(5, true);
    // An empty price sorts below every amount, so it leads in ascending order, whereas an empty
    // text goes last.
    EXPECT_EQ(column(4), (std::vector<std::u16string> {u"", u"3\u20AC", u"12.4", u"$12,5"}));
}

TEST_F(ContentListTest, RowsAlternateWhiteAndLightGreyWithAGridLineAtEachCellsRightEdge)
{
    ASSERT_TRUE(load(std::string("<L>")
        + std::string(
            "<Item><Name>r</Name></Item><Item><Name>r</Name></Item><Item><Name>r</Name></Item>"
            "<Item><Name>r</Name></Item><Item><Name>r</Name></Item><Item><Name>r</Name></Item>")
        + "</L>"));
    const Surface& s = pixels();
    for (int32_t row = 0; row < 6; ++row) {
        const IntRect c = cell(row, 1); // the empty author cell
        EXPECT_EQ(rgb_at(s, c.left + 30, c.top + 8), row % 2 == 0 ? 0xFFFFFFu : 0xF7F7F7u) << row;
        // The rectangle's right edge is exclusive, so the grid line is the cell's last pixel
        // column, right - 1.
        EXPECT_EQ(rgb_at(s, c.right - 1, c.top + 8), LIST_GRID_COLOUR) << row;
    }
}

TEST_F(ContentListTest, AnEmptyListSaysSoBelowTheHeaderUntilARowComes)
{
    auto grey_pixels = [&](const Surface& s) {
        int n = 0;
        for (int32_t y = 0; y < 400; ++y)
            for (int32_t x = 0; x < 600; ++x)
                n += rgb_at(s, x, y) == LIST_EMPTY_TEXT_COLOUR;
        return n;
    };
    const Surface& empty = pixels();
    const int grey = grey_pixels(empty);
    // The exact number depends on the font, so this only asks for enough grey pixels to show that
    // a text was drawn.
    EXPECT_GT(grey, 20);
    // The text sits in the middle of the area from 25 pixels down.
    int32_t top = 400, bottom = 0;
    // Finds the first and last pixel rows that hold the text's colour. The start values are
    // reversed, 400 and 0, so the first match sets both.
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t x = 0; x < 600; ++x)
            if (rgb_at(empty, x, y) == LIST_EMPTY_TEXT_COLOUR) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(top, LIST_EMPTY_TEXT_TOP);
    // With the area starting at 25 the middle is 25 + 375 / 2 = 212, and 8 pixels either way allow
    // for the shape of the letters.
    EXPECT_NEAR((top + bottom) / 2, LIST_EMPTY_TEXT_TOP + (400 - LIST_EMPTY_TEXT_TOP) / 2, 8);
    ASSERT_TRUE(load("<L><Item><Name>one</Name></Item></L>"));
    EXPECT_EQ(grey_pixels(pixels()), 0);
}

TEST_F(ContentListTest, RatingsDrawAtMostFiveStarsAndClicksSetTheRatingByZone)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    const Surface& s = pixels();
    // Row 1 ("alpha") has rating 7: five stars, nothing where a sixth would be.
    const IntRect r = cell(1, 2);
    // Star i is looked for in a 16-pixel step starting 5 pixels into the cell. Any colour other
    // than the two row backgrounds counts as a star. The sixth would start at 85 in a 90-pixel
    // cell, so the scan stops before the grid line, which would otherwise pass for one.
    auto star_at = [&](int32_t i) {
        for (int32_t y = r.top; y < r.top + 16; ++y)
            for (int32_t x = r.left + 5 + 16 * i;
                 x < std::min(r.left + 5 + 16 * (i + 1), r.right - 1); ++x)
                if (rgb_at(s, x, y) != 0xFFFFFFu && rgb_at(s, x, y) != 0xF7F7F7u)
                    return true;
        return false;
    };
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(star_at(i)) << i;
    EXPECT_FALSE(star_at(5));

    // Clicks have their own zones, not the 16-pixel steps above: below 5 clears the rating, and 19
    // = 5 + 14 and 61 = 5 + 4 * 14 are where the second and fifth begin. 74 is still the fifth.
    struct Case {
        int32_t dx; // from the cell's left edge
        const char* rating;
    } cases[] = {
        {0, "0"},
        {4, "0"},
        {5, "1"},
        {13, "1"},
        {19, "2"},
        {61, "5"},
        {74, "5"},
    };
    for (const Case& c : cases) {
        const IntRect now = cell(0, 2);
        mouse(WM_LBUTTONDOWN, {now.left + c.dx, now.top + 5});
        // The click selects the row as well as rating it, so the selected item is the one whose
        // rating was just set.
        ContentListItem* item = list->selected_content_item();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(list_text(item->value(String(u"Rating"))), list_u16(c.rating)) << c.dx;
    }
}

TEST_F(ContentListTest, AClickInACellsLastTwentyPixelsOpensTheField)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    const IntRect c = cell(2, 1);
    // Three clicks around the zone's border: right - 21 is just outside, right - 20 is its first
    // pixel and right - 1 its last, so two fields open.
    mouse(WM_LBUTTONDOWN, {c.right - 21, c.top + 5});
    mouse(WM_LBUTTONDOWN, {c.right - 20, c.top + 5});
    mouse(WM_LBUTTONDOWN, {c.right - 1, c.top + 5});
    // The clicks also select the row, so other notes are dropped and those that begin with "field"
    // are kept.
    std::vector<std::string> fields;
    for (const std::string& h : host->heard)
        if (h.rfind("field", 0) == 0)
            fields.push_back(h);
    EXPECT_EQ(fields, (std::vector<std::string> {"field 1 Gamma", "field 1 Gamma"}));
}

TEST_F(ContentListTest, TheOwnerHearsSelectionKeysAndDoubleClicks)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    host->heard.clear();
    mouse(WM_LBUTTONDOWN, {cell(0, 0).left + 10, cell(0, 0).top + 5});
    (void)set_focus(list->window());
    // Return and Space both activate the item, Delete asks for its deletion, and 0x5D opens its
    // menu. The keys need the focus set above and act on the row selected by the click.
    for (uint32_t vk : {VK_RETURN, VK_SPACE, VK_DELETE, 0x5Du}) {
        deliver_key(WM_KEYDOWN, vk);
        pump_messages();
    }
    deliver_mouse(view, WM_LBUTTONDBLCLK, {cell(0, 0).left + 10, cell(0, 0).top + 5}, MK_LBUTTON);
    pump_messages();
    // A right click on another row selects it before the menu is asked for, so the owner hears
    // "selected Gamma" ahead of "menu Gamma". The double click before it hit the row already
    // selected and gave no new selection.
    mouse(WM_RBUTTONDOWN, {cell(2, 0).left + 10, cell(2, 0).top + 5});
    EXPECT_EQ(host->heard,
        (std::vector<std::string> {"selected Beta", "activated Beta", "activated Beta",
            "delete Beta", "menu Beta", "activated Beta", "selected Gamma", "menu Gamma"}));
}

TEST_F(ContentListTest, ARowDraggedWithDragsOnHandsTheMouseToTheDragTarget)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    const IntRect c = cell(1, 0);
    // Presses and moves 20 pixels each way with the button held, but does not release, so the test
    // can look at the list in the middle of a drag.
    auto drag = [&] {
        deliver_mouse(view, WM_LBUTTONDOWN, {c.left + 10, c.top + 5}, MK_LBUTTON);
        deliver_mouse(view, WM_MOUSEMOVE, {c.left + 30, c.top + 25}, MK_LBUTTON);
        pump_messages();
    };
    // Without drags nothing is told.
    drag();
    EXPECT_FALSE(list->dragging());
    // The release ends the first gesture. That press also selected alpha, so once the notes are
    // cleared the second drag adds no selection, only "drag alpha".
    deliver_mouse(view, WM_LBUTTONUP, {c.left + 30, c.top + 25}, 0);
    pump_messages();
    host->heard.clear();
    list->enable_drag(true, view);
    drag();
    EXPECT_TRUE(list->dragging());
    EXPECT_EQ(get_capture(), view);
    EXPECT_EQ(host->heard, (std::vector<std::string> {"drag alpha"}));
    // Ending the drag also gives up the mouse capture, checked below; if it stayed, later mouse
    // messages would keep going to the drag target.
    EXPECT_EQ(list->end_drag(), 0);
    EXPECT_FALSE(list->dragging());
    EXPECT_EQ(get_capture(), nullptr);
    // A row under a drag is shown as a drop place.
    ASSERT_TRUE(list_view_set_item_state(list->window(), 2, LVIS_DROPHILITED, LVIS_DROPHILITED));
    const Surface& s = pixels();
    const IntRect target = cell(2, 1);
    EXPECT_NE(rgb_at(s, target.left + 30, target.top + 8), 0xFFFFFFu);
    EXPECT_NE(rgb_at(s, target.left + 30, target.top + 8), 0xF7F7F7u);
}

TEST_F(ContentListTest, TheColumnChooserListsEveryColumnAndKeepsTheTitleColumn)
{
    FakeMenus menus;
    ASSERT_TRUE(load(LIST_BOOKS));
    // The fake menus record each popup and answer it with 0, meaning nothing chosen, so the click
    // on the header opens the chooser without changing a column.
    menus.answer_popup(0);
    mouse(WM_RBUTTONDOWN, {20, 10});
    ASSERT_EQ(menus.popups.size(), 1u);
    EXPECT_EQ(menus.popups[0].owner, view);
    // A command is 10000 plus the column's id, and Publisher is offered although it is hidden.
    EXPECT_EQ(menus.popups[0].commands,
        (std::vector<uint32_t> {10000, 10001, 10002, 10003, 10004, 10005}));

    // The title column cannot be hidden.
    EXPECT_TRUE(list->toggle_column(10000));
    EXPECT_EQ(list->visible_columns().front(), 0);
    // A hidden column comes at its place and its "visible" key is written at once.
    EXPECT_TRUE(list->toggle_column(10004));
    EXPECT_EQ(list->visible_columns(), (std::vector<int32_t> {0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(column(4), (std::vector<std::u16string>(4, u"")));
    // Starts as the opposite of the expected value, so the check below cannot pass unless the
    // setting was read.
    bool visible = false;
    ASSERT_TRUE(ReaderSettings::get_bool(u"TestColumnPublisher", u"visible", visible));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(list->toggle_column(10001));
    EXPECT_EQ(list->visible_columns(), (std::vector<int32_t> {0, 2, 3, 4, 5}));
    ASSERT_TRUE(ReaderSettings::get_bool(u"TestColumnAuthor", u"visible", visible));
    EXPECT_FALSE(visible);
    // With Author gone and Publisher shown, Price is back at position 4, after ids 0, 2, 3 and 4.
    EXPECT_EQ(column(4), (std::vector<std::u16string> {u"$12,5", u"3\u20AC", u"12.4", u""}));
    // Ids outside the chooser are not the list's.
    EXPECT_FALSE(list->toggle_column(9999));
    EXPECT_FALSE(list->toggle_column(10006));
    // Widths go to the settings of the shown columns, as the user dragged them.
    const IntRect price = cell(0, 4);
    // Dragging the header edge 15 pixels to the right widens Price from 60 to 75. Nothing is
    // checked in the settings until save_widths(), which also writes the untouched 150 of the
    // title column.
    deliver_mouse(view, WM_LBUTTONDOWN, {price.right, 10}, MK_LBUTTON);
    deliver_mouse(view, WM_MOUSEMOVE, {price.right + 15, 10}, MK_LBUTTON);
    deliver_mouse(view, WM_LBUTTONUP, {price.right + 15, 10}, 0);
    pump_messages();
    list->save_widths();
    int32_t width = 0;
    ASSERT_TRUE(ReaderSettings::get_int(u"TestColumnPrice", u"width", width));
    EXPECT_EQ(width, 75);
    ASSERT_TRUE(ReaderSettings::get_int(u"TestColumnName", u"width", width));
    EXPECT_EQ(width, 150);
}

TEST_F(ContentListTest, SearchKeepsTheMatchingRowsInAFieldOrAnyTextColumn)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    // A null field searches the text columns, so "ann" finds Gamma by its author. Matches ignore
    // case and may lie anywhere in the value, as "nn" in "Ann" shows. Each search starts from all
    // the items: "ZED" finds Beta although the search before it had left just Gamma.
    struct Case {
        const char16_t* text;
        const char16_t* field;
        std::vector<std::u16string> titles; // sorted by title ascending
    } cases[] = {
        {u"a", u"Name", {u"alpha", u"Beta", u"Gamma"}},
        {u"ALP", u"Name", {u"alpha"}},
        {u"ann", nullptr, {u"Gamma"}},
        {u"nn", u"Author", {u"Gamma"}},
        {u"ZED", nullptr, {u"Beta"}},
        {u"nothing", nullptr, {}},
        {u"", nullptr, {u"alpha", u"Beta", u"Gamma", u""}},
    };
    list->sort(0, true);
    for (const Case& c : cases) {
        ASSERT_TRUE(list->search(String(c.text), c.field));
        EXPECT_EQ(column(0), c.titles)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // A search that finds something leaves a row selected, while one without results has no
        // row to select.
        if (!c.titles.empty()) {
            EXPECT_GE(list->selected_row(), 0);
        }
    }
}

TEST_F(ContentListTest, ASearchLeavesTheRowsInTheSortsOrder)
{
    // Loaded in the file's order: a search sorts the rows it keeps.
    ASSERT_TRUE(load(LIST_BOOKS));
    ASSERT_TRUE(list->search(String(u"a"), u"Name"));
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"alpha", u"Beta", u"Gamma"}));
    // A rating clicked into a sorted list moves its row at the next search.
    list->sort(2, true);
    // Ratings sort by their stored numbers, -2, 3 and 7, not by the stars drawn.
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Gamma", u"Beta", u"alpha"}));
    // item(2) is Gamma, the third item loaded, though it now stands in the first row. Its rating
    // goes from -2 to 9, above Beta's 3 and alpha's 7, so the next search puts it last.
    list->item(2)->set_integer(String(u"Rating"), 9);
    ASSERT_TRUE(list->search(String(u"a"), u"Name"));
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Beta", u"alpha", u"Gamma"}));
}

TEST_F(ContentListTest, RefilterAndSearchOnTheLibraryKeepItsCategoryAndReadingListFilters)
{
    LibraryModel library(nullptr);
    // Anna and Other pass every condition. Each of the rest fails exactly one: Annals by its kind,
    // Annex by not being on the reading list, and Anne by its folder.
    struct Book {
        const char16_t* path;
        const char16_t* title;
        int32_t kind;
        bool listed;
    } books[] = {
        {u"/lib/books/a.prc", u"Anna", 1, true},
        {u"/lib/books/b.prc", u"Annals", 2, true},
        {u"/lib/books/c.prc", u"Annex", 1, false},
        {u"/lib/books/d.prc", u"Other", 1, true},
        {u"/elsewhere/e.prc", u"Anne", 1, true},
    };
    for (const Book& b : books) {
        auto entry = std::make_unique<BookEntry>(&library, String(b.path));
        (void)entry->set_kind(b.kind);
        (void)entry->set_title(String(b.title), false);
        if (b.listed)
            (void)entry->add_to_reading_list(String(u"Later"), false);
        ASSERT_TRUE(library.add_entry(std::move(entry)));
    }
    // The two numbers are the first and last kind let through. The folder is matched in any case,
    // as "/LIB/books" finds the books under "/lib/books".
    ASSERT_TRUE(list->refilter(&library, 1, 1, String(u"Later"), String(u"/LIB/books")));
    list->sort(0, true);
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Anna", u"Other"}));
    // Refiltering again replaces the folder's rows rather than adding them twice.
    ASSERT_TRUE(list->refilter(&library, 1, 2, String(u""), String(u"/lib/books")));
    // Kinds 1 to 2 bring in Annals, and without the reading list Annex comes in too. The sort by
    // title set above still holds after the refilter.
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Anna", u"Annals", u"Annex", u"Other"}));
    EXPECT_EQ(list->item_count(), 4u);
    ASSERT_TRUE(list->refilter(&library, 1, 1, String(u"Later"), String(u"/lib/books")));

    // The library view is shown: a search keeps its kinds, list and folder.
    host->filter = ContentListOwner::LibraryFilter {1, 1, String(u"Later"), String(u"/lib/books")};
    // The casts give both entries one type; a string literal and nullptr together would not form a
    // list the loop can go through.
    for (const char16_t* field :
        {static_cast<const char16_t*>(u"Name"), static_cast<const char16_t*>(nullptr)}) {
        ASSERT_TRUE(list->search(String(u"ann"), field));
        // By its text alone "ann" would also match Annals and Annex, so this result shows that the
        // owner's filter was applied to the search.
        EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Anna"}));
        ASSERT_TRUE(list->search(String(u""), field));
        EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Anna", u"Other"}));
    }
    // The library is local to this test and is destroyed before TearDown() runs, so the list
    // showing its books has to go first. The second reset in TearDown() then does nothing.
    host.reset();
}

// A library row finds a field by its key whatever the case of its letters,
// by the key's units as by its String; a key that only begins or holds a
// field's name gives nothing.
TEST_F(ContentListTest, ALibraryRowsFieldIsFoundByItsKeyInAnyCase)
{
    LibraryModel library(nullptr);
    auto entry = std::make_unique<BookEntry>(&library, String(u"/lib/books/a.prc"));
    (void)entry->set_title(String(u"Anna"), false);
    (void)entry->set_kind(2);
    // Taken before the entry is moved into the library: moving the pointer leaves the book at its
    // address, so the reference stays good while the library keeps it.
    BookEntry& book = *entry;
    ASSERT_TRUE(library.add_entry(std::move(entry)));
    LibraryListItem row(*list, book);
    // The last two keys are the awkward ones. One holds half of a surrogate pair. The other is
    // built with its length of 5, so the zero unit stays in the key, and a comparison that stopped
    // at the zero would wrongly find "Name".
    struct Case {
        std::u16string key;
        std::u16string value;
    } cases[] = {
        {u"Name", u"Anna"},
        {u"nAME", u"Anna"},
        {u"type", u"2"},
        {u"TyPe", u"2"},
        {u"Nam", u""},
        {u"Names", u""},
        {u"", u""},
        {u"N\xD800me", u""},
        {std::u16string(u"Name\0", 5), u""},
    };
    for (const Case& c : cases) {
        // Both lookups must agree on every key, since one takes the raw units and the other goes
        // through a String.
        EXPECT_EQ(row.value_units(c.key), c.value) << std::string(c.key.begin(), c.key.end());
        EXPECT_EQ(utf16_of(row.value(string_of(c.key))), c.value)
            << std::string(c.key.begin(), c.key.end());
    }
}

TEST_F(ContentListTest, AListThatDoesNotLoadLeavesTheRowsAsTheyWere)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    EXPECT_FALSE(
        list->load_xml(path_from_utf8((folder / "missing.xml").string()), String(u"Item")));
    EXPECT_EQ(list->row_count(), 4);
    // A folder where the file should be.
    EXPECT_FALSE(list->load_xml(path_from_utf8(folder.string()), String(u"Item")));
    EXPECT_EQ(list->row_count(), 4);
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"Beta", u"alpha", u"Gamma", u""}));
    // The rows still read their values: the list's document is the one they came from.
    const String source = list->source_path();
    // Sorting reads the values again, so it would show if a failed load had replaced the document
    // under the rows.
    list->sort(0, true);
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"alpha", u"Beta", u"Gamma", u""}));
    EXPECT_EQ(list_text(list->source_path()), list_text(source));
    // A damaged list that the parser mends still loads what it holds.
    EXPECT_TRUE(load("<List><Item><Name>mended</Name></Itm></List"));
    EXPECT_EQ(column(0), (std::vector<std::u16string> {u"mended"}));
    // A document without an element leaves the list empty.
    EXPECT_FALSE(load("just text"));
    // False does not by itself mean that the old rows remain: a file that cannot be read leaves
    // them, but one that is read and has no element clears them.
    EXPECT_EQ(list->row_count(), 0);
}

TEST_F(ContentListTest, XmlListsOfAnyShapeLoadWithoutHarm)
{
    // Twenty thousand nested elements would use up the stack of a parser or a clean-up that called
    // itself once per level.
    std::string deep = "<L><Item><Name>deep</Name>";
    for (int i = 0; i < 20000; ++i)
        deep += "<d>";
    for (int i = 0; i < 20000; ++i)
        deep += "</d>";
    deep += "</Item></L>";
    std::string long_text = "<L><Item><Name>" + std::string(300000, 'x') + "</Name></Item></L>";
    std::string wide = "<L><Item><Name>";
    // 200 pairs are 400 units. The limit of 255 is odd, so a plain cut would fall inside the 128th
    // pair; the text has to end after 127 pairs, at 254 units.
    for (int i = 0; i < 200; ++i)
        wide += "\xF0\x9F\x98\x80"; // four UTF-8 bytes, a pair of units
    wide += "</Name></Item></L>";
    struct Case {
        const char* name;
        std::string xml;
        int32_t rows;
    } cases[] = {
        {"deep nesting", deep, 1},
        {"a very long text", long_text, 1},
        {"pairs across the limit", wide, 1},
        {"items without elements", "<L><Item/><Item></Item><Item>text only</Item></L>", 3},
        {"no items", "<L><Book/></L>", 0},
        {"items nested deeper only", "<L><Group><Item><Name>x</Name></Item></Group></L>", 0},
        {"attributes everywhere", "<L a='1'><Item b='2'><Name c='3'>n</Name></Item></L>", 1},
    };
    // The result is ignored on purpose: these cases check the number of rows and the cut texts. An
    // Item inside a Group gives none, because rows come from the root's own children.
    for (const Case& c : cases) {
        (void)load(c.xml);
        EXPECT_EQ(list->row_count(), c.rows) << c.name;
        for (const std::u16string& t : column(0)) {
            EXPECT_LE(t.size(), CELL_TEXT_LIMIT) << c.name;
            if (!t.empty()) {
                // The last unit must not be the first half of a pair. The check for an empty text
                // comes first, as back() needs at least one unit.
                EXPECT_FALSE(t.back() >= 0xD800 && t.back() <= 0xDBFF) << c.name;
            }
        }
    }
}

TEST_F(ContentListTest, AHundredThousandRowsLoadSortAndSearch)
{
    std::string xml = "<List>";
    for (int i = 0; i < 100000; ++i)
        xml += "<Item><Name>book " + std::to_string(i) + "</Name><FileSize>"
            + std::to_string(i % 977) + "</FileSize></Item>";
    xml += "</List>";
    ASSERT_TRUE(load(xml));
    EXPECT_EQ(list->row_count(), 100000);
    // Sorts by FileSize, id 3, in descending order. The sizes are remainders of 977, so the
    // largest is 976.
    list->sort(3, false);
    EXPECT_EQ(list_text(content_item_at(0)->value(String(u"FileSize"))), u"976");
    // The text includes the word and the space, so "book 19999" does not match although it
    // contains 9999.
    ASSERT_TRUE(list->search(String(u"book 9999"), u"Name"));
    EXPECT_EQ(list->row_count(), 11); // 9999 and 99990 to 99999
}

TEST_F(ContentListTest, SettingTextsAndRatingsOfAnXmlItemWritesItsElements)
{
    ASSERT_TRUE(load(LIST_BOOKS));
    ContentListItem* gamma = list->item(2);
    // Gamma has no Publisher element, so setting the text has to add one. The ampersand must come
    // back as it was given, and the name is found again in small letters.
    gamma->set_text(String(u"Publisher"), String(u"Press & Co"));
    gamma->set_integer(String(u"Rating"), 4);
    EXPECT_EQ(list_text(gamma->value(String(u"publisher"))), u"Press & Co");
    EXPECT_EQ(list_text(gamma->value(String(u"Rating"))), u"4");
    // Starts as true, so a false afterwards shows that attribute() wrote the answer itself. Both
    // calls ask for an element the item does not have.
    bool found = true;
    (void)gamma->attribute(String(u"Cover"), String(u"href"), found);
    EXPECT_FALSE(found);
    (void)list->item(3)->attribute(String(u"Name"), String(u"href"), found);
    EXPECT_FALSE(found);
}

} // namespace
} // namespace quil
