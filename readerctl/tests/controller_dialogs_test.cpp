// The controller's helpers: message boxes and their styles, flash messages
// that close from a timer, the clipboard copy, track lists and the bytes of
// both playlist forms, the audio tracks of a real book written as files,
// and what book content may start (nothing without the user's yes, and
// never through a shell).
#include "browser/media_host.h"
#include "core/files/path_text.h"
#include "platform/ui/clipboard_fake.h"
#include "readerctl/controller_dialogs.h"
#include "readerctl/tests/controller_fixture.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quil {
namespace {

using test::ControllerRig;
using test::wide;
namespace fs = std::filesystem;

// Drives a ReaderController, and the free functions for playlists, track lists and link kinds, and
// compares the outcome with literal values. Where a ControllerRig is used it is built anew, so its
// recordings start empty; a user's answer has to be queued before the call that asks, because an
// empty queue means Cancel. What the call showed, started or wrote is then read from the rig's ui
// or back from its folder. Two tests put the desktop's own ui in place of the recording one. The
// loop clock and the media outputs outlive a test, so the tests that change them put them back at
// their end.
std::string read_file(const std::string& path)
{
    // Binary mode keeps the CR LF pairs of the Pocket form and the bytes of sound files as they
    // are on disk.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that could not be opened inserts nothing, so the result is an empty string and not an
    // error; callers that need the file check for that.
    s << in.rdbuf();
    return s.str();
}

// ---- message boxes ----

TEST(ControllerMessages, StylesGiveTheirBoxTypesAndOnlyOkIsYes)
{
    // The style goes into the call and the answer is what the user clicks; the type and the yes
    // are what must come out.
    struct Case {
        int32_t style;
        uint32_t type;
        int answer;
        bool yes;
    };
    // The types are the Win32 style bits: 64, 48 and 16 are the information, warning and error
    // icons alone, and 33 is the question icon (32) joined with the OK and Cancel buttons (1).
    // Answer 1 is OK and 2 is Cancel, so style 3 appears twice, once for each button.
    const Case cases[] = {
        {0, 64, 1, true}, {1, 48, 1, true}, {2, 16, 1, true}, {3, 33, 1, true},
        {3, 33, 2, false}, // Cancel
        {9, 64, 1, true}, // a style outside the four is shown as information
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps its box at index 0 and leaves no answer over from the case
        // before.
        ControllerRig rig;
        rig.ui.box_answers.push_back(c.answer);
        EXPECT_EQ(rig.controller->message_box(5019, 5018, c.style), c.yes) << c.style;
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].type, c.type);
        EXPECT_EQ(rig.ui.boxes[0].text, u"Error");
        // The caption comes from the first id, 5019, and the text from the second, 5018; only the
        // text is compared word for word.
        EXPECT_FALSE(rig.ui.boxes[0].caption.empty());
    }
    ControllerRig rig;
    rig.ui.box_answers.push_back(1);
    (void)rig.controller->message_box(-1, 5018, 0);
    EXPECT_EQ(rig.ui.boxes[0].caption, u""); // caption -1: none
}

TEST(ControllerMessages, TextsTakeTheirArgumentsAndDocumentFailuresAreErrors)
{
    ControllerRig rig;
    // The two arguments fill the message's places in order and without a separator: "novel.prc"
    // and " (3)" have to read "novel.prc (3)" in the box.
    const SharedWString texts[2] = {SharedWString(u"novel.prc"), SharedWString(u" (3)")};
    (void)rig.controller->message_box_with_text(-1, 5028, 2, texts, 2);
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_NE(rig.ui.boxes[0].text.find(u"novel.prc (3)"), std::u16string::npos);
    // A percent sign left in the text would mean a place that no argument filled.
    EXPECT_EQ(rig.ui.boxes[0].text.find(u"%"), std::u16string::npos);
    // The document manager's sink: errors without caption, questions when asked.
    ControllerMessages sink(*rig.controller);
    // Each box takes one answer from the queue, so the statement's answer is queued too, though
    // its result is dropped.
    rig.ui.box_answers.push_back(BOX_OK);
    (void)sink.show(5028, false);
    rig.ui.box_answers.push_back(BOX_OK);
    EXPECT_TRUE(sink.show(5028, true));
    // Box 0 is from the call with arguments above; boxes 1 and 2 are the sink's statement and its
    // question.
    ASSERT_EQ(rig.ui.boxes.size(), 3u);
    EXPECT_EQ(rig.ui.boxes[1].type, platform::MB_ICONERROR);
    EXPECT_EQ(rig.ui.boxes[1].caption, u"");
    EXPECT_EQ(rig.ui.boxes[2].type, (platform::MB_ICONQUESTION | platform::MB_OKCANCEL));
}

