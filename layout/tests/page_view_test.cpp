// Page view: keys and commands as the moves and reports its frame gets,
// the side zones and mouse selection on a real laid-out page, the keyboard
// caret, the index stepping helpers, the margins the display settings give
// and the position the view reports.
#include "layout/embedded_items.h"
#include "layout/html_content_document.h"
#include "layout/page_view.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/scripted_controls.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace quil::page_view_tests {
namespace {

using test::MemorySource;

// A picture of a fixed size that fills its place with grey.
class SolidPicture : public InlineObject {
public:
    explicit SolidPicture(Size size)
        : m_size(size)
    {
    }
    // Returning true tells the caller the picture was drawn, so a page holding it counts as
    // complete.
    bool draw(DrawingContext& dc, const Rect& r, const Rect*) override
    {
        dc.set_line_colour(Colour::none());
        dc.set_fill_colour(Colour::rgb(90, 90, 90));
        dc.draw_rect(r, true);
        return true;
    }
    // Reports the size given to the constructor, so the place a picture gets depends on the test
    // and not on image data.
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = m_size;
        return true;
    }

private:
    Size m_size;
};

// An embedded control of fixed size, and the widget it shows through,
// which logs the pointer events it gets.
struct TestControl : InlineObject {
    // Draws nothing but reports success, because the tests look at the pointer events a control
    // gets and not at its appearance.
    bool draw(DrawingContext&, const Rect&, const Rect*) override { return true; }
    bool natural_size(ObjectSizing& out) override
    {
        // The control test presses 5 pixels inside the item's box and drags 30 further, to 35,
        // which is still within this width of 40.
        out.natural = {40, 12};
        return true;
    }
    bool is_control() override { return true; }
};

class ControlWidget : public Widget {
public:
    // The widget claims no point itself. The events in its log are the ones the page view hands to
    // it after finding the control on the page.
    bool hit_test(const Point&) override { return false; }
    void layout(const Rect&, Rect&) override { }
    int32_t z_order() override { return 0; }
    bool mouse_down(const Point&) override { return log("down"); }
    // One handler serves both kinds of movement: any button held makes it a "drag", a button mask
    // of 0 a "hover".
    bool mouse_move(uint32_t buttons, const Point&) override
    {
        return log(buttons ? "drag" : "hover");
    }
    bool mouse_up(const Point&) override { return log("up"); }
    // Returns true so that the mouse handlers can log and report the event as handled in one
    // statement.
    bool log(const char* event)
    {
        events.push_back(event);
        return true;
    }
    std::vector<std::string> events;
};

using ControlHost = test::ControlFormHost<TestControl>;

// A frame that records what the view asks of it.
class RecordingFrame : public PageViewHost {
public:
    Rect frame_area() override { return area; }
    // The settings are copied out on request, so a test that changes them after construction must
    // call apply_display_settings or refresh_style before the view acts on them.
    void fill_display_settings(PageDisplaySettings& out) override { out = settings; }
    // Without a separate main frame this one stands in for it. Keys then make the view turn its
    // own page and report through page_turned, where otherwise move is called on the main frame.
    PageViewHost* main_frame() override { return main ? main : this; }
    bool is_main_frame() override { return main_role; }
    bool is_preview() override { return preview; }
    bool selection_allowed() override { return selectable; }
    int32_t document_kind() override { return kind; }
    int32_t document_link_kind() override { return link_kind; }
    int32_t content_mode() override { return mode; }
    bool automatic_height() override { return auto_height; }
    Widget* control_widget(InlineObject&) override { return &control; }
    // Makes a new picture for each request and hands it over through the Ref. The table button is
    // 12 x 12 and anything else 10 x 8.
    Ref<InlineObject> view_picture(uint32_t id) override
    {
        const Size size = id == TABLE_BUTTON_PICTURE ? Size {12, 12} : Size {10, 8};
        return Ref<InlineObject>::adopt(new SolidPicture(size));
    }
    // The length is filled in even when has_positions is false; the return value alone says
    // whether it may be used.
    bool source_text_length(uint32_t& length) override
    {
        length = text_length;
        return has_positions;
    }

    bool move(int kind_) override { return log("move " + std::to_string(kind_)); }
    // The call text holds just the kind of move. Whether the page changed goes into turned, so
    // tests can compare the two separately.
    void page_turned(int move, bool moved) override
    {
        log("turn " + std::to_string(move));
        turned.push_back(moved);
    }
    bool go_to_first_page() override { return log("first"); }
    bool go_to_last_page() override { return log("last"); }
    bool back() override { return log("back"); }
    // Writes the table and the distance as one string, for example "table -2 40,0" for 40 pixels
    // across and none down in table -2.
    bool scroll_table(int64_t which, const Point& d) override
    {
        return log("table " + std::to_string(which) + " " + std::to_string(d.x) + ","
            + std::to_string(d.y));
    }
    bool change_font_size(int32_t steps) override { return log("font " + std::to_string(steps)); }
    bool report_selection(const Selection&, const Point&) override { return log("report"); }
    // Logged with its index, unlike activate_current_item, so a test can tell a click on an item
    // from Enter on the focused one.
    void activate_item(int32_t index, const Point&) override
    {
        log("activate " + std::to_string(index));
    }
    void activate_current_item() override { log("activate current"); }
    void move_focus_out(bool forward) override { log(forward ? "pane next" : "pane previous"); }
    void run_page_scripts() override { log("scripts"); }
    void read_aloud(uint32_t offset) override { log("read " + std::to_string(offset)); }
    void stop_speaking() override { log("stop"); }
    // Counted and not logged, so repaints neither upset the exact comparisons of the call list nor
    // run on_call.
    void repaint() override { ++repaints; }

    // Records the call before running on_call, so the entry is there even if the callback destroys
    // the view that made the call. The true result passes on as "handled" from the methods that
    // return it.
    bool log(const std::string& call)
    {
        calls.push_back(call);
        if (on_call)
            on_call();
        return true;
    }
    // Empties the record while returning it, so each check sees just the calls made since the last
    // take. Tests also use it to throw away the calls of their setup.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    // The same size as the view and surface of ViewPage. The side zones lie along the edges of
    // this area, so x = 396 falls in the right one.
    Rect area {0, 0, 400, 300};
    PageDisplaySettings settings;
    // Not owned. Null makes this frame its own main frame.
    PageViewHost* main = nullptr;
    bool main_role = true, preview = false, selectable = true, has_positions = true;
    bool auto_height = false;
    int32_t link_kind = 0;
    int32_t kind = 0, mode = 0;
    uint32_t text_length = 0;
    std::vector<std::string> calls;
    // Whether each turn the view told of changed the page.
    std::vector<bool> turned;
    // Runs after each logged call, while the view's method is still on the stack. The destruction
    // test uses it to delete the view at that moment.
    std::function<void()> on_call;
    int repaints = 0;
    ControlWidget control;
};

using Calls = std::vector<std::string>;

// A page of markup in a view of 400 x 300 at the window's origin, laid out
// with fixed metrics (8 pixels a character) and drawn, so its runs hold
// their places.
struct ViewPage {
    // Must agree with the width the scripted measuring gives a character, since at() works out
    // character positions from it.
    static constexpr int32_t CHAR = 8;

