// The reader program on a virtual display filling in a book's form: the
// form has a text field with a MAXLENGTH, a password field, a check box, a
// radio group, a hidden field, a field the book's special table describes, a button
// whose script keeps the text field, Submit, and a read-only field the
// form's own ONSUBMIT script writes the pairs it submits into. Through the
// display server's test extension the test clicks into the text field,
// types past its MAXLENGTH, selects with Shift, tabs to the password and
// types it, ticks the box and the second radio button, presses the button
// and Submit. The same steps go to the program's headless drawing of the
// same book: the screen shows, pixel for pixel, what it draws (the form
// before, and every control after), with the selection on the screen while
// it is made. After the program ends, the book's annotation file holds the
// submitted pairs the script wrote, and the password nowhere.
//
// The text field is typed through the desktop's input method (GTK's own):
// a dead key and a letter give the composed character. Then the window is
// made smaller (a new layout of the page): the field typed into again and
// Submit pressed once more, the script's kept reference reads the new text
// through the field that replaced it, on the screen as headless.
#include "browser/reader_session.h"
#include "core/files/path_text.h"
#include "database/book_index_tables.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/window_system.h"
#include "resources/string_table.h"
#include "shell/book_viewer.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/string_text.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/string_table_resources.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

// A text as UTF-8 (the fixture's texts are ASCII).
std::string utf8_of(const SharedWString& s)
{
    return std::string(s.chars(), s.chars() + s.length());
}

constexpr unsigned long XK_TAB_KEY = 0xff09, XK_LEFT_KEY = 0xff51, XK_END_KEY = 0xff57,
                        XK_BACKSPACE_KEY = 0xff08, XK_DEAD_ACUTE = 0xfe51;
// How much narrower and lower the window is made for the new layout.
constexpr int32_t SHRINK = 100;
// A text field's selection: colour table entry 39, (128, 0, 0).
constexpr ColorRef SELECTION = 0x000080;

std::string form_text()
{
    return "<html><body><h2>The order form</h2>"
           "<form name=order action=\"result.htm\" qst:persistent=yes onsubmit=\"this.out.value = "
           "'q=' + this.q.value + '&amp;c=' + this.c.checked + '&amp;h=' + this.h.value + "
           "'&amp;code=' + this.code.value + '&amp;kept=' + kept.value; return false;\">"
           "<p>Name <input name=q size=10 maxlength=6></p>"
           "<p>Secret <input type=password name=pw size=10></p>"
           "<p><input type=checkbox name=c value=yes> Gift wrap</p>"
           "<p><input type=radio name=r value=1 checked> One "
           "<input type=radio name=r value=2> Two</p>"
           "<input type=hidden name=h value=hid>"
           "<p><input type=button name=keep value=Keep onclick=\"kept = form.q;\"> "
           "<input type=submit></p>"
           "<p><input name=out size=40 readonly></p>"
           "</form><p>After the form.</p></body></html>";
}