// ---- popups and flash messages ----

TEST(ControllerPopups, AFlashMessageClosesFromATimerWithoutBlocking)
{
    platform::FakeClock clock(1000);
    // The timers of the rig run on this clock, so it is set before the rig is built. The inner
    // scope destroys the rig before the clock is taken away again, and the clock itself lives
    // longer than both.
    platform::set_loop_clock(&clock);
    {
        ControllerRig rig;
        rig.controller->flash_message(SharedWString(u"Saved"), 1000);
        ASSERT_EQ(rig.ui.popups.size(), 1u);
        EXPECT_EQ(rig.ui.popups[0][0].flags, 128u);
        EXPECT_TRUE(rig.controller->flash_shown());
        // Centred on the view rectangle.
        EXPECT_EQ(rig.ui.popup_points[0].x, ControllerRig::WIDTH / 2);
        EXPECT_EQ(rig.ui.popup_points[0].y, ControllerRig::HEIGHT / 2);
        // The call has come back with the popup still open and one timer waiting, which is what
        // not blocking means here.
        ASSERT_EQ(rig.controller->timers().count(), 1u);

        // The viewer window hands its timer messages to the controller's table.
        auto pump = [&] {
            // The last argument of the peek, 1, takes the message off the queue; without it the
            // loop would meet the same message for ever. A timer message carries its timer's id in
            // wparam.
            platform::Message m;
            while (platform::peek_message(m, nullptr, 0, 0, 1))
                if (m.message == platform::WM_TIMER)
                    rig.controller->timers().on_timer(TimerId(m.wparam));
                else
                    (void)platform::dispatch_message(m);
        };
        // The clock starts at 1000 and the message lasts 1000, so it is due at 2000. At 1999 the
        // pump must find nothing to close, and the one step to 2000 must close it.
        clock.advance(999);
        pump();
        EXPECT_TRUE(rig.controller->flash_shown());
        EXPECT_EQ(rig.ui.popups_closed, 0);
        clock.advance(1);
        pump();
        EXPECT_FALSE(rig.controller->flash_shown());
        // The count is of close calls, so 1 also shows that the popup was not closed twice.
        EXPECT_EQ(rig.ui.popups_closed, 1);
    }
    platform::set_loop_clock(nullptr);
}

TEST(ControllerPopups, AnAlertIsCentredOnTheSurface)
{
    ControllerRig rig;
    // With 2 the given point is passed over and x is half the surface's width, 120; with 0, below,
    // the popup stays at the point's own x, 3.
    EXPECT_TRUE(rig.controller->show_text_popup(SharedWString(u"Hello"), 2, Point {3, 4}));
    ASSERT_EQ(rig.ui.popup_points.size(), 1u);
    EXPECT_EQ(rig.ui.popup_points[0].x, ControllerRig::WIDTH / 2);
    EXPECT_TRUE(rig.controller->show_text_popup(SharedWString(u"Hello"), 0, Point {3, 4}));
    EXPECT_EQ(rig.ui.popup_points[1].x, 3);
}

// ---- clipboard ----

TEST(ControllerClipboard, TheDesktopCopyGoesToTheClipboardAndAnEmptyTextLeavesIt)
{
    platform::FakeClipboard clipboard;
    // No rig here: its RecordingUi would keep the text in a list, while the desktop's ui carries
    // it on to the clipboard, which the fake stands in for.
    std::unique_ptr<ControllerUi> desktop = make_desktop_controller_ui();
    ReaderController controller(ReaderEnvironment {}, *desktop);
    // An empty copy must not reach the clipboard at all, or it would wipe out what the user had
    // put there before.
    controller.copy_to_clipboard(SharedWString());
    EXPECT_TRUE(clipboard.placed.empty());
    controller.copy_to_clipboard(SharedWString(u"\u00C9t\u00E9 \u4E2D"));
    // Comparing the whole list proves two things: the letters beyond ASCII arrive unchanged, and
    // the empty copy before left no entry.
    EXPECT_EQ(clipboard.placed, std::vector<std::u16string> {u"\u00C9t\u00E9 \u4E2D"});
}