    // Members are destroyed in reverse order, so the view goes first, then the frame, surface,
    // formatter and document it works with, and the source last. Moving owned further up would let
    // the view outlive objects it still points to.
    std::unique_ptr<MemorySource> source;
    HtmlContentDocument document;
    test::ScriptedControlMeasuring measuring;
    ControlHost controls;
    PageFormatter formatter;
    DrawingSurfaceWindow surface {nullptr, true};
    RecordingFrame frame;
    std::unique_ptr<PageView> owned = std::make_unique<PageView>(frame);
    // Bound once, so it dangles after owned is reset. Code that may run after a frame callback has
    // to test owned before using it.
    PageView& view = *owned;

    // With with_formatter false the view still gets its surface, parent and size but has no page,
    // which is the state the bad condition tests need.
    explicit ViewPage(const std::u16string& body, bool with_formatter = true)
        : source(std::make_unique<MemorySource>(u"<html><body>" + body + u"</body></html>"))
    {
        // The checks here are EXPECT and not ASSERT, because the fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 400, 300, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        frame.settings.default_style = StyleContext().initial;
        frame.settings.base_size = 16;
        frame.settings.horizontal_margin = 10;
        frame.settings.vertical_margin = 10;
        // The length covers the whole markup, the wrapping html and body tags included, because
        // page offsets count from the start of the source text.
        frame.text_length = uint32_t(source->text().size());
        view.set_drawing_context(&surface.root_widget());
        view.set_parent(&surface.root_widget());
        view.show(true);
        measuring.measure.context = &surface.root_widget();
        if (with_formatter) {
            // The formatter is wired from the bottom up: the document gets its source, the
            // formatter its document and measuring, and the view its formatter last. The display
            // settings follow, since they are passed on to the formatter.
            formatter.set_item_host(&controls);
            document.set_inline_tables_only(false);
            document.attach(source.get(), 0);
            formatter.attach_document(&document);
            formatter.set_measuring_widget(&measuring);
            view.set_formatter(&formatter);
            view.apply_display_settings();
        }
        Rect unused;
        // Gives the view its size before start(), because pages are broken to the height of the
        // view.
        view.layout({0, 0, 400, 300}, unused);
        if (with_formatter) {
            EXPECT_TRUE(formatter.start());
            // Drawing is needed even though no pixels are checked: run_of and at() read the places
            // the runs get from it.
            EXPECT_TRUE(view.draw_current_page(false));
        }
    }
    // Takes the view off the surface's root widget while both still exist. If a test has already
    // destroyed the view the reference is dead and nothing may be called on it.
    ~ViewPage()
    {
        if (owned)
            view.set_parent(nullptr);
    }

    // Finds the shown page by its start offset in two steps, first the current record and then the
    // laid-out page for it. Returns null if either is missing; the page stays the formatter's.
    LaidOutPage* laid_out()
    {
        LaidOutPage* page = nullptr;
        uint32_t start = 0;
        if (!formatter.current_record(start) || !formatter.find_laid_out_page(start, page, 0))
            return nullptr;
        return page;
    }
    // Walks the page's flow and returns the first text run that equals the word exactly. A word
    // that is part of a longer run is not found, and of two equal words the first one wins.
    const TextRun* run_of(const std::u16string& word)
    {
        LaidOutPage* page = laid_out();
        if (!page)
            return nullptr;
        for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_TEXT) {
                const TextRun& run = *c.text_run();
                if (std::u16string(run.text.chars(), run.text.length()) == word)
                    return &run;
            }
        // Records the failure without stopping, since a fatal assertion cannot be used in a
        // function that returns a value. Callers must still cope with null.
        ADD_FAILURE() << "no such run";
        return nullptr;
    }
    // Gives the middle of a character: for a run at x = 100 and index 1 that is 100 + 8 + 4 = 112.
    // Aiming at the middle keeps the point clear of the boundary between two characters. A missing
    // word gives the default point.
    Point at(const std::u16string& word, int32_t index = 0)
    {
        const TextRun* run = run_of(word);
        return run ? Point {run->x + index * CHAR + CHAR / 2, run->y + 4} : Point {};
    }
    // Asks the view's selector for the text. An empty selection may come with null characters,
    // which must not reach the string constructor, so an empty literal takes their place.
    std::u16string selected()
    {
        SharedWString text;
        uint16_t language = 0;
        EXPECT_TRUE(view.selector().selected_text(text, language));
        return std::u16string(text.chars() ? text.chars() : u"", text.length());
    }
    // Each step only while the view lives (a frame may destroy it).
    void click(const Point& p) { drag(p, p); }
    // Sends press, move and release. The move is left out when both points are equal, which is how
    // click() makes a press and release without movement.
    void drag(const Point& from, const Point& to)
    {
        view.mouse_down(from);
        if (owned && from != to)
            view.mouse_move(1, to);
        if (owned)
            view.mouse_up(to);
    }
    bool key(uint32_t code, char16_t character = 0) { return view.key(KeyEvent {code, character}); }
};

// The eight words make 44 characters with their spaces, 352 pixels at 8 each, so they fit on one
// line within the 380 left between the margins, and the text fills a single page.
const std::u16string WORDS = u"<p>alpha beta gamma delta epsilon zeta eta theta</p>";

// ---- keys ----

TEST(PageViewKeys, MovesGoToTheMainFrame)
{
    struct Case {
        uint32_t code;
        Calls calls;
        bool handled;
    };
    // The codes fall into groups: page and arrow keys move by 2, the wheel by 1, codes 5 and 6 by
    // 3, and the control arrows scroll by 40 pixels. Code 18 is taken without a call, while
    // Escape, Enter, a letter and Delete are left for others to handle.
    const Case cases[] = {
        {KEY_PAGE_DOWN, {"move 2"}, true},
        {KEY_DOWN, {"move 2"}, true},
        {KEY_RIGHT, {"move 2"}, true},
        {KEY_SPACE, {"move 2"}, true},
        {KEY_PAGE_UP, {"move -2"}, true},
        {KEY_UP, {"move -2"}, true},
        {KEY_LEFT, {"move -2"}, true},
        {KEY_WHEEL_TOWARD, {"move 1"}, true},
        {KEY_WHEEL_AWAY, {"move -1"}, true},
        {5, {"move 3"}, true},
        {6, {"move -3"}, true},
        {13, {"back"}, true},
        {KEY_HOME, {"first"}, true},
        {KEY_END, {"last"}, true},
        {18, {}, true},
        {KEY_ESCAPE, {}, false},
        {KEY_ENTER, {}, false},
        {KEY_CHAR, {}, false},
        {KEY_CONTROL | KEY_UP, {"table -2 0,-40"}, true},
        {KEY_CONTROL | KEY_DOWN, {"table -2 0,40"}, true},
        {KEY_CONTROL | KEY_RIGHT, {"table -2 40,0"}, true},
        {KEY_CONTROL | KEY_LEFT, {"table -2 -40,0"}, true},
        {KEY_NEXT_FIELD, {"pane next"}, true},
        {KEY_PREVIOUS_FIELD, {"pane previous"}, true},
        {KEY_FOCUS_MOVE | KEY_DOWN, {"pane next"}, true},
        {KEY_FOCUS_MOVE | KEY_RIGHT, {"pane next"}, true},
        {KEY_FOCUS_MOVE | KEY_UP, {"pane previous"}, true},
        {KEY_FOCUS_MOVE | KEY_LEFT, {"pane previous"}, true},
        {KEY_DELETE, {}, false},
    };
    ViewPage page(WORDS);
    // A second frame plays the main frame, so calls that reach it can be told from calls to the
    // view's own frame.
    RecordingFrame main;
    page.frame.main = &main;
    for (const Case& c : cases) {
        // The letter x goes with each code but matters just for KEY_CHAR; it is not a digit, so it
        // moves no focus and the key is not handled.
        EXPECT_EQ(page.key(c.code, u'x'), c.handled) << c.code;
        EXPECT_EQ(main.take(), c.calls) << c.code;
        // The view's own frame must hear nothing, or a move would be carried out twice.
        EXPECT_EQ(page.frame.take(), Calls {}) << c.code;
    }
}