// The book with "order.code" in its special table (where the book build
// writes forms and their controls), a hidden value A7.
Bytes form_book()
{
    BookBuilder builder;
    builder.text = form_text();
    std::unique_ptr<RecordDatabase> db = book_records(builder);
    const uint32_t base = db->record_count();
    IndexWriter fields;
    fields.w.set_name(String("fields", 1252));
    const int32_t code = fields.add("order.code", {{one(FORM_TAG_KIND), {CONTROL_HIDDEN}}});
    const int32_t pooled = fields.w.add_pool_data_text(String("A7", 1252));
    uint32_t text[3] = {FORM_TEXT_VALUE, uint32_t(pooled) + 1, 2};
    EXPECT_FALSE(fields.w.add_values(code, text, 3 * 256 + FORM_TAG_TEXTS));
    const int32_t header = fields.w.write(*db);
    patch32(*db, 0, 72, uint32_t(header)); // the special table
    patch32(*db, 0, 80, base); // the tables' base record
    return book_image(*db);
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One step of the user's: a click at a point of the page, keys, text, or
// a dead acute and a letter (an e with an acute accent).
struct Step {
    enum Kind { click, keys, text, composed } kind;
    Point at;
    std::vector<XKey> pressed;
    std::string typed;
};

// The same book in the program's own book viewer, headless, in a window of
// the page's size, where the steps go as the display delivers them.
struct HeadlessForm {
    WindowHandle host = nullptr;
    BookViewer book;
    // The page made smaller: the host and the view take the new size.
    void shrink(int32_t width, int32_t height)
    {
        move_window(host, 0, 0, width, height, true);
        book.fit();
        pump_messages();
    }
    bool open(const std::string& path, int32_t width, int32_t height)
    {
        WindowClass cls;
        cls.name = "ReaderFormCheckHost";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        host = create_window(
            "ReaderFormCheckHost", "", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
        if (!host || !book.create(host)
            || book.open_book(string_of(utf16_from_utf8(path))) != BookOpening::opened)
            return false;
        (void)set_focus(nullptr);
        (void)set_focus(book.focus_window());
        pump_messages();
        return true;
    }
    ~HeadlessForm()
    {
        book.close();
        if (host)
            destroy_window(host);
    }
    PageForm* form()
    {
        ReaderSession* session = book.session();
        BrowserFrame* frame = session && session->entry(0) ? session->entry(0)->frame() : nullptr;
        return frame ? frame->page_forms().find_form(SharedWString(u"order")) : nullptr;
    }
    ElementScriptObject* control(const char* name, int nth = 0)
    {
        PageForm* f = form();
        for (uint32_t i = 0; f && i < f->entry_count(); ++i)
            if (utf8_of(f->entry(i).name) == name && nth-- == 0)
                return f->entry(i).control;
        return nullptr;
    }
    // The middle of a control, in the window's coordinates.
    Point middle(ElementScriptObject& c)
    {
        const Rect& r = c.rectangle();
        return book.session()->entry(0)->frame()->page_view().map_to(
            {r.x + r.width / 2, r.y + r.height / 2}, true, false, nullptr, true);
    }
    void key(uint32_t vk, bool shift)
    {
        if (shift)
            deliver_key(WM_KEYDOWN, VK_SHIFT);
        deliver_key(WM_KEYDOWN, vk);
        deliver_key(WM_KEYUP, vk);
        if (shift)
            deliver_key(WM_KEYUP, VK_SHIFT);
        pump_messages();
    }
    void run(const Step& step)
    {
        switch (step.kind) {
        case Step::click:
            deliver_mouse(host, WM_MOUSEMOVE, {step.at.x, step.at.y}, 0);
            pump_messages();
            deliver_mouse(host, WM_LBUTTONDOWN, {step.at.x, step.at.y}, MK_LBUTTON);
            deliver_mouse(host, WM_LBUTTONUP, {step.at.x, step.at.y}, 0);
            break;
        case Step::keys:
            for (const XKey& k : step.pressed)
                key(k.keysym == XK_TAB_KEY             ? VK_TAB
                        : k.keysym == XK_LEFT_KEY      ? VK_LEFT
                        : k.keysym == XK_BACKSPACE_KEY ? VK_BACK
                                                       : VK_END,
                    k.shift);
            break;
        case Step::composed:
            deliver_key(WM_CHAR, 0xE9);
            break;
        case Step::text:
            for (char c : step.typed) {
                deliver_key(WM_KEYDOWN, uint32_t(c - 'a' + 'A'));
                deliver_key(WM_CHAR, uint32_t(c));
                deliver_key(WM_KEYUP, uint32_t(c - 'a' + 'A'));
            }
            break;
        }
        pump_messages();
    }
    Surface pixels() const { return *window_surface(host); }
};

bool run_on_screen(const Step& step, const IntRect& page)
{
    switch (step.kind) {
    case Step::click:
        return click_at(page.left + step.at.x, page.top + step.at.y);
    case Step::keys:
        return press_keys(step.pressed);
    case Step::text: {
        std::vector<XKey> keys;
        for (char c : step.typed)
            keys.push_back({static_cast<unsigned long>(c)});
        return press_keys(keys);
    }
    case Step::composed:
        return press_keys({{XK_DEAD_ACUTE}, {'e'}});
    }
    return false;
}

// The rectangle of the book's page on the screen, from a child process
// that starts the display and the program, finds the page and ends both.
bool probe_page(const fs::path& folder, const std::string& book, IntRect& page)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        int32_t found[4] = {0, 0, 0, 0};
        {
            ReaderRunEnvironment environment(folder);
            TestDisplay display;
            if (start_gtk_display(display).empty()) {
                const pid_t reader = start_reader({book});
                Surface screen;
                IntRect view;
                if (reader > 0 && wait_for_book_view(screen, view)) {
                    const IntRect r = page_rectangle(LAYOUT_FULL_WIDTH, view);
                    found[0] = r.left;
                    found[1] = r.top;
                    found[2] = r.right;
                    found[3] = r.bottom;
                }
                if (reader > 0)
                    (void)quit_reader(reader);
                stop_gtk_display(display);
            }
        }
        (void)!write(fds[1], found, sizeof found);
        _exit(0);
    }
    close(fds[1]);
    int32_t found[4] = {0, 0, 0, 0};
    const bool read_all = read(fds[0], found, sizeof found) == ssize_t(sizeof found);
    close(fds[0]);
    int status = 0;
    (void)waitpid(child, &status, 0);
    page = {found[0], found[1], found[2], found[3]};
    return read_all && page.width() > 100 && page.height() > 100;
}