// ---- track lists and playlists ----

TEST(ControllerPlaylists, TrackListsSplitIntoANameAndNumbers)
{
    struct Case {
        std::u16string text;
        std::u16string name;
        std::vector<int32_t> tracks;
    };
    // The name ends at the '#', and the numbers after it are parted by ';' or ','. A part that is
    // no number counts as 0 ("x;7" gives 0 and 7), while empty parts at the end add nothing
    // ("12;;" gives 12). A number too large for int32_t stops at 2147483647 and does not wrap.
    // Without a '#' the whole text is the name and there are no tracks.
    const Case cases[] = {
        {u"book#3;5", u"book", {3, 5}},
        {u"#1,2;4", u"", {1, 2, 4}},
        {u"audio.prc#x;7", u"audio.prc", {0, 7}},
        {u"only a name", u"only a name", {}},
        {u"b#12;;", u"b", {12}},
        {u"b#99999999999", u"b", {2147483647}},
    };
    for (const Case& c : cases) {
        const TrackList list = parse_track_list(c.text);
        EXPECT_EQ(list.name, c.name);
        EXPECT_EQ(list.tracks, c.tracks);
    }
    // A name far longer than the old buffers is kept whole.
    const std::u16string long_name(1000, u'n');
    EXPECT_EQ(parse_track_list(long_name + u"#1").name, long_name);
}

TEST(ControllerPlaylists, TheBytesOfBothForms)
{
    const std::vector<std::string> tracks = {"/p/temp1_rec0.wma", "/p/temp1_rec1.wma"};
    // The Asx form keeps the full paths and ends its lines with LF alone.
    EXPECT_EQ(asx_playlist(tracks),
        "<Asx><Entry>\n<Ref href=\"/p/temp1_rec0.wma\" />\n</Entry>\n"
        "<Entry>\n<Ref href=\"/p/temp1_rec1.wma\" />\n</Entry>\n</Asx>");
    // The Pocket form drops the folder from each track and ends its lines with CR LF.
    EXPECT_EQ(pocket_playlist(tracks),
        "[Pocket WMP Playlist File v1.0]\r\n[Tracks]\r\ntemp1_rec0.wma\r\ntemp1_rec1.wma\r\n"
        "[Settings]\r\nCurrentTrack=0\r\n");
}

TEST(ControllerPlaylists, TracksOfTheBookShownBecomeFilesAndAPlaylist)
{
    ControllerRig rig;
    rig.open(rig.book());
    // A list without a name before the '#' means the book shown, so a book has to be open first.
    EXPECT_TRUE(rig.controller->play_audio_tracks(u"#1;2"));
    const std::string folder = rig.folder.path("");
    ASSERT_EQ(rig.ui.playlists.size(), 1u);
    EXPECT_EQ(rig.ui.playlists[0], folder + "playlist.asx");
    const std::string first = folder + "temp1_rec0.wma", second = folder + "temp1_rec1.wma";
    EXPECT_GT(fs::file_size(first), 0u);
    EXPECT_GT(fs::file_size(second), 0u);
    // The expected text is built by asx_playlist, whose bytes the test before pins down; this one
    // checks that the file holds them, with the tracks in list order.
    EXPECT_EQ(read_file(folder + "playlist.asx"), asx_playlist({first, second}));

    rig.ui.asx = false;
    // Track files are numbered by their place in the list and not by the track's own number: track
    // 2, alone this time, becomes temp1_rec0.wma, over the file that track 1 left there.
    EXPECT_TRUE(rig.controller->play_audio_tracks(u"#2"));
    EXPECT_EQ(read_file(folder + "playlist.pmp"), pocket_playlist({first}));
}