TEST(PageViewKeys, WithoutAMainFrameTheViewTurnsItsOwnPage)
{
    // The frame is its own main frame here. Page down is then done by the view, which reports the
    // turn afterwards, while Home is still passed to the frame as a request.
    ViewPage page(WORDS);
    page.key(KEY_PAGE_DOWN);
    page.key(KEY_HOME);
    // One page: the turn finds nothing and the frame hears so.
    EXPECT_EQ(page.frame.take(), (Calls {"turn 2", "first"}));
    EXPECT_EQ(page.frame.turned, std::vector<bool> {false});
}

TEST(PageViewKeys, PageDownShowsThePageThatContinuesTheShownOne)
{
    // Eighty paragraphs are more than a view 300 pixels high can hold, so there is a second page
    // to move to.
    std::u16string body;
    for (int i = 0; i < 80; ++i)
        body += u"<p>line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"</p>";
    ViewPage page(body);
    // Asks where the next page would begin without going there. The move that follows must land on
    // exactly this offset, or text would be skipped or shown twice between the pages.
    const int64_t first_end = page.formatter.page_offset(MOVE_NEXT_DISPLAYED);
    ASSERT_GT(first_end, 0);
    ASSERT_TRUE(page.formatter.move(MOVE_NEXT_DISPLAYED));
    EXPECT_EQ(page.view.current_page_offset(), first_end);
}

TEST(PageViewKeys, TheViewTurnsItsOwnPageAndTellsItsFrame)
{
    // There must be at least four pages, since one case goes on by three from the first.
    std::u16string body;
    for (int i = 0; i < 200; ++i)
        body += u"<p>line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"</p>";
    // The page field is an index into the starts collected below, so 3 means the page reached
    // after three single moves.
    struct Case {
        const char* name;
        std::function<void(ViewPage&)> act;
        int move;
        // The page shown after: 0 the first, 1 the second, 3 the fourth.
        int page;
    };
    const Case cases[] = {
        {"page down", [](ViewPage& p) { p.key(KEY_PAGE_DOWN); }, MOVE_NEXT_DISPLAYED, 1},
        {"space", [](ViewPage& p) { p.key(KEY_SPACE); }, MOVE_NEXT_DISPLAYED, 1},
        {"down", [](ViewPage& p) { p.key(KEY_DOWN); }, MOVE_NEXT_DISPLAYED, 1},
        {"wheel toward", [](ViewPage& p) { p.key(KEY_WHEEL_TOWARD); }, MOVE_NEXT, 1},
        {"edit wheel toward", [](ViewPage& p) { p.key(5); }, MOVE_NEXT_THREE, 3},
        {"next page command", [](ViewPage& p) { p.view.do_command(RC_NEXT_PAGE); },
            MOVE_NEXT_DISPLAYED, 1},
        {"right side zone",
            [](ViewPage& p) {
                // x = 396 lies in the last 10 pixels of the 400 wide frame area, which is the
                // right side zone.
                p.click({396, 150});
            },
            MOVE_NEXT_DISPLAYED, 1},
    };
    for (const Case& c : cases) {
        ViewPage page(body);
        const int64_t first = page.view.current_page_offset();
        // Notes the offsets of the first four pages by moving one at a time, then goes back to
        // page 1, so that each action starts on the first page and has a known target.
        std::vector<int64_t> starts {first};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(page.formatter.move(MOVE_NEXT)) << c.name;
            starts.push_back(page.view.current_page_offset());
        }
        ASSERT_TRUE(page.formatter.go_to_page(1)) << c.name;
        // A first click only takes the focus.
        page.click({200, 150});
        // Drops what the focus click reported, so that the calls checked below come from the
        // action alone.
        page.frame.take();
        c.act(page);
        EXPECT_EQ(page.view.current_page_offset(), starts[size_t(c.page)]) << c.name;
        // (A press on the page reports the selection it cleared first.)
        Calls calls = page.frame.take();
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_EQ(calls.back(), "turn " + std::to_string(c.move)) << c.name;
        // A click reports the cleared selection and then the turn, which makes two calls; a key or
        // command makes one.
        EXPECT_LE(calls.size(), 2u) << c.name;
        EXPECT_EQ(page.frame.turned, std::vector<bool> {true}) << c.name;
        // Back again by the keys that turn back.
        page.frame.turned.clear();
        // Three pages forward need the matching key for three pages back; from the second page one
        // page up is enough. Both must end exactly where the first page began.
        page.key(c.page == 3 ? 6 : KEY_PAGE_UP);
        EXPECT_EQ(page.view.current_page_offset(), first) << c.name;
        EXPECT_EQ(page.frame.turned, std::vector<bool> {true}) << c.name;
    }
}

// ---- the focus among the page's items ----

const std::u16string LINKS
    = u"<p>start <a href=a>one</a> and <a href=b>two</a> then <a href=c>three</a> end</p>";

TEST(PageViewFocus, DigitsFocusTheItemOfThatNumber)
{
    // Digits count from 1 and items from 0, so "2" focuses item 1. With three links "4" is past
    // the end and falls back to item 2.
    struct Case {
        char16_t digit;
        int32_t focused;
    };
    // "0" and numbers past the last focus the last item.
    const Case cases[] = {{u'1', 0}, {u'2', 1}, {u'3', 2}, {u'4', 2}, {u'9', 2}, {u'0', 2}};
    for (const Case& c : cases) {
        // A new page for each digit keeps the focus of one case from hiding a failure in the next.
        ViewPage page(LINKS);
        ASSERT_EQ(page.view.items() ? page.view.items()->count() : 0u, 3u);
        // The digit sets the focus and yet the key counts as not handled, so it can still be used
        // elsewhere.
        EXPECT_FALSE(page.key(KEY_CHAR, c.digit));
        EXPECT_EQ(page.view.focused_item(), c.focused) << char(c.digit);
    }
    ViewPage two(u"<p><a href=a>one</a> and <a href=b>two</a></p>");
    two.key(KEY_CHAR, u'3');
    EXPECT_EQ(two.view.focused_item(), 1);
    // A character that is no digit leaves the focus where it was and does not clear it.
    two.key(KEY_CHAR, u'x');
    EXPECT_EQ(two.view.focused_item(), 1);
}

TEST(PageViewFocus, TabAndFocusKeysStepThroughTheItemsThenLeaveThePage)
{
    ViewPage page(LINKS);
    // Nothing focused: the focus leaves the page at once.
    page.key(KEY_NEXT_FIELD);
    EXPECT_EQ(page.frame.take(), Calls {"pane next"});
    page.key(KEY_CHAR, u'1');
    struct Step {
        uint32_t code;
        int32_t focused;
        Calls calls;
    };
    // The steps depend on each other. From item 0 two steps forward reach item 2; a third keeps
    // item 2 focused and asks the frame to move on. The way back mirrors this at item 0.
    const Step steps[] = {
        {KEY_NEXT_FIELD, 1, {}},
        {KEY_FOCUS_MOVE | KEY_RIGHT, 2, {}},
        {KEY_FOCUS_MOVE | KEY_DOWN, 2, {"pane next"}},
        {KEY_PREVIOUS_FIELD, 1, {}},
        {KEY_FOCUS_MOVE | KEY_UP, 0, {}},
        {KEY_FOCUS_MOVE | KEY_LEFT, 0, {"pane previous"}},
    };
    for (const Step& s : steps) {
        // The key is handled both when the focus moves within the page and when the frame is asked
        // to take it elsewhere.
        EXPECT_TRUE(page.key(s.code));
        EXPECT_EQ(page.view.focused_item(), s.focused) << s.code;
        EXPECT_EQ(page.frame.take(), s.calls) << s.code;
    }
}

