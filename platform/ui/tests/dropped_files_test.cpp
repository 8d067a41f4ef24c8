// Dropped files: the paths of the desktop's URI lists (escapes decoded
// once, other schemes and hosts left out) and the window a drop reaches.
#include "platform/ui/dropped_files.h"

#include "platform/ui/kit/kit_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::platform {
namespace {

using Paths = std::vector<std::u16string>;

// Each row goes through file_paths_of_uri_list and must give exactly the expected list. An empty
// list means the entry was left out; the function reports no error for it.
TEST(UriList, FileUrisGiveTheirPathsWithTheEscapesDecodedOnce)
{
    struct Case {
        const char* label;
        std::string list;
        Paths paths;
    };
    // With the leading slash this makes a path of 301 characters. It is plain ASCII, so the
    // expected UTF-16 text can be built character by character.
    const std::string long_name(300, 'n');
    // Decoding once matters for names that contain a percent sign: in 100%2541 the %25 becomes a
    // percent and the 41 after it stays text, giving 100%41. A second pass would turn that into
    // 100A, another file.
    const Case cases[] = {
        {"plain", "file:///books/a.prc\r\n", {u"/books/a.prc"}},
        {"escaped space", "file:///books/my%20book.prc", {u"/books/my book.prc"}},
        {"an escaped percent stays one percent", "file:///books/100%2541.prc",
            {u"/books/100%41.prc"}},
        {"UTF-8 escapes", "file:///b%C3%BCcher/%E2%82%AC.prc", {u"/b\u00fccher/\u20ac.prc"}},
        {"localhost", "file://localhost/books/a.prc", {u"/books/a.prc"}},
        {"no authority", "file:/books/a.prc", {u"/books/a.prc"}},
        {"scheme in capitals", "FILE:///books/a.prc", {u"/books/a.prc"}},
        {"longer than the old limit", "file:///" + long_name,
            {u"/" + std::u16string(long_name.begin(), long_name.end())}},
        {"order kept, LF lines, comments left out",
            "# dropped\nfile:///b/second.prc\nfile:///a/first.prc\n",
            {u"/b/second.prc", u"/a/first.prc"}},
        {"another host", "file://server/books/a.prc", {}},
        {"another scheme", "http://example.org/a.prc", {}},
        {"a query", "file:///books/a.prc?x=1", {}},
        {"a fragment", "file:///books/a.prc#part", {}},
        {"an escape cut short", "file:///books/a%2", {}},
        {"a bad escape", "file:///books/a%zz.prc", {}},
        {"an escaped NUL", "file:///books/a%00.prc", {}},
        {"an escaped slash", "file:///books/a%2Fb.prc", {}},
        {"four-byte UTF-8", "file:///books/%F0%9F%93%96.prc", {u"/books/\U0001F4D6.prc"}},
        {"not UTF-8", "file:///books/%FF.prc", {}},
        {"an over-long form", "file:///books/%C0%AF.prc", {}},
        {"a surrogate", "file:///books/%ED%A0%80.prc", {}},
        {"cut inside a character", "file:///books/%E2%82", {}},
        {"relative", "file:books/a.prc", {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        // The comparison prints only the two lists, so the label is what tells which row failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(file_paths_of_uri_list(c.list), c.paths);
    }
    // One bad entry leaves the others.
    EXPECT_EQ(file_paths_of_uri_list("http://x/y\r\nfile:///ok.prc\r\n"), Paths {u"/ok.prc"});
}

// Where drop_proc records what it hears, since a plain window procedure has no state of its own.
// It points at a vector on the test's stack and is null outside the test.
std::vector<std::pair<int, Paths>>* g_drops = nullptr;

// Notes the number kept in the window's user data with a copy of the paths, then passes the
// message on to the default handling like any other.
intptr_t drop_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_DROPFILES && g_drops)
        g_drops->push_back(
            {int(window_user_data(h)), reinterpret_cast<const DroppedFiles*>(wparam)->paths});
    return def_window_proc(h, message, wparam, lparam);
}

// The three windows are nested: the point (20, 20) lies in all of them, (150, 20) in the top
// window alone. Acceptance is switched on for the middle one, so the search has to climb from the
// inner window and stop there.
TEST(DropTarget, TheWindowUnderThePointOrItsNearestParentThatTakesFiles)
{
    std::vector<std::pair<int, Paths>> drops;
    g_drops = &drops;
    WindowClass cls;
    cls.name = "DropTargetTest";
    cls.proc = drop_proc;
    register_class(cls);
    WindowHandle top
        = create_window("DropTargetTest", "", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr);
    WindowHandle viewer
        = create_window("DropTargetTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, nullptr);
    WindowHandle inner = create_window(
        "DropTargetTest", "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 40, viewer, nullptr);
    // These numbers identify the receiving window in the record; 2 is the viewer.
    set_window_user_data(top, 1);
    set_window_user_data(viewer, 2);
    set_window_user_data(inner, 3);
    const Paths one {u"/books/a.prc"};
    // Nobody takes files yet.
    EXPECT_FALSE(deliver_dropped_files(top, {20, 20}, one));
    EXPECT_TRUE(drag_accept_files(viewer, true));
    EXPECT_TRUE(accepts_dropped_files(viewer));
    EXPECT_EQ(drop_target_at(top, {20, 20}), viewer); // through the inner window
    EXPECT_EQ(drop_target_at(top, {150, 20}), nullptr); // beside the viewer
    EXPECT_TRUE(deliver_dropped_files(top, {20, 20}, one));
    EXPECT_FALSE(deliver_dropped_files(top, {20, 20}, {})); // no path, no message
    // One record for three deliveries: the one before anybody accepted and the one without paths
    // left nothing. The check must stop the test on failure, as the next lines read the first
    // record.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, 2);
    EXPECT_EQ(drops[0].second, one);
    EXPECT_TRUE(drag_accept_files(viewer, false));
    EXPECT_EQ(drop_target_at(top, {20, 20}), nullptr);
    // Destroying the top window takes its children with it, so the viewer's handle is stale in the
    // next call, which must answer false.
    destroy_window(top);
    EXPECT_FALSE(drag_accept_files(viewer, true)); // gone
    g_drops = nullptr;
}

} // namespace
} // namespace quil::platform