TEST(ControllerPlaylists, TheEntriesOfAnAsxPlaylist)
{
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        List entries;
    };
    // Element and attribute names match in either case but only as whole names, so Reference and
    // hreflang do not count. A value may stand in double quotes, single quotes or none; unquoted,
    // "/x.ogg/>" gives "/x.ogg", the last slash belonging to the tag's end. A text cut off keeps
    // the entries complete before the cut and drops the unfinished one. An empty href gives no
    // entry, nor does a text without Ref elements.
    const Case cases[] = {
        {"as written here", asx_playlist({"/p/temp1_rec0.wma", "/p/temp1_rec1.wma"}),
            {"/p/temp1_rec0.wma", "/p/temp1_rec1.wma"}},
        {"names without case, single quotes, other attributes",
            "<ASX version=\"3.0\"><entry><REF lang='en' HREF='/a b.ogg'/></entry>"
            "<Entry><ref\nhref = \"/c.ogg\"></ref></Entry></ASX>",
            {"/a b.ogg", "/c.ogg"}},
        {"entities", "<Asx><Ref href=\"/rock &amp; roll/&quot;1&quot;.ogg\"/></Asx>",
            {"/rock & roll/\"1\".ogg"}},
        {"an unquoted value", "<Asx><Ref href=/x.ogg/></Asx>", {"/x.ogg"}},
        {"comments pass over their refs",
            "<Asx><!-- <Ref href=\"/old.ogg\"/> --><Ref href=\"/new.ogg\"/></Asx>", {"/new.ogg"}},
        {"other elements and attributes are no entries",
            "<Asx><Reference href=\"/a.ogg\"/><Ref hreflang=\"en\"/><Ref xhref=\"/b.ogg\"/>"
            "<Ref href=\"\"/><MoreInfo href=\"/c.ogg\"/></Asx>",
            {}},
        {"cut off inside a value", "<Asx><Ref href=\"/a.ogg\"/><Ref href=\"/b.og", {"/a.ogg"}},
        {"cut off inside a tag", "<Asx><Ref href=\"/a.ogg\"/><Ref", {"/a.ogg"}},
        {"an open comment", "<Asx><Ref href=\"/a.ogg\"/><!-- <Ref href=\"/b.ogg\"/>", {"/a.ogg"}},
        {"the Pocket form", pocket_playlist({"/p/temp1_rec0.wma"}), {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asx_entries(c.text), c.entries) << c.name;
}

TEST(ControllerPlaylists, AnAsxPlaylistReadsBackThePathsItWasWrittenWith)
{
    // Characters that mean something in the list's markup are written as
    // their entities, so its readers (this one and the desktop's player)
    // get the paths as they are.
    const std::vector<std::vector<std::string>> cases = {
        {"/home/rock & roll/temp1_rec0.wma"},
        {"/home/\"quoted\"/temp1_rec0.wma", "/home/<angled>/temp1_rec1.wma"},
        {"/home/&amp; already/temp1_rec0.wma", "/home/it's/temp1_rec1.wma"},
    };
    // The path that already holds "&amp;" is the telling one: its ampersand must be escaped once
    // more when written and unescaped only once when read, or it would come back as a plain "&".
    for (const auto& paths : cases) {
        const std::string text = asx_playlist(paths);
        EXPECT_EQ(asx_entries(text), paths) << text;
        // From the first href on, the first angle bracket must be the one that closes that
        // element. It stands two characters after the start of " />", past the space and the
        // slash; a raw bracket in that path would be found earlier.
        EXPECT_EQ(text.find_first_of("<>", text.find("href=")), text.find(" />") + 2) << text;
    }
}

TEST(ControllerPlaylists, TheDesktopPlaysTheTracksInItsOwnBackgroundPlayer)
{
    const char* sounds[] = {"/usr/share/sounds/freedesktop/stereo/bell.oga",
        "/usr/share/sounds/freedesktop/stereo/complete.oga"};
    test::BookBuilder builder;
    builder.text = "<html><body><p>Songs</p></body></html>";
    test::PdbImage image = builder.image();
    // Taken before the sounds are added, the record count is the index of the first sound. With n
    // records the sounds become n and n + 1, the numbers the track list asks for.
    const uint32_t first = uint32_t(image.records.size());
    for (const char* sound : sounds) {
        const std::string bytes = read_file(sound);
        // Stops here with a clear message when the sounds are missing, since an empty record would
        // show up only later as a player failure.
        ASSERT_FALSE(bytes.empty()) << "sound-theme-freedesktop is not installed";
        image.records.push_back(test::Bytes(bytes.begin(), bytes.end()));
    }
    // GStreamer's fakesink throws the output away, and sync=false lets it run as fast as it
    // decodes, so the test needs no sound device and does not last as long as the sounds.
    platform::set_media_outputs("fakesink sync=false", "fakesink sync=false");
    std::unique_ptr<ControllerUi> desktop = make_desktop_controller_ui();
    {
        // The rig shows through the desktop's ui, which is made outside this scope so that it is
        // still there when the rig comes down; rig.ui records nothing in this test.
        ControllerRig rig({}, desktop.get());
        rig.open(rig.folder.write("songs.prc", image.build()));
        const std::u16string list
            = u"#" + utf16_from_utf8(std::to_string(first) + ";" + std::to_string(first + 1));
        ASSERT_TRUE(rig.controller->play_audio_tracks(list));
        MediaHostWindow* window = desktop->media_window();
        ASSERT_NE(window, nullptr);
        // The player's window has been created but stays out of sight: the music plays behind the
        // book.
        EXPECT_TRUE(window->background_created());
        EXPECT_FALSE(window->is_shown());
        ASSERT_NE(window->control(), nullptr);
        // Both tracks, the second after the first.
        int started = 0, next = 0;
        platform::PlayerEvent end = platform::PlayerEvent::none;
        // Events are taken one at a time and counted. A quiet poll leaves the last real event in
        // place, and a failure ends the wait as well, so a broken player shows in the last
        // comparison and not as a timeout.
        EXPECT_TRUE(test::wait_until("the end of the playlist", [&] {
            const platform::PlayerEvent e = window->control()->next_event(100);
            started += e == platform::PlayerEvent::playing;
            next += e == platform::PlayerEvent::next;
            if (e != platform::PlayerEvent::none)
                end = e;
            return end == platform::PlayerEvent::finished || end == platform::PlayerEvent::failed;
        }));
        // Playing is reported once for the whole list and next once for each step between tracks,
        // so two tracks give one of each.
        EXPECT_EQ(started, 1);
        EXPECT_EQ(next, 1);
        EXPECT_EQ(end, platform::PlayerEvent::finished);
    }
    // The player goes before the outputs are put back, so none is alive while they change.
    desktop.reset();
    platform::set_media_outputs("", "");
}

TEST(ControllerPlaylists, AMissingTrackOrBookIsReportedAndNothingPlays)
{
    // The first list asks for a record beyond the end of the book shown, the second for a book
    // that is not in the folder.
    const std::u16string lists[] = {u"#999", u"nothere.prc#1"};
    for (const std::u16string& list : lists) {
        ControllerRig rig;
        rig.open(rig.book());
        EXPECT_FALSE(rig.controller->play_audio_tracks(list));
        ASSERT_FALSE(rig.ui.boxes.empty());
        EXPECT_EQ(rig.ui.boxes.back().type, platform::MB_ICONERROR);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the sentence; what follows it is left open.
        EXPECT_EQ(rig.ui.boxes.back().text.rfind(u"This audio file is not available", 0), 0u);
        EXPECT_TRUE(rig.ui.playlists.empty());
    }
}

TEST(ControllerPlaylists, WithoutAPlayerTheUserIsAskedAboutGettingOne)
{
    struct Case {
        int answer;
        size_t opened;
    };
    // 7 is the Win32 value of the No button. Only Yes may open something.
    const Case cases[] = {{BOX_YES, 1}, {7, 0}};
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.open(rig.book());
        // The ui still records the playlist but reports that it did not play, which is how the
        // controller learns that there is no player.
        rig.ui.playlist_plays = false;
        rig.ui.box_answers.push_back(c.answer);
        // False even after a Yes: opening a page about a player has not played the tracks.
        EXPECT_FALSE(rig.controller->play_audio_tracks(u"#1"));
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].type, platform::MB_YESNO);
        EXPECT_EQ(rig.ui.opened.size(), c.opened);
    }
}