TEST(PageViewFocus, EnterActivatesTheFocusedItemAndEscapeDropsTheFocus)
{
    ViewPage page(LINKS);
    // With no focused item Enter has nothing to activate and is left unhandled.
    EXPECT_FALSE(page.key(KEY_ENTER));
    page.key(KEY_CHAR, u'2');
    EXPECT_TRUE(page.key(KEY_ENTER));
    EXPECT_EQ(page.frame.take(), Calls {"activate current"});
    // Escape drops the item focus but reports itself unhandled, so the key can also act outside
    // the page.
    EXPECT_FALSE(page.key(KEY_ESCAPE));
    EXPECT_EQ(page.view.focused_item(), -1);
    page.key(KEY_CHAR, u'2');
    // Going to the first page also drops the focus, since the focused item belongs to the page
    // that was shown.
    page.key(KEY_HOME);
    EXPECT_EQ(page.view.focused_item(), -1);
    EXPECT_EQ(page.frame.take(), Calls {"first"});
}

TEST(PageViewFocus, LosingTheKeyboardFocusRemembersTheItem)
{
    ViewPage page(LINKS);
    page.key(KEY_CHAR, u'2');
    // The view shows no focused item while it lacks the keyboard focus, but keeps the index aside,
    // so item 1 comes back when the focus returns.
    page.view.on_focus(false);
    EXPECT_EQ(page.view.focused_item(), -1);
    page.view.on_focus(true);
    EXPECT_EQ(page.view.focused_item(), 1);
}

TEST(PageViewFocus, AClickOnALinkActivatesItAndTurnsNoPage)
{
    ViewPage page(LINKS);
    // The first click just takes the keyboard focus. Its calls are thrown away so that the click
    // on the link is checked alone.
    page.click({200, 150});
    page.frame.take();
    page.click(page.at(u"two", 1));
    EXPECT_EQ(page.frame.take(), Calls {"activate 1"});
    // Activating with the pointer leaves no item focused, unlike focusing one by its digit.
    EXPECT_EQ(page.view.focused_item(), -1);
    // A click beside a link (within half the drag distance) is a click on
    // the page, not on the link.
    const TextRun* one = page.run_of(u"one");
    ASSERT_NE(one, nullptr);
    // Two pixels past the right end of the link's text, near enough to be found by a tolerant
    // search but outside the link itself.
    const Point beside {one->x + one->width + 2, one->y + 4};
    page.click(beside);
    EXPECT_EQ(page.frame.take(), Calls {"report"});
    EXPECT_EQ(page.selected(), u"");
}

TEST(PageViewFocus, AControlTakesThePointerThroughItsWidget)
{
    ViewPage page(u"<p>name <input name=a> end</p>");
    ASSERT_EQ(page.controls.form.made.size(), 1u);
    ASSERT_EQ(page.view.item_count(), 1);
    // The bounds come from the view's own item list, so the press goes where the view placed the
    // control after layout.
    const Rect box = (*page.view.items())[0].bounds;
    const Point on {box.x + 5, box.y + 5};
    page.click({200, 150});
    page.frame.take();
    page.view.mouse_move(0, on);
    page.view.mouse_down(on);
    // A move of 30 pixels would begin a selection on plain text. Here it has to reach the widget
    // as a drag, leaving the selection empty and the frame without a call.
    page.view.mouse_move(1, {on.x + 30, on.y});
    page.view.mouse_up({on.x + 30, on.y});
    EXPECT_EQ(
        page.frame.control.events, (std::vector<std::string> {"hover", "down", "drag", "up"}));
    EXPECT_EQ(page.frame.take(), Calls {});
    EXPECT_EQ(page.selected(), u"");
}

TEST(PageViewFocus, ThePointerShowsTheHandOverALink)
{
    ViewPage page(LINKS);
    DrawingContext& dc = page.surface.root_widget();
    // A button mask of 0 is plain pointer movement. The cursor kind becomes 1 over a link and must
    // fall back to 0 over text, or the hand would stick.
    page.view.mouse_move(0, page.at(u"two"));
    EXPECT_EQ(dc.cursor_kind(), 1);
    page.view.mouse_move(0, page.at(u"start"));
    EXPECT_EQ(dc.cursor_kind(), 0);
}

// ---- the keyboard caret ----

TEST(PageViewCaret, CaretModeSelectsWordsAndReportsOnEnter)
{
    ViewPage page(WORDS);
    // Turning the mode on puts the caret on the first word of the page and selects it, so there is
    // a visible starting point before any key is pressed.
    page.view.do_command(RC_CARET_SELECTION);
    EXPECT_EQ(page.view.selection_mode(), SELECT_CARET);
    EXPECT_TRUE(page.view.is_command_checked(RC_CARET_SELECTION));
    EXPECT_EQ(page.selected(), u"alpha");
    // The caret moves and the anchor follows it.
    EXPECT_TRUE(page.key(KEY_RIGHT));
    EXPECT_EQ(page.selected(), u"beta");
    // Enter starts extending at the caret.
    EXPECT_TRUE(page.key(KEY_ENTER));
    EXPECT_EQ(page.view.selection_mode(), SELECT_EXTENDING);
    EXPECT_TRUE(page.key(KEY_RIGHT));
    EXPECT_TRUE(page.key(KEY_RIGHT));
    EXPECT_EQ(page.selected(), u"beta gamma delta");
    // Moving and extending the caret report nothing; the frame hears of the selection at the
    // second Enter.
    EXPECT_EQ(page.frame.take(), Calls {});
    EXPECT_TRUE(page.key(KEY_ENTER));
    EXPECT_EQ(page.frame.take(), Calls {"report"});
    // Escape ends the mode and clears the selection; the key goes on.
    EXPECT_FALSE(page.key(KEY_ESCAPE));
    EXPECT_EQ(page.view.selection_mode(), SELECT_NONE);
    EXPECT_EQ(page.selected(), u"");
    EXPECT_FALSE(page.view.is_command_checked(RC_CARET_SELECTION));
}

TEST(PageViewCaret, ShiftArrowsExtendFromTheCaret)
{
    ViewPage page(WORDS);
    page.view.do_command(RC_CARET_SELECTION);
    // With shift held an arrow extends at once, without Enter first. The anchor stays on "alpha",
    // so two steps right take in "beta" and "gamma".
    EXPECT_TRUE(page.key(KEY_SHIFT | KEY_RIGHT));
    EXPECT_TRUE(page.key(KEY_SHIFT | KEY_RIGHT));
    EXPECT_EQ(page.selected(), u"alpha beta gamma");
    // The command again turns the mode off.
    page.view.do_command(RC_CARET_SELECTION);
    EXPECT_EQ(page.view.selection_mode(), SELECT_NONE);
    // Arrows turn pages again.
    page.key(KEY_RIGHT);
    EXPECT_EQ(page.frame.take(), Calls {"turn 2"});
}

// ---- the mouse ----