TEST(ReaderFormOnADisplay, TheFormIsFilledInOnTheScreenAsTheHeadlessDrawingShowsIt)
{
    fs::path folder = reader_scratch("reader-form-check", {"headless-data"});
    const std::string out = folder.string();
    const Bytes bytes = form_book();
    const fs::path book = folder / "books" / "form.prc";
    const fs::path headless_book = folder / "books" / "headless.prc";
    write_file(book, bytes);
    write_file(headless_book, bytes);

    // The page's rectangle on the screen, found first by a run of the
    // program in a process of its own (this one keeps its first display
    // connection for the check): the headless drawing is made at its size.
    IntRect page;
    ASSERT_TRUE(probe_page(folder, book.string(), page)) << "the book is not on the screen";
    Surface screen;
    TableResources resources;

    // The steps, at the headless drawing's places of the controls, and its
    // pictures: the form as first shown, the selection made, the end.
    std::vector<Step> steps, after_shrinking;
    Surface first_drawn, selecting_drawn, last_drawn, shrunk_drawn;
    IntRect field, selecting_area;
    std::string pairs, pairs_after_shrinking;
    {
        ScopedEnv data("XDG_DATA_HOME", (folder / "headless-data").c_str());
        ScopedEnv tmp("TMPDIR", (folder / "tmp").c_str());
        install_book_index_tables();
        set_resource_source(&resources);
        HeadlessForm headless;
        ASSERT_TRUE(headless.open(headless_book.string(), page.width(), page.height()));
        first_drawn = headless.pixels();
        ElementScriptObject* q = headless.control("q");
        ElementScriptObject* c = headless.control("c");
        ElementScriptObject* r2 = headless.control("r", 1);
        ElementScriptObject* keep_button = headless.control("keep");
        ElementScriptObject* out_field = headless.control("out");
        PageForm* form = headless.form();
        ASSERT_TRUE(q && c && r2 && keep_button && out_field && form) << "the form's controls";
        ElementScriptObject* submit = nullptr;
        for (uint32_t i = 0; i < form->entry_count(); ++i) {
            ElementScriptObject* b = form->entry(i).control;
            if (b && dynamic_cast<PushButton*>(b) && b->event_script(EVENT_CLICK).length() > 4)
                submit = b;
        }
        ASSERT_NE(submit, nullptr);
        const Point qm = headless.middle(*q);
        field = {qm.x - q->rectangle().width / 2, qm.y - q->rectangle().height / 2,
            qm.x + q->rectangle().width / 2, qm.y + q->rectangle().height / 2};
        steps = {
            {Step::click, qm, {}, ""},
            {Step::keys, {}, {{XK_END_KEY}}, ""},
            {Step::text, {}, {}, "ab"},
            {Step::composed, {}, {}, ""},
            {Step::text, {}, {}, "cdefg"},
            {Step::keys, {}, {{XK_LEFT_KEY, false, true}, {XK_LEFT_KEY, false, true}}, ""},
        };
        for (const Step& s : steps)
            headless.run(s);
        selecting_drawn = headless.pixels();
        const size_t selected_at = steps.size();
        std::vector<Step> rest = {
            {Step::keys, {}, {{XK_TAB_KEY}}, ""},
            {Step::text, {}, {}, "secret"},
            {Step::click, headless.middle(*c), {}, ""},
            {Step::click, headless.middle(*r2), {}, ""},
            {Step::click, headless.middle(*keep_button), {}, ""},
            {Step::click, headless.middle(*submit), {}, ""},
        };
        for (const Step& s : rest) {
            headless.run(s);
            steps.push_back(s);
        }
        (void)selected_at;
        last_drawn = headless.pixels();
        SharedWString text;
        out_field->save_state(text);
        pairs = utf8_of(text);
        SharedWString password;
        headless.control("pw")->save_state(password);
        EXPECT_EQ(utf8_of(password), "secret");

        // A smaller window: the page is laid out again; the field typed
        // into anew and Submit pressed again.
        headless.shrink(page.width() - SHRINK, page.height() - SHRINK);
        ElementScriptObject* q_again = headless.control("q");
        ASSERT_NE(q_again, nullptr);
        ElementScriptObject* submit_again = nullptr;
        for (uint32_t i = 0; i < headless.form()->entry_count(); ++i) {
            ElementScriptObject* b = headless.form()->entry(i).control;
            if (b && dynamic_cast<PushButton*>(b) && b->event_script(EVENT_CLICK).length() > 4)
                submit_again = b;
        }
        ASSERT_NE(submit_again, nullptr);
        after_shrinking = {
            {Step::click, headless.middle(*q_again), {}, ""},
            {Step::keys, {}, {{XK_END_KEY}, {XK_BACKSPACE_KEY}, {XK_BACKSPACE_KEY}}, ""},
            {Step::text, {}, {}, "xy"},
            {Step::click, headless.middle(*submit_again), {}, ""},
        };
        for (const Step& s : after_shrinking)
            headless.run(s);
        shrunk_drawn = headless.pixels();
        out_field = headless.control("out");
        ASSERT_NE(out_field, nullptr);
        out_field->save_state(text);
        pairs_after_shrinking = utf8_of(text);
        set_resource_source(nullptr);
    }
    // What the form's script wrote of its fields: the text cut to its
    // MAXLENGTH of 6 with the last two characters selected and kept, the
    // box, the hidden field, the index's field and the kept reference.
    EXPECT_EQ(pairs,
        "q=ab\xE9"
        "cde&c=true&h=hid&code=A7&kept=ab\xE9"
        "cde");
    // After the new layout the kept reference reads what the field that
    // replaced the first one holds.
    EXPECT_EQ(pairs_after_shrinking,
        "q=ab\xE9"
        "cxy&c=true&h=hid&code=A7&kept=ab\xE9"
        "cxy");

    // The same steps on the screen.
    Surface first_shown, selecting_shown, last_shown, shrunk_shown;
    {
        ReaderRunEnvironment environment(folder);
        // GTK's own input method, whatever the machine's desktop chose.
        ScopedEnv input_method("GTK_IM_MODULE", "gtk-im-context-simple");
        TestDisplay display;
        if (const std::string failed = start_gtk_display(display); !failed.empty())
            GTEST_FAIL() << failed;
        pid_t reader = start_reader({book.string()});
        ASSERT_GT(reader, 0);
        IntRect view;
        ASSERT_TRUE(wait_for_book_view(screen, view));
        ASSERT_EQ(page_rectangle(LAYOUT_FULL_WIDTH, view), page);
        auto has_page = [](const Surface& s) { return inked(s) > 200; };
        first_shown = settled_view(page, has_page);
        // The click and the keys are sent while the program is held, as a
        // busy machine holds it: they all wait for it at once, and the keys
        // still go where the click put the focus.
        (void)kill(reader, SIGSTOP);
        bool sent = true;
        for (size_t i = 0; i < 6 && sent; ++i)
            sent = run_on_screen(steps[i], page);
        (void)kill(reader, SIGCONT);
        ASSERT_TRUE(sent) << "the first steps did not reach the display";
        // The selection shows in the field.
        const IntRect on_screen {page.left + field.left, page.top + field.top,
            page.left + field.right, page.top + field.bottom};
        const bool selected = wait_for_screen("the selection in the field", screen,
            [&](const Surface& s) { return count_near(s, on_screen, SELECTION, 8) > 20; });
        keep(screen, out + "-selecting.png", !selected);
        EXPECT_TRUE(selected) << "no selection in the text field";
        selecting_shown = cut(screen, page);
        for (size_t i = 6; i < steps.size(); ++i)
            ASSERT_TRUE(run_on_screen(steps[i], page)) << "step " << i;
        last_shown = settled_view(
            page, [&](const Surface& s) { return has_page(s) && differing(s, last_drawn) == 0; });
        if (last_shown.is_empty())
            last_shown = cut(screen, page);

        // The window made smaller, as the user's drag of its edge does.
        int left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(window_rect(READER_TITLE, left, top, width, height));
        ASSERT_TRUE(resize_window(READER_TITLE, width - SHRINK, height - SHRINK));
        const IntRect shrunk {page.left, page.top, page.right - SHRINK, page.bottom - SHRINK};
        ASSERT_TRUE(wait_for_screen("the smaller page", screen, [&](const Surface& s) {
            IntRect v;
            return book_view_on(s, v) && page_rectangle(LAYOUT_FULL_WIDTH, v) == shrunk;
        }));
        (void)settled_view(shrunk, has_page);
        for (size_t i = 0; i < after_shrinking.size(); ++i)
            ASSERT_TRUE(run_on_screen(after_shrinking[i], shrunk)) << "step " << i << " after";
        shrunk_shown = settled_view(shrunk,
            [&](const Surface& s) { return has_page(s) && differing(s, shrunk_drawn) == 0; });
        if (shrunk_shown.is_empty())
            shrunk_shown = cut(screen, shrunk);
        ASSERT_TRUE(gtk_capture_screen(screen));
        keep(screen, out + "-submitted.png", false);
        EXPECT_EQ(quit_reader(reader), 0);
        stop_gtk_display(display);
    }

    EXPECT_EQ(differing(first_shown, first_drawn), 0) << "the form as first shown";
    keep(first_shown, out + "-first-screen.png", differing(first_shown, first_drawn) != 0);
    keep(first_drawn, out + "-first-headless.png", differing(first_shown, first_drawn) != 0);
    // While selecting, the caret blinks on its own clock: the text field
    // is left out of the comparison.
    int differ = 0;
    for (int32_t y = 0; y < first_drawn.height(); ++y)
        for (int32_t x = 0; x < first_drawn.width(); ++x) {
            const bool in_field
                = x >= field.left && x < field.right && y >= field.top && y < field.bottom;
            if (!in_field && selecting_drawn.width() == selecting_shown.width()
                && (selecting_drawn.pixel(x, y) & 0xFFFFFF)
                    != (selecting_shown.pixel(x, y) & 0xFFFFFF))
                ++differ;
        }
    EXPECT_EQ(differ, 0) << "the page while selecting, outside the field";
    const int last = differing(last_shown, last_drawn);
    EXPECT_EQ(last, 0) << "the filled-in form";
    keep(last_shown, out + "-last-screen.png", last != 0);
    keep(last_drawn, out + "-last-headless.png", last != 0);
    const int shrunk = differing(shrunk_shown, shrunk_drawn);
    EXPECT_EQ(shrunk, 0) << "the form submitted again after the new layout";
    keep(shrunk_shown, out + "-shrunk-screen.png", shrunk != 0);
    keep(shrunk_drawn, out + "-shrunk-headless.png", shrunk != 0);

    // The persistent form's state in the book's annotation file: the pairs
    // the script wrote, and no password.
    const fs::path annotations = folder / "books" / "form.qst";
    ASSERT_TRUE(fs::exists(annotations));
    std::ifstream in(annotations, std::ios::binary);
    const std::string saved {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(saved.find("cxy&c=true"), std::string::npos) << "the submitted pairs";
    EXPECT_EQ(saved.find("secret"), std::string::npos) << "the password was kept";
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