// ---- what book content may start ----

TEST(ControllerPrograms, APageStartsAProgramOnlyAfterTheUserSaysYes)
{
    struct Case {
        int answer;
        size_t started;
    };
    const Case cases[] = {{2, 0}, {BOX_OK, 1}};
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.ui.box_answers.push_back(c.answer);
        // Called through the base class, as the frame calls it, so the question is shown to be
        // asked on the way that book content takes.
        FrameController& as_frame_sees_it = *rig.controller;
        EXPECT_EQ(as_frame_sees_it.start_external_app(
                      SharedWString(u"/usr/bin/xterm"), SharedWString(u"-e rm -rf ~")),
            c.started == 1);
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].type, (platform::MB_ICONQUESTION | platform::MB_OKCANCEL));
        // The question names what would run, arguments and all.
        EXPECT_NE(rig.ui.boxes[0].text.find(u"/usr/bin/xterm -e rm -rf ~"), std::u16string::npos);
        // Has to stop the test on a mismatch, because the first entry is read just below.
        ASSERT_EQ(rig.ui.started.size(), c.started);
        if (c.started) {
            // One argument, as given: no shell splits or expands it.
            EXPECT_EQ(rig.ui.started[0].program, "/usr/bin/xterm");
            EXPECT_EQ(rig.ui.started[0].args, std::vector<std::string> {"-e rm -rf ~"});
        }
    }
}