TEST(PageViewMouse, DraggingSelectsTheWordsBetweenPressAndRelease)
{
    ViewPage page(WORDS);
    // The drag begins in the second letter of "beta" and ends in the third of "epsilon", yet whole
    // words are selected at both ends.
    const Point from = page.at(u"beta", 1), to = page.at(u"epsilon", 2);
    page.view.mouse_down(from);
    EXPECT_TRUE(page.view.pressed());
    // Two pixels are below the drag distance, so the press stays a possible click and no selection
    // begins.
    page.view.mouse_move(1, {from.x + 2, from.y});
    EXPECT_EQ(page.view.selection_mode(), SELECT_NONE);
    page.view.mouse_move(1, to);
    EXPECT_EQ(page.view.selection_mode(), SELECT_MOUSE);
    EXPECT_EQ(page.selected(), u"beta gamma delta epsilon");
    page.view.mouse_up(to);
    // The press reports the selection it cleared, the release the new one.
    EXPECT_EQ(page.frame.take(), (Calls {"report", "report"}));
    EXPECT_FALSE(page.view.pressed());
    // The release ends the mouse mode but keeps the selected text, which lasts until a later press
    // clears it.
    EXPECT_EQ(page.view.selection_mode(), SELECT_NONE);
    EXPECT_EQ(page.selected(), u"beta gamma delta epsilon");
}

TEST(PageViewMouse, AFrameThatDoesNotAllowSelectionEndsThePressOnADrag)
{
    ViewPage page(WORDS);
    page.frame.selectable = false;
    page.view.mouse_down(page.at(u"beta"));
    page.view.mouse_move(1, page.at(u"epsilon"));
    // The press is given up as soon as it becomes a drag, so the release that would follow can
    // neither select nor turn a page.
    EXPECT_FALSE(page.view.pressed());
    EXPECT_EQ(page.view.selection_mode(), SELECT_NONE);
    EXPECT_EQ(page.selected(), u"");
}

TEST(PageViewMouse, SideZonesTurnPagesAndTheMiddlePlacesAnEmptySelection)
{
    struct Case {
        bool halves, preview;
        int32_t x;
        Calls calls;
    };
    // The frame area is 400 wide, the side zones 10 pixels. Every press on
    // the page reports the selection it cleared.
    const Case cases[] = {
        {false, false, 3, {"report", "turn -2"}},
        {false, false, 396, {"report", "turn 2"}},
        {false, false, 200, {"report", "report"}},
        {true, false, 150, {"report", "turn -2"}},
        {true, false, 250, {"report", "turn 2"}},
        {false, true, 3, {"report", "report"}},
        {false, true, 396, {"report", "report"}},
        {true, true, 250, {"report", "report"}},
    };
    for (const Case& c : cases) {
        ViewPage page(WORDS);
        page.frame.settings.turn_by_halves = c.halves;
        page.frame.preview = c.preview;
        // The page was built with the default settings, so the changed ones have to be applied and
        // the page drawn again before clicking.
        page.view.apply_display_settings();
        EXPECT_TRUE(page.view.draw_current_page(false));
        // The first press takes the focus and turns nothing.
        page.click({c.x, 150});
        page.frame.take();
        page.click({c.x, 150});
        // The order counts: the press reports the cleared selection before the release turns the
        // page or reports the new, empty one.
        EXPECT_EQ(page.frame.take(), c.calls) << c.x << " " << c.halves << " " << c.preview;
        EXPECT_EQ(page.selected(), u"");
    }
}

TEST(PageViewMouse, AClickBelowTheDragDistanceIsAClick)
{
    ViewPage page(WORDS);
    page.click({200, 150});
    page.frame.take();
    const Point p = page.at(u"gamma");
    page.view.mouse_down(p);
    // Three pixels across and one down stay below the drag distance. The release therefore acts as
    // a click and leaves an empty selection, not the word "gamma".
    page.view.mouse_move(1, {p.x + 3, p.y + 1});
    page.view.mouse_up({p.x + 3, p.y + 1});
    EXPECT_EQ(page.frame.take(), (Calls {"report", "report"}));
    EXPECT_EQ(page.selected(), u"");
}

TEST(PageViewMouse, AClickClearingASelectionTurnsNoPage)
{
    ViewPage page(WORDS);
    // Takes the focus first, so that the later click in the side zone fails to turn the page
    // because of the selection and not because it was the first click.
    page.click({200, 150});
    page.view.mouse_down(page.at(u"beta"));
    page.view.mouse_move(1, page.at(u"delta"));
    page.view.mouse_up(page.at(u"delta"));
    ASSERT_EQ(page.selected(), u"beta gamma delta");
    page.frame.take();
    // The press clears the selection and reports it; the release turns nothing.
    page.click({3, 150});
    EXPECT_EQ(page.frame.take(), Calls {"report"});
    EXPECT_EQ(page.selected(), u"");
}

TEST(PageViewMouse, APressAboveTheContentIsSwallowedWithTheTopMarginFlag)
{
    ViewPage page(WORDS);
    page.frame.settings.top_margin_flag = true;
    // A top margin of 40 puts the point (3, 5) clearly above the content. It also lies in the left
    // side zone, so without the flag the click would turn a page.
    page.frame.settings.vertical_margin = 40;
    page.view.apply_display_settings();
    EXPECT_TRUE(page.view.draw_current_page(false));
    page.click({200, 150});
    page.frame.take();
    page.view.mouse_down({3, 5});
    // No press is recorded, so the release that follows finds nothing to finish and makes no call.
    EXPECT_FALSE(page.view.pressed());
    page.view.mouse_up({3, 5});
    EXPECT_EQ(page.frame.take(), Calls {});
}

TEST(PageViewMouse, DraggingAWideTableScrollsItByTwiceTheDistance)
{
    const std::u16string wide = u"wide";
    // A table 800 wide in a view of 400 overflows, and just such a table has room to scroll.
    ViewPage page(u"<p>before</p><table width=\"800\"><tr><td>" + wide + u"</td></tr></table>");
    LaidOutPage* laid_out = page.laid_out();
    ASSERT_NE(laid_out, nullptr);
    const Point press = page.at(wide, 3);
    int64_t table = NO_TABLE;
    page.view.drawing().tables().table_at_point(*laid_out, press, table);
    ASSERT_NE(table, NO_TABLE);
    // Points into the table states of the laid-out page, so the drags below show up through it
    // without another search. It is good as long as the page is not laid out again.
    const TableScrollState* state = find_table_state(laid_out->table_states, uint32_t(table));
    ASSERT_NE(state, nullptr);
    // The first drag scrolls to 30, so the limit must lie above that or clamping would spoil the
    // numbers.
    ASSERT_GT(state->maximum_x, 40);

    page.view.mouse_down(press);
    EXPECT_TRUE(page.view.table_drag());
    page.view.mouse_move(1, {press.x + 10, press.y});
    // Moved, not yet kept.
    EXPECT_EQ(state->scroll_x, 20);
    EXPECT_EQ(state->kept_x, 0);
    page.view.mouse_up({press.x + 15, press.y});
    EXPECT_FALSE(page.view.table_drag());
    EXPECT_EQ(state->scroll_x, 30);
    // The release at 15 pixels scrolls to 30 and stores it as the kept place, the start for the
    // next drag.
    EXPECT_EQ(state->kept_x, 30);
    EXPECT_EQ(page.frame.repaints, 1);
    // The next drag starts from the kept place; a drag past the end stops there.
    page.view.mouse_down(press);
    // Counts from the kept place: 30 + 2 * 400 = 830, more than the table can scroll, so the
    // clamped value must equal the maximum.
    page.view.mouse_move(1, {press.x + 400, press.y});
    page.view.mouse_up({press.x + 400, press.y});
    EXPECT_EQ(state->clamped().x, state->maximum_x);
    // The whole drag is the view's own business; it neither selects text nor asks the frame to
    // scroll.
    EXPECT_EQ(page.frame.take(), Calls {});
}