TEST(ControllerMedia, MediaLinksPlayByExtensionAndRunnableFilesAsk)
{
    // Extensions count in either case. In "dir.x/noext" the dot belongs to the folder, so the file
    // has no extension and is a plain document.
    EXPECT_EQ(media_link_kind(u"a/film.WMV"), MediaLinkKind::media_player);
    EXPECT_EQ(media_link_kind(u"clip.swf"), MediaLinkKind::flash);
    EXPECT_EQ(media_link_kind(u"song.wma"), MediaLinkKind::media_player);
    EXPECT_EQ(media_link_kind(u"setup.EXE"), MediaLinkKind::program);
    EXPECT_EQ(media_link_kind(u"notes.txt"), MediaLinkKind::document);
    EXPECT_EQ(media_link_kind(u"dir.x/noext"), MediaLinkKind::document);

    ControllerRig rig;
    // Links are looked up in the folder of the book shown, so without a book even a film is
    // refused, as the next test shows.
    rig.open(rig.book());

    EXPECT_TRUE(rig.controller->open_media_link(SharedWString(u"film.WMV"), 320, 240));
    ASSERT_EQ(rig.ui.media.size(), 1u);
    EXPECT_FALSE(rig.ui.media[0].flash);
    EXPECT_EQ(rig.ui.media[0].path, rig.folder.path("film.WMV"));
    EXPECT_EQ(rig.ui.media[0].area.x, 200);
    // The size asked for is kept, though 320 is wider than the rig's surface of 240.
    EXPECT_EQ(rig.ui.media[0].area.width, 320);

    // A program, or a file with an execute bit, runs only after a yes.
    const std::string script = rig.folder.path("run.dat");
    // The unnamed stream closes at the end of the statement, so the script is on disk before its
    // execute bits are set.
    std::ofstream(script) << "#!/bin/sh\n";
    ::chmod(script.c_str(), 0755);
    // The first link is caught by its extension, though no such file was written here; the second
    // has a harmless extension and is caught by its execute bits. With no answer queued both
    // questions are cancelled.
    for (const char16_t* link : {u"setup.exe", u"run.dat"}) {
        rig.ui.boxes.clear();
        EXPECT_FALSE(rig.controller->open_media_link(SharedWString(link), 10, 10));
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].type, (platform::MB_ICONQUESTION | platform::MB_OKCANCEL));
        EXPECT_TRUE(rig.ui.started.empty());
        EXPECT_TRUE(rig.ui.opened.empty());
    }
    rig.ui.box_answers.push_back(BOX_OK);
    EXPECT_TRUE(rig.controller->open_media_link(SharedWString(u"run.dat"), 10, 10));
    ASSERT_EQ(rig.ui.started.size(), 1u);
    EXPECT_EQ(rig.ui.started[0].program, script);

    // Other documents go to the desktop's opener; links out of the folder fail.
    EXPECT_TRUE(rig.controller->open_media_link(SharedWString(u"notes.txt"), 10, 10));
    EXPECT_EQ(rig.ui.opened, std::vector<std::string> {rig.folder.path("notes.txt")});
    // One link climbs out of the folder and the other is absolute. Both must be refused without
    // reaching the opener, whose count stays at 1.
    EXPECT_FALSE(rig.controller->open_media_link(SharedWString(u"../../etc/passwd"), 10, 10));
    EXPECT_FALSE(rig.controller->open_media_link(SharedWString(u"/bin/sh"), 10, 10));
    EXPECT_EQ(rig.ui.opened.size(), 1u);
}

TEST(ControllerMedia, NothingPlaysWithoutADocument)
{
    ControllerRig rig;
    EXPECT_FALSE(rig.controller->open_media_link(SharedWString(u"film.wmv"), 10, 10));
    EXPECT_TRUE(rig.ui.media.empty());
}

TEST(ControllerAddresses, OnlyWebAddressesGoToTheOpener)
{
    ControllerRig rig;
    // The scheme is compared without case, but the address is handed on as it was written. A file
    // address and a bare path are dropped.
    rig.controller->open_web_address(u"https://example.org/a");
    rig.controller->open_web_address(u"HTTP://example.org/b");
    rig.controller->open_web_address(u"file:///etc/passwd");
    rig.controller->open_web_address(u"/usr/bin/xterm");
    EXPECT_EQ(rig.ui.opened,
        (std::vector<std::string> {"https://example.org/a", "HTTP://example.org/b"}));
}

TEST(ControllerRecorder, TheRecorderShowsAtTheTopRightOfTheFrame)
{
    ControllerRig rig;
    (void)rig.controller->execute(RC_RECORDER, 0);
    ASSERT_EQ(rig.ui.recorders.size(), 1u);
    // The recorder starts 150 left of the frame's right edge: a frame from 0 with a width of 240
    // puts it at x 90.
    EXPECT_EQ(rig.ui.recorders[0].x, rig.frame->area().x + rig.frame->area().width - 150);
    EXPECT_EQ(rig.ui.recorders[0].y, rig.frame->area().y);
}

TEST(ControllerRecorder, TheShownRecorderHasItsThreeButtonsAndRecordsIntoTheProgramsFolder)
{
    ControllerRig rig;
    if (!rig.controller->surface())
        GTEST_SKIP() << "the rig has no drawing surface";
    (void)rig.controller->execute(RC_RECORDER, 0);
    RecorderControl* recorder = rig.controller->recorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->visible());
    const Rect& area = rig.frame->area();
    EXPECT_EQ(recorder->rect().x, area.x + area.width - 150);
    EXPECT_EQ(recorder->rect().y, area.y);
    // Every button has a picture, so each takes its place and can be clicked.
    ASSERT_EQ(recorder->button_count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        Rect b = recorder->button_rect(i);
        EXPECT_EQ(b.width, RecorderControl::BUTTON_SIZE) << i;
        // A point just inside each button must also lie in the recorder, which shows that both
        // rectangles use the same coordinates.
        EXPECT_TRUE(recorder->rect().contains(Point {b.x + 1, b.y + 1})) << i;
    }
    const std::string path = path_to_utf8(recorder->recording_path());
    const std::string folder = path_to_utf8(rig.controller->environment().pages_folder);
    // Again a test of the beginning: the recording's path must start with the pages folder, which
    // the rig sets to its own folder when none is given.
    EXPECT_EQ(path.rfind(folder, 0), 0u) << path;
    EXPECT_EQ(recorder->capture_device(), rig.controller->environment().capture_device);
    // Shown again, the same control stays; a click outside closes it.
    (void)rig.controller->execute(RC_RECORDER, 0);
    // The same pointer means that the second command made no new control, so the one held here may
    // still be used below.
    EXPECT_EQ(rig.controller->recorder(), recorder);
    // One in from the left and two up from the bottom, the corner farthest from the recorder at
    // the top right.
    recorder->mouse_down(Point {area.x + 1, area.y + area.height - 2});
    EXPECT_FALSE(recorder->visible());
}

} // namespace
} // namespace quil