TEST(PageViewKeys, ControlArrowsScrollTheTableOfTheFocusedItem)
{
    ViewPage page(u"<p><a href=a>out</a></p><table width=\"800\"><tr><td><a href=b>in</a></td></tr>"
                  u"</table>");
    LaidOutPage* laid_out = page.laid_out();
    ASSERT_NE(laid_out, nullptr);
    int64_t table = NO_TABLE;
    page.view.drawing().tables().table_at_point(*laid_out, page.at(u"in"), table);
    ASSERT_NE(table, NO_TABLE);
    // Looks the link up by its place, so the test does not depend on the order in which the page
    // lists its items.
    const int32_t inner = page.view.item_at(page.at(u"in"));
    ASSERT_GE(inner, 0);
    page.view.set_focused_item(inner);
    // The control arrows scroll the table around the focused item, found here by its own number.
    // With the focus on the link outside the table the call carries -2 instead.
    page.key(KEY_CONTROL | KEY_RIGHT);
    page.view.set_focused_item(page.view.item_at(page.at(u"out")));
    page.key(KEY_CONTROL | KEY_LEFT);
    EXPECT_EQ(
        page.frame.take(), (Calls {"table " + std::to_string(table) + " 40,0", "table -2 -40,0"}));
}

// ---- commands ----

TEST(PageViewCommands, CommandsReachTheFrame)
{
    struct Case {
        int command;
        Calls calls;
    };
    // Reading aloud passes the offset of the shown page, 12, the length of "<html><body>". Command
    // 1 stands for one that leads to no call to the frame.
    const Case cases[] = {
        {RC_ZOOM_IN, {"font 1"}},
        {RC_ZOOM_OUT, {"font -1"}},
        {RC_BACK, {"back"}},
        {RC_NEXT_PAGE, {"turn 2"}},
        {RC_PREVIOUS_PAGE, {"turn -2"}},
        {RC_READ_ALOUD, {"read 12"}},
        {RC_STOP_READING_ALOUD, {"stop"}},
        {1, {}},
    };
    // The page starts after "<html><body>".
    ViewPage page(WORDS);
    ASSERT_EQ(page.view.current_page_offset(), 12);
    for (const Case& c : cases) {
        page.view.do_command(c.command);
        EXPECT_EQ(page.frame.take(), c.calls) << c.command;
    }
    // The pointer argument carries a plain value and is not followed. The named value runs the
    // page scripts; the value 1 does nothing, which is why a single "scripts" is expected.
    page.view.close_popups(reinterpret_cast<void*>(POPUPS_RUN_PAGE_SCRIPTS));
    page.view.close_popups(reinterpret_cast<void*>(intptr_t(1)));
    EXPECT_EQ(page.frame.take(), Calls {"scripts"});
}

TEST(PageViewCommands, EnabledCommandsFollowTheContentMode)
{
    struct Case {
        int32_t mode;
        int command;
        bool enabled;
    };
    // The same command can differ between modes: 16 is enabled in modes 0 and 2 but not in 1, and
    // 15 is disabled in 3 but enabled in 4.
    const Case cases[] = {
        {0, 24, false},
        {0, 37, false},
        {0, 23, true},
        {0, 38, true},
        {0, 16, true},
        {1, 16, false},
        {3, 40, false},
        {4, 50, false},
        {1, 8, false},
        {3, 22, false},
        {1, 0, false},
        {3, 0, true},
        {3, 15, false},
        {4, 15, true},
        {4, 7, false},
        {1, 7, true},
        {2, 16, true},
    };
    ViewPage page(WORDS);
    for (const Case& c : cases) {
        // The mode is asked for at each query, so a change takes effect without applying the
        // settings again.
        page.frame.mode = c.mode;
        EXPECT_EQ(page.view.is_command_enabled(c.command), c.enabled) << c.mode << " " << c.command;
    }
}

TEST(PageViewCommands, PageCommandsAreEnabledWhereTheFormatterCanMove)
{
    std::u16string body;
    for (int i = 0; i < 80; ++i)
        body += u"<p>line</p>";
    ViewPage page(body);
    // The view stands on the first of several pages, so there is somewhere to go forward and
    // nowhere to go back.
    EXPECT_TRUE(page.view.is_command_enabled(RC_NEXT_PAGE));
    EXPECT_FALSE(page.view.is_command_enabled(RC_PREVIOUS_PAGE));
    ViewPage empty(WORDS, false);
    // Without a formatter there are no pages to move between, so the page commands are disabled
    // and the query itself must still work.
    EXPECT_FALSE(empty.view.is_command_enabled(RC_NEXT_PAGE));
    EXPECT_FALSE(empty.view.is_command_enabled(RC_PREVIOUS_NAVIGATION));
}

// ---- bad conditions ----

TEST(PageViewBadConditions, WithoutAFormatterNothingMovesAndNothingFails)
{
    ViewPage page(WORDS, false);
    // The digit 3 goes with each code but counts for KEY_CHAR alone; it must not focus anything,
    // as there are no items.
    for (uint32_t code : {KEY_PAGE_DOWN, KEY_UP, KEY_HOME, KEY_ENTER, KEY_ESCAPE, KEY_NEXT_FIELD,
             KEY_CONTROL | KEY_RIGHT, uint32_t(KEY_CHAR)})
        page.key(code, u'3');
    for (int command : {RC_CARET_SELECTION, RC_READ_ALOUD, RC_MOUSE_SELECTION})
        page.view.do_command(command);
    page.click({200, 150});
    page.click({200, 150});
    // A press and move far beyond the drag distance, so that the start of a selection is tried
    // with no text to select.
    page.view.mouse_down({100, 20});
    page.view.mouse_move(1, {300, 200});
    page.view.mouse_up({300, 200});
    page.view.show_offset(0, 40);
    page.view.on_focus(false);
    page.view.on_focus(true);
    // -1 means no page is shown and no item is focused; 0 would be a valid offset and a valid
    // item.
    EXPECT_EQ(page.view.current_page_offset(), -1);
    EXPECT_EQ(page.view.focused_item(), -1);
    EXPECT_EQ(page.view.item_count(), 0);
    EXPECT_FALSE(page.view.draw_current_page(false));
    ByteStream stream;
    PagePosition position;
    EXPECT_FALSE(page.view.save_position(position, stream));
    // With no formatter the restore has to refuse before it would use the state, which is null
    // here.
    EXPECT_FALSE(page.view.restore_position(position, nullptr));
    // The moves are the frame's to refuse; the view never reads a page.
    for (const std::string& call : page.frame.take())
        EXPECT_TRUE(call.rfind("move", 0) == 0 || call == "first" || call == "pane next"
            || call == "table -2 40,0" || call == "report")
            << call;
}

TEST(PageViewBadConditions, AFrameThatDestroysTheViewInACallbackLeavesNothingDangling)
{
    struct Case {
        const char* name;
        std::function<void(ViewPage&)> act;
    };
    // Each action leads to at least one call to the frame, which is what triggers the destruction.
    // They differ in which of the view's methods is running when that happens.
    const Case cases[] = {
        {"a click on a link", [](ViewPage& p) { p.click(p.at(u"two")); }},
        {"a click on the page",
            [](ViewPage& p) {
                // The press already reports the cleared selection, so the view is gone within
                // mouse_down and drag() must skip the release.
                p.click({200, 150});
            }},
        {"a click in a side zone",
            [](ViewPage& p) {
                p.click({3, 150});
            }},
        {"a drag", [](ViewPage& p) { p.drag(p.at(u"one"), p.at(u"three")); }},
        {"enter on an item",
            [](ViewPage& p) {
                // Setting the focus makes no call to the frame, so the view is still alive for the
                // key that activates the item.
                p.view.set_focused_item(0);
                p.key(KEY_ENTER);
            }},
        {"a page key", [](ViewPage& p) { p.key(KEY_PAGE_DOWN); }},
        {"a command", [](ViewPage& p) { p.view.do_command(RC_NEXT_PAGE); }},
    };
    for (const Case& c : cases) {
        ViewPage page(LINKS);
        page.click({200, 150});
        page.frame.take();
        // Deletes the view from inside one of its own calls to the frame. The view must not touch
        // its members after such a call returns. Running again on a later call does no harm, since
        // resetting an empty pointer does nothing.
        page.frame.on_call = [&page] { page.owned.reset(); };
        c.act(page);
        // Shows that the callback really ran; without it a case that never called the frame would
        // pass unnoticed.
        EXPECT_EQ(page.owned, nullptr) << c.name;
    }
}

// ---- index stepping ----

TEST(PageViewIndexStepping, WrappingClampingAndOpen)
{
    using Step = bool (*)(bool, int32_t, int32_t, int32_t&, uint32_t&);
    struct Case {
        const char* name;
        Step step;
        bool forward;
        int32_t index, count;
        bool result;
        int32_t out;
        uint32_t flags;
    };
    // At the last of three items a forward step gives 0 when wrapping, stays at 2 when clamping
    // and goes to 3, one past the end, when open. All three set the flag to 1, but only wrapping
    // returns true. A backward open step from -1 enters at the last item.
    const Case cases[] = {
        {"wrap fwd", step_index_wrapping, true, 1, 3, true, 2, 0},
        {"wrap fwd last", step_index_wrapping, true, 2, 3, true, 0, 1},
        {"wrap back first", step_index_wrapping, false, 0, 3, true, 2, 1},
        {"wrap back", step_index_wrapping, false, 2, 3, true, 1, 0},
        {"wrap none", step_index_wrapping, true, 0, 0, false, 0, 0},
        {"clamp fwd", step_index_clamping, true, 0, 3, true, 1, 0},
        {"clamp fwd last", step_index_clamping, true, 2, 3, false, 2, 1},
        {"clamp back first", step_index_clamping, false, 0, 3, false, 0, 1},
        {"clamp none", step_index_clamping, false, 0, 0, false, 0, 0},
        {"open fwd", step_index_open, true, 1, 3, true, 2, 0},
        {"open fwd past", step_index_open, true, 2, 3, false, 3, 1},
        {"open back none", step_index_open, false, -1, 3, true, 2, 0},
        {"open back", step_index_open, false, 2, 3, true, 1, 0},
        {"open back first", step_index_open, false, 0, 3, false, -1, 1},
    };
    for (const Case& c : cases) {
        int32_t out = 0;
        // Starts at a value no case expects, so a helper that leaves the flags unset when there is
        // nothing to signal is caught.
        uint32_t flags = 9;
        EXPECT_EQ(c.step(c.forward, c.index, c.count, out, flags), c.result) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

// ---- display settings and layout ----

TEST(PageViewDisplay, MarginsFollowTheDocumentKindAndTheFrame)
{
    struct Case {
        int32_t kind;
        int32_t horizontal, vertical;
        bool main;
        int32_t left, top;
        uint32_t mode;
    };
    // For kind 0 the frame's margins are used but raised to at least 1, so a vertical 0 becomes 1.
    // The same margins of 1 give the fixed mode in the main frame and the body mode elsewhere.
    // Kinds 1 and 8 get 1 whatever the settings say.
    const Case cases[] = {
        {0, 20, 12, true, 20, 12, MARGINS_FROM_BODY},
        {0, 20, 1, false, 20, 1, MARGINS_FROM_BODY},
        {0, 1, 0, true, 1, 1, MARGINS_FIXED},
        {0, 1, 1, false, 1, 1, MARGINS_FROM_BODY},
        {1, 20, 12, true, 1, 1, MARGINS_FROM_BODY},
        {8, 0, 0, true, 1, 1, MARGINS_FROM_BODY},
    };
    for (const Case& c : cases) {
        ViewPage page(WORDS);
        page.frame.kind = c.kind;
        page.frame.main_role = c.main;
        page.frame.settings.horizontal_margin = c.horizontal;
        page.frame.settings.vertical_margin = c.vertical;
        // The page was built as kind 0 in a main frame, so the new values need this call to reach
        // the formatter.
        page.view.apply_display_settings();
        EXPECT_EQ(page.formatter.left_margin(), c.left) << c.kind << " " << c.horizontal;
        EXPECT_EQ(page.formatter.right_margin(), c.left) << c.kind << " " << c.horizontal;
        EXPECT_EQ(page.formatter.top_margin(), c.top) << c.kind << " " << c.horizontal;
        EXPECT_EQ(page.formatter.bottom_margin(), c.top) << c.kind << " " << c.horizontal;
        EXPECT_EQ(page.formatter.margin_mode(), c.mode) << c.kind << " " << c.horizontal;
    }
}

// Pages of files and object databases have the margin strip along their
// left edge: their text starts to its right, whatever the margins.
TEST(PageViewDisplay, TheTextOfPagesWithAMarginStripStartsRightOfIt)
{
    const struct {
        int32_t link_kind;
        int8_t base_size;
        int32_t strip;
    } cases[] = {{0, 0, 0}, {1, 0, 29}, {3, 2, 33}, {2, 0, 0}, {4, 0, 0}};
    for (const auto& c : cases) {
        ViewPage page(WORDS);
        page.frame.link_kind = c.link_kind;
        page.frame.settings.base_size = c.base_size;
        page.frame.settings.horizontal_margin = 12;
        page.frame.settings.vertical_margin = 12;
        page.view.apply_display_settings();
        // The strip exists for link kinds 1 and 3 and grows with the base size, from 29 at size 0
        // to 33 at size 2.
        EXPECT_EQ(margin_strip_width(c.link_kind, c.base_size), c.strip) << c.link_kind;
        // The margin is added to the strip and does not overlap it: a strip of 33 and a margin of
        // 12 start the content 45 pixels into the view.
        EXPECT_EQ(page.formatter.content_rect().x, page.formatter.view_rect().x + c.strip + 12)
            << c.link_kind;
        EXPECT_GE(page.formatter.column_rect(0).x, c.strip) << c.link_kind;
    }
}

TEST(PageViewDisplay, SettingsReachTheFormatter)
{
    ViewPage page(WORDS);
    page.frame.settings.column_count = 2;
    page.frame.settings.link_colour = Colour::rgb(1, 2, 3);
    page.frame.settings.underline_links = 1;
    page.frame.settings.base_size = 20;
    // One call passes on the columns, link style and font size together, so the formatter does not
    // work with a mixture of old and new settings.
    page.view.apply_display_settings();
    EXPECT_EQ(page.formatter.column_count(), 2u);
    EXPECT_EQ(page.formatter.style_context().link_colour.value, Colour::rgb(1, 2, 3).value);
    EXPECT_EQ(page.formatter.style_context().underline_links, 1);
    EXPECT_EQ(page.formatter.default_font_size(), 20);
}

TEST(PageViewDisplay, LayoutGivesTheFormatterTheViewSize)
{
    ViewPage page(WORDS);
    Rect remaining;
    page.view.layout({0, 0, 300, 200}, remaining);
    EXPECT_EQ(page.formatter.view_rect(), (Rect {0, 0, 300, 200}));
    // The view takes all the room it is offered, leaving nothing below it for another widget.
    EXPECT_EQ(remaining.height, 0);
    // A view 0 pixels wide still sets the rectangle; moves then fail.
    page.view.layout({0, 0, 0, 200}, remaining);
    EXPECT_EQ(page.formatter.view_rect(), (Rect {0, 0, 0, 200}));
    // No text fits in a width of 0, so the move has to fail cleanly instead of searching for a
    // page break.
    EXPECT_FALSE(page.formatter.move(MOVE_NEXT_DISPLAYED));
}

TEST(PageViewDisplay, AutomaticHeightAsksTheFormatterForThePageHeight)
{
    ViewPage page(WORDS);
    Rect out;
    // Without automatic height the answer is the given rectangle and the formatter is not touched;
    // its height is still the 300 set by the constructor.
    page.view.preferred_size({0, 0, 400, 100}, out);
    EXPECT_EQ(out, (Rect {0, 0, 400, 100}));
    EXPECT_EQ(page.formatter.view_rect().height, 300);
    // The formatter measures the page in the given room; the answer is
    // never below the given height.
    page.frame.auto_height = true;
    page.view.preferred_size({0, 0, 400, 100}, out);
    EXPECT_EQ(out, (Rect {0, 0, 400, 100}));
    // Measuring leaves the height found in the formatter's view rectangle. One line of text needs
    // between 20 and 100 pixels, so the answer above is the given 100, the larger of the two.
    const int32_t needed = page.formatter.view_rect().height;
    EXPECT_GT(needed, 20);
    EXPECT_LT(needed, 100);
}

// ---- position ----

TEST(PageViewPosition, ShowOffsetMovesOnlyForOffsetsOffThePage)
{
    std::u16string body;
    // Each paragraph is 11 characters long, which lets the test work out offsets in the source by
    // multiplying.
    for (int i = 0; i < 200; ++i)
        body += u"<p>line</p>";
    ViewPage page(body);
    const int64_t start = page.view.current_page_offset();
    const int64_t next = page.formatter.page_offset(MOVE_NEXT_DISPLAYED);
    ASSERT_GT(next, start);
    // The last offset before the next page still belongs to the shown one, so the view must stay
    // where it is.
    page.view.show_offset(0, int32_t(next - 1));
    EXPECT_EQ(page.view.current_page_offset(), start);
    // The hundredth paragraph's text, after "<html><body>" and 100 "<p>line</p>".
    const int32_t far = 12 + 11 * 100 + 3;
    ASSERT_EQ(page.source->text().substr(far, 4), u"line");
    page.view.show_offset(0, far);
    const int64_t shown = page.view.current_page_offset();
    // The page shown has to begin at or before the offset asked for, and beyond the second page's
    // start, which proves a jump of more than one page.
    EXPECT_LE(shown, far);
    EXPECT_GT(shown, next);
}

TEST(PageViewPosition, PositionInfoCountsFromTheFirstPage)
{
    ViewPage page(WORDS);
    int64_t position = -1, length = -1, total = -1;
    ASSERT_TRUE(page.view.position_info(position, length, total));
    const int64_t first = page.formatter.first_page_offset();
    ASSERT_GE(first, 0);
    // Position and total both leave out the markup before the first page, so the shares worked out
    // from them start at 0.
    EXPECT_EQ(position, page.view.current_page_offset() - first);
    EXPECT_EQ(total, int64_t(page.frame.text_length) - first);
    EXPECT_GT(length, 0);

    // When the frame cannot give a text length there is no total to measure against, so the whole
    // query fails.
    page.frame.has_positions = false;
    EXPECT_FALSE(page.view.position_info(position, length, total));
    ViewPage empty(WORDS, false);
    EXPECT_FALSE(empty.view.position_info(position, length, total));
    EXPECT_EQ(empty.view.current_page_offset(), -1);
}

// ---- as the frame's content ----

TEST(PageViewAsContent, ItIsThePageViewKindAndItsOwnWidget)
{
    ViewPage page(WORDS);
    // Calls go through the base class, as a frame would make them, so the overrides are tested and
    // not just the view's own methods.
    FrameContent& content = page.view;
    EXPECT_EQ(content.kind(), FRAME_CONTENT_PAGE_VIEW);
    EXPECT_FALSE(is_list_content(content.kind()));
    EXPECT_EQ(content.widget(), static_cast<Widget*>(&page.view));
    EXPECT_EQ(content.current_offset(), page.view.current_page_offset());
    page.frame.settings.column_count = 2;
    // Fetches the frame's settings again and passes them to the formatter, as the changed column
    // count shows.
    content.refresh_style();
    EXPECT_EQ(page.formatter.column_count(), 2u);
}

TEST(PageViewAsContent, APlaceSavedInPositionWordsIsShownAgain)
{
    std::u16string body;
    for (int i = 0; i < 200; ++i)
        body += u"<p>line</p>";
    ViewPage page(body);
    FrameContent& content = page.view;
    const int64_t start = content.current_offset();
    page.view.show_offset(0, 12 + 11 * 100 + 3);
    const int64_t far = content.current_offset();
    ASSERT_GT(far, start);

    // The starting values are ones a saved place would not give, so a word left unwritten shows
    // up.
    int32_t words[2] = {-7, -7};
    ByteStream state;
    ASSERT_TRUE(content.save_state(words, state));
    // The second word holds the offset of the shown page and the first its page number, so the two
    // words are enough to find the place again without the stream.
    EXPECT_EQ(words[1], int32_t(far));
    // The same words and state as the formatter gives them.
    PagePosition direct;
    ByteStream direct_state;
    ASSERT_TRUE(page.view.save_position(direct, direct_state));
    EXPECT_EQ(words[0], direct.page_number);
    EXPECT_EQ(state.length(), direct_state.length());

    // Offset 0 lies before the first page, so the view goes back to the beginning and the restore
    // has a real distance to cover.
    page.view.show_offset(0, 0);
    ASSERT_EQ(content.current_offset(), start);
    // Saving leaves the cursor behind the written data; reading has to start from the beginning of
    // the stream.
    state.set_cursor(0);
    ASSERT_TRUE(content.restore_state(words, state));
    EXPECT_EQ(content.current_offset(), far);

    // Without view state the words alone place it.
    page.view.show_offset(0, 0);
    // An empty stream stands for a place kept without view state, where the page offset in the
    // words has to do.
    ByteStream none;
    ASSERT_TRUE(content.restore_state(words, none));
    EXPECT_EQ(content.current_offset(), far);
}

TEST(PageViewAsContent, WithoutAFormatterNoPlaceIsTakenOrGiven)
{
    ViewPage page(WORDS, false);
    FrameContent& content = page.view;
    int32_t words[2] = {0, 0};
    ByteStream state;
    // Both directions must refuse and not pretend success, so the caller does not take the zero
    // words for a real place.
    EXPECT_FALSE(content.save_state(words, state));
    EXPECT_FALSE(content.restore_state(words, state));
    EXPECT_EQ(content.current_offset(), -1);
}

} // namespace
} // namespace quil::page_view_tests
