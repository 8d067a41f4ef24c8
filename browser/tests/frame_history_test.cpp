// Frame history: the 32-entry list and its checkpoints, back and forward
// over a frame that opens pages, the one push of an open, the focus block
// of the main frame, checkpoints, the start of the history and the return
// to the previous document.
#include "browser/frame_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace history_test {

// The default fragment gives a string of length 0, so two links made from the same path alone
// carry the same text and fragment.
OebLink file_link(const std::u16string& path, const std::u16string& fragment = u"")
{
    OebLink link;
    link.kind = LINK_FILE;
    link.text = SharedWString(path.c_str(), uint32_t(path.size()));
    link.fragment = SharedWString(fragment.c_str(), uint32_t(fragment.size()));
    return link;
}

// A frame that shows a page of a named document: its view state is the
// page number, written as a position word and one byte.
struct Frame : HistoryFrame {
    // Replaced as a whole by open, open_and_show and close_document, so a code or fragment set by
    // hand lasts only until the next of these.
    OebLink link;
    bool shown = false;
    int32_t content = FRAME_CONTENT_PAGE_VIEW;
    int32_t page = 1;
    bool main_frame = false;
    // These three words are what the main frame's focus block must carry: a count of 3, then 2, 0
    // and 7.
    std::vector<uint32_t> focus {2, 0, 7};
    // Written only by set_focus_path. A test clears it first, and if it is still empty afterwards
    // no focus was restored.
    std::vector<uint32_t> focus_restored;
    bool save_fails = false;
    std::vector<std::u16string> missing; // documents that fail to open
    // The calls in the order they came. Tests compare the whole list, so an extra or misplaced
    // call fails as surely as an absent one.
    std::vector<std::string> calls;
    // Counts calls of open_and_show, failed ones included. The helper open does not count, so 0
    // means that the history itself never asked for a document.
    int32_t opens = 0;

    // Stands for the user opening a page without the history taking part. It leaves content as it
    // was, so a frame set to audio stays audio after it.
    void open(const std::u16string& path, int32_t at_page = 1)
    {
        link = file_link(path);
        shown = true;
        page = at_page;
    }
    std::u16string shown_path() const { return utf16_of(link.text); }

    bool has_document() override { return shown; }
    const OebLink& frame_link() override { return link; }
    bool is_main_frame() override { return main_frame; }
    // A closed frame reports no content whatever the content field says, and the field comes into
    // force again with the next document.
    int32_t content_kind() override { return shown ? content : FRAME_CONTENT_NONE; }
    void focus_path(std::vector<uint32_t>& path) override { path = focus; }
    void set_focus_path(const std::vector<uint32_t>& path) override { focus_restored = path; }
    bool save_view_state(bool, int32_t position[2], ByteStream& state) override
    {
        // Fails before anything is written, so neither the position nor the stream is touched.
        if (save_fails)
            return false;
        position[0] = page;
        position[1] = 0;
        // Only the low eight bits of the page are kept. restore_view_state compares the same eight
        // bits, so the byte is a check on the stream and the page itself comes from the position
        // word.
        state.write_u8(uint8_t(page));
        return state.is_ok();
    }
    bool restore_view_state(const int32_t position[2], ByteStream& state) override
    {
        uint8_t byte = 0;
        state.read_u8(byte);
        // The byte must match the position word, which shows that the stream was handed over at
        // the right place. Were a focus block still in front, the first byte would be 'E', 69, and
        // not the page. The page is set only after this check, so a failed restore leaves it
        // alone.
        if (!state.is_ok() || byte != uint8_t(position[0]))
            return false;
        page = position[0];
        return true;
    }
    bool open_and_show(const OebLink& to) override
    {
        // Counted before the look through the missing documents, so an attempt that fails is seen
        // too.
        ++opens;
        for (const std::u16string& m : missing)
            if (utf16_of(to.text) == m)
                return false;
        link = to;
        shown = true;
        // A fresh document stands at page 1. Any other page after a step through the history must
        // therefore have come from restore_view_state.
        page = 1;
        return true;
    }
    void close_document() override
    {
        shown = false;
        link = OebLink();
        link.kind = LINK_EMPTY;
    }
    void position_changed() override { calls.push_back("position_changed"); }
    bool notice_pending() override { return false; }
    void request_repaint(bool full) override { calls.push_back(full ? "repaint full" : "repaint"); }
    void go_to_first_page() override
    {
        page = 1;
        calls.push_back("first page");
    }
    bool select_page_view() override
    {
        // Changes the content as well as recording the call, so content_kind answers with the page
        // view from here on.
        content = FRAME_CONTENT_PAGE_VIEW;
        calls.push_back("page view");
        return true;
    }
    void show_library_notice() override { calls.push_back("library notice"); }
    void show_bookmarks_notice() override { calls.push_back("bookmarks notice"); }
    bool open_book_link() override
    {
        calls.push_back("book link");
        return true;
    }
    void show_library() override { calls.push_back("library"); }
};

// What the page frame's open does with the history: one push, then the
// new document.
void open_through(FrameHistory& history, Frame& frame, const std::u16string& path)
{
    // The mode has to be set before the push and put back after it, since a second push in this
    // mode is refused. The push comes while the old page is still in the frame, so the entry
    // records the place being left and not the one being opened.
    history.set_history_mode(HISTORY_ONE_PUSH);
    bool pushed = false;
    // The value of pushed is not checked, because the first open of an empty frame succeeds
    // without recording anything.
    EXPECT_TRUE(history.push_history(pushed));
    history.set_history_mode(HISTORY_NORMAL);
    frame.open(path);
}

// Lists the entries from the oldest, index 0, to the newest, whatever the current index is.
std::vector<std::u16string> paths_of(const FrameHistory& history)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < history.count(); ++i)
        out.push_back(utf16_of(history.entry(i).place_link.text));
    return out;
}

TEST(FrameHistoryTest, ThirtyThirdPushGivesUpTheOldestEntryThatIsNoCheckpoint)
{
    struct Case {
        const char* label;
        uint32_t checkpoints; // entries 0 .. checkpoints-1 are checkpoints
        // Index of the entry that the 33rd push drops: the first one after the leading
        // checkpoints, or entry 0 when all 32 are checkpoints and none can be spared.
        uint32_t gone;
    };
    const Case cases[] = {
        {"no checkpoints", 0, 0},
        {"entries 0 to 2 checkpoints", 3, 3},
        {"all 32 checkpoints", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Frame frame;
        FrameHistory history(frame);
        for (uint32_t i = 0; i < HISTORY_LIMIT + 1; ++i) {
            // Each path differs in one character, from 'A' for the first push to 'a', 32 further
            // on, for the last, so the list of paths shows exactly which entry went.
            frame.open(u"p" + std::u16string(1, char16_t(u'A' + i)) + u".htm");
            if (i < c.checkpoints)
                history.set_checkpoint();
            bool pushed = false;
            ASSERT_TRUE(history.push_history(pushed));
            EXPECT_TRUE(pushed);
        }
        ASSERT_EQ(history.count(), HISTORY_LIMIT);
        // An index equal to the count means that the frame stands past the newest entry, at a
        // place not yet in the list.
        EXPECT_EQ(history.history_index(), HISTORY_LIMIT);
        std::vector<std::u16string> expected;
        for (uint32_t i = 0; i < HISTORY_LIMIT + 1; ++i)
            if (i != c.gone)
                expected.push_back(u"p" + std::u16string(1, char16_t(u'A' + i)) + u".htm");
        EXPECT_EQ(paths_of(history), expected);
        for (uint32_t i = 0; i < HISTORY_LIMIT; ++i) {
            // Turns an index after the drop into the push that made the entry. With 3 gone, entry
            // 2 is still push 2 and entry 3 is push 4. With 32 checkpoints and 0 gone, entry 31 is
            // push 32, the one push made without a checkpoint.
            const uint32_t was = i < c.gone ? i : i + 1;
            EXPECT_EQ(history.entry(i).checkpoint, was < c.checkpoints ? 1 : 0) << i;
        }
    }
}

TEST(FrameHistoryTest, BackAndForwardWalkThePlacesLeft)
{
    Frame frame;
    FrameHistory history(frame);
    open_through(history, frame, u"a.htm");
    frame.page = 4;
    open_through(history, frame, u"b.htm");
    frame.page = 2;
    open_through(history, frame, u"c.htm");
    frame.page = 3;
    // Three opens leave two entries: the first had no page to leave, and c.htm is only shown so
    // far.
    EXPECT_EQ(paths_of(history), (std::vector<std::u16string> {u"a.htm", u"b.htm"}));
    EXPECT_FALSE(history.can_forward());
    EXPECT_TRUE(history.can_back());

    // The first back records the place shown, then shows the one before.
    ASSERT_TRUE(history.back(true));
    EXPECT_EQ(frame.shown_path(), u"b.htm");
    EXPECT_EQ(frame.page, 2);
    // Recording c.htm made the count 3, and the index now names b.htm, the entry on show.
    EXPECT_EQ(history.history_index(), 1u);
    EXPECT_EQ(history.count(), 3u);
    ASSERT_TRUE(history.back(true));
    EXPECT_EQ(frame.shown_path(), u"a.htm");
    EXPECT_EQ(frame.page, 4);
    EXPECT_EQ(history.history_index(), 0u);
    EXPECT_FALSE(history.can_back());

    ASSERT_TRUE(history.forward());
    EXPECT_EQ(frame.shown_path(), u"b.htm");
    EXPECT_EQ(history.history_index(), 1u);
    ASSERT_TRUE(history.forward());
    EXPECT_EQ(frame.shown_path(), u"c.htm");
    EXPECT_EQ(frame.page, 3);
    // The newest place is the place shown again: nothing further ahead.
    EXPECT_EQ(history.history_index(), history.count());
    EXPECT_FALSE(history.can_forward());
    EXPECT_FALSE(history.forward());

    // Back records it once more, without a second copy.
    frame.page = 5;
    ASSERT_TRUE(history.back(true));
    EXPECT_EQ(frame.shown_path(), u"b.htm");
    EXPECT_EQ(paths_of(history), (std::vector<std::u16string> {u"a.htm", u"b.htm", u"c.htm"}));
    // The entry for c.htm held page 3 from the first back. Page 5 shows that it was written anew
    // when the frame left it again.
    EXPECT_EQ(history.entry(2).position[0], 5);

    // A push after going back gives up the places ahead.
    open_through(history, frame, u"d.htm");
    // The push was made at index 1, so b.htm is recorded there and c.htm, the entry ahead, is
    // dropped. The index then equals the count again.
    EXPECT_EQ(paths_of(history), (std::vector<std::u16string> {u"a.htm", u"b.htm"}));
    EXPECT_EQ(history.history_index(), 2u);
}

TEST(FrameHistoryTest, PushesFollowTheOpenMode)
{
    Frame frame;
    FrameHistory history(frame);
    // Starts as true so that the false expected below must have been written by push_history.
    bool pushed = true;
    // No document: nothing to record, but no failure.
    EXPECT_TRUE(history.push_history(pushed));
    EXPECT_FALSE(pushed);

    frame.open(u"a.htm");
    history.set_history_mode(HISTORY_ONE_PUSH);
    EXPECT_TRUE(history.push_history(pushed));
    EXPECT_TRUE(pushed);
    // The second push of the same open is refused with a false return, unlike the push without a
    // document, which succeeds and only leaves pushed false.
    EXPECT_FALSE(history.push_history(pushed));
    EXPECT_FALSE(pushed);
    EXPECT_EQ(history.count(), 1u);

    // Back to the normal mode first, so that the next refusal can come only from the failed save
    // and not from the one-push limit.
    history.set_history_mode(HISTORY_NORMAL);
    frame.save_fails = true;
    EXPECT_FALSE(history.push_history(pushed));
    EXPECT_FALSE(pushed);
    EXPECT_EQ(history.count(), 1u);
    EXPECT_EQ(history.history_index(), 1u);
    // A failed push stops back before it moves.
    EXPECT_FALSE(history.back(true));
    EXPECT_EQ(history.history_index(), 1u);
    EXPECT_EQ(frame.opens, 0);
}

TEST(FrameHistoryTest, BackAtTheStartLeavesTheHistory)
{
    struct Case {
        const char* label;
        int32_t content;
        int32_t code;
        // Passed to back: whether it may leave the history when there is no earlier entry.
        bool allow_leave;
        bool result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a book page: the library", FRAME_CONTENT_PAGE_VIEW, 0, true, true, {"library"}},
        {"the library page: the book", FRAME_CONTENT_PAGE_VIEW, OEB_LIBRARY, true, true,
            {"book link"}},
        {"the bookmarks page: the book", FRAME_CONTENT_PAGE_VIEW, OEB_BOOKMARKS, true, true,
            {"book link"}},
        {"a list page: the library", FRAME_CONTENT_LIST, 0, true, true, {"library"}},
        {"an image page: the library", FRAME_CONTENT_IMAGE, 0, true, true, {"library"}},
        {"an audio page: nothing", FRAME_CONTENT_AUDIO, 0, true, true, {}},
        {"not allowed to leave", FRAME_CONTENT_PAGE_VIEW, 0, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Frame frame;
        FrameHistory history(frame);
        frame.open(u"a.htm");
        frame.content = c.content;
        // Set after open, which replaces the link and would wipe the code. The code is what tells
        // the library and bookmarks pages from a book page here.
        frame.link.code = c.code;
        EXPECT_EQ(history.back(c.allow_leave), c.result);
        EXPECT_EQ(frame.calls, c.calls);
    }
    Frame empty;
    FrameHistory history(empty);
    // Without a document back fails even though leaving is allowed.
    EXPECT_FALSE(history.back(true));
}

TEST(FrameHistoryTest, FocusBlockOfTheMainFrame)
{
    Frame frame;
    frame.main_frame = true;
    FrameHistory history(frame);
    frame.open(u"a.htm", 6);
    HistoryEntry entry;
    ASSERT_TRUE(history.save_place(entry, false));
    // The block is the four letters, version 1, the count 3 and the three focus words, each number
    // as four bytes with the highest first. The content's own state follows, here the single byte
    // 6, which makes 4 + 4 + 4 + 12 + 1 = 25 bytes.
    const uint8_t expected[]
        = {'E', 'B', 'A', 'R', 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 7, 6};
    ASSERT_EQ(entry.state.length(), sizeof expected);
    for (uint32_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(*entry.state.bytes().at(i), expected[i]) << i;

    // Moved off page 6 so that the 6 expected below can only come from the entry.
    frame.page = 1;
    ASSERT_TRUE(history.restore_place(entry));
    EXPECT_EQ(frame.page, 6);
    EXPECT_EQ(frame.focus_restored, frame.focus);

    // Damaged blocks: another version, a count beyond the bytes there, and
    // a count whose byte size overflows 32 bits.
    struct Case {
        const char* label;
        uint32_t byte, value;
    };
    // Byte 7 is the low byte of the version, and bytes 8 and 11 are the highest and lowest of the
    // count. A count of 4 needs 16 bytes where 13 are left. A count of 0x40000001 times 4 is
    // 0x100000004, which wraps to 4 in 32 bits and would seem to fit.
    const Case damaged[] = {
        {"version 2", 7, 2},
        {"count 4", 11, 4},
        {"count 0x40000001", 8, 0x40},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.label);
        HistoryEntry bad = entry;
        *bad.state.bytes().at(c.byte) = uint8_t(c.value);
        // The overflowing count needs two bytes changed: 0x40 at the top and 1 in place of the 3
        // at the bottom.
        if (c.byte == 8)
            *bad.state.bytes().at(11) = 1;
        frame.focus_restored.clear();
        frame.page = 1;
        EXPECT_FALSE(history.restore_place(bad));
        // The failure must come before any part is applied, so neither the focus nor the page has
        // moved.
        EXPECT_TRUE(frame.focus_restored.empty());
        EXPECT_EQ(frame.page, 1);

        // Shown from the history, such an entry opens at the first page.
        frame.open(u"other.htm", 9);
        frame.calls.clear();
        EXPECT_TRUE(history.go_to_history_entry(bad, false));
        EXPECT_EQ(frame.shown_path(), u"a.htm");
        EXPECT_EQ(frame.page, 1);
        // Page 1 alone would prove little, since open_and_show already sets it. The recorded call
        // shows that the history fell back to the first page after the failed restore.
        EXPECT_EQ(frame.calls, (std::vector<std::string> {"first page", "repaint full"}));
    }

    // A state without the block is the content's alone.
    HistoryEntry plain;
    plain.place_link = file_link(u"a.htm");
    plain.position[0] = 3;
    // Twelve bytes are as long as the letters, version and count of a block, so only the missing
    // letters mark this state as plain. Its first byte, 3, matches the position word, as the frame
    // requires.
    for (uint8_t b : {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        plain.state.write_u8(b);
    frame.focus_restored.clear();
    ASSERT_TRUE(history.restore_place(plain));
    EXPECT_EQ(frame.page, 3);
    EXPECT_TRUE(frame.focus_restored.empty());
}

TEST(FrameHistoryTest, EntryOfThePlaceShownOnlyRestoresTheView)
{
    Frame frame;
    FrameHistory history(frame);
    frame.open(u"a.htm", 2);
    HistoryEntry entry;
    ASSERT_TRUE(history.save_place(entry, true));
    frame.page = 8;
    EXPECT_TRUE(history.go_to_history_entry(entry, true));
    EXPECT_EQ(frame.page, 2);
    // The entry names the document already shown, so the page goes from 8 to 2 without opening it
    // again.
    EXPECT_EQ(frame.opens, 0);
    EXPECT_EQ(frame.calls, (std::vector<std::string> {"repaint full"}));

    // With audio shown the same entry leads to position_changed in place of the repaint.
    frame.content = FRAME_CONTENT_AUDIO;
    frame.calls.clear();
    EXPECT_TRUE(history.go_to_history_entry(entry, false));
    EXPECT_EQ(frame.calls, (std::vector<std::string> {"position_changed"}));

    // Special pages close the document and call the controller's notices.
    struct Case {
        int32_t code;
        bool result;
        std::vector<std::string> calls;
    };
    const Case special[] = {
        {OEB_LIBRARY, true, {"library notice"}},
        {OEB_BOOKMARKS, true, {"bookmarks notice"}},
        {OEB_ABOUT, false, {}},
    };
    for (const Case& c : special) {
        HistoryEntry page;
        page.place_link.kind = LINK_SPECIAL_PAGE;
        page.place_link.code = c.code;
        // Opened anew for each case, so that the closed frame found below is the work of this one
        // call. The document is closed even for the code that ends in failure.
        frame.open(u"a.htm");
        frame.calls.clear();
        EXPECT_EQ(history.go_to_history_entry(page, false), c.result) << c.code;
        EXPECT_FALSE(frame.shown);
        EXPECT_EQ(frame.calls, c.calls);
    }
}

TEST(FrameHistoryTest, Checkpoints)
{
    Frame frame;
    FrameHistory history(frame);
    frame.open(u"a.htm");
    EXPECT_FALSE(history.go_to_checkpoint());
    EXPECT_EQ(frame.opens, 0);

    open_through(history, frame, u"b.htm");
    // Marks the place shown before it has an entry. The mark passes to the entry made when b.htm
    // is left.
    history.set_checkpoint();
    frame.page = 7;
    open_through(history, frame, u"c.htm");
    // The push of b.htm used up the mark, so the entry of c.htm will be an ordinary one.
    EXPECT_FALSE(history.checkpoint_next());
    open_through(history, frame, u"d.htm");
    ASSERT_EQ(history.count(), 3u);
    EXPECT_EQ(history.entry(1).checkpoint, 1);

    EXPECT_TRUE(history.go_to_checkpoint());
    EXPECT_EQ(frame.shown_path(), u"b.htm");
    // The page was 1 when the checkpoint was set and 7 when b.htm was left. The entry holds the
    // place as it was on leaving.
    EXPECT_EQ(frame.page, 7);
    // The index is 3 after the jump and not 1, the checkpoint's own entry.
    EXPECT_EQ(history.history_index(), 3u);

    history.clear_history();
    EXPECT_EQ(history.count(), 0u);
    EXPECT_EQ(history.history_index(), 0u);
    EXPECT_FALSE(history.go_to_checkpoint());
}

TEST(FrameHistoryTest, BackToThePreviousDocumentSkipsItsOwnPlaces)
{
    Frame frame;
    FrameHistory history(frame);
    open_through(history, frame, u"a.htm");
    frame.page = 2;
    open_through(history, frame, u"b.htm");
    // Places inside b.htm, told apart by their fragments.
    for (const char16_t* fragment : {u"#one", u"#two"}) {
        // The same steps as open_through, but only the fragment changes afterwards. Each round
        // records the place before its change, so the list becomes a.htm, b.htm without a fragment
        // and b.htm at #one, while #two is shown.
        history.set_history_mode(HISTORY_ONE_PUSH);
        bool pushed = false;
        ASSERT_TRUE(history.push_history(pushed));
        history.set_history_mode(HISTORY_NORMAL);
        frame.link.fragment = SharedWString(fragment);
    }
    ASSERT_EQ(history.count(), 3u);

    // Entries of b.htm with other fragments count as other places: only
    // the entry of the place shown is passed.
    ASSERT_TRUE(history.back_to_previous_document());
    EXPECT_EQ(frame.shown_path(), u"b.htm");
    EXPECT_EQ(utf16_of(frame.link.fragment), u"#one");

    // A document that no longer opens is passed on the way back.
    Frame other;
    FrameHistory second(other);
    open_through(second, other, u"a.htm");
    other.page = 3;
    open_through(second, other, u"gone.htm");
    open_through(second, other, u"c.htm");
    // Set only now, after the document was shown and recorded, so that its entry is in the list
    // but can no longer be opened.
    other.missing = {u"gone.htm"};
    ASSERT_TRUE(second.back_to_previous_document());
    EXPECT_EQ(other.shown_path(), u"a.htm");
    EXPECT_EQ(other.page, 3);
    // Passing the lost entry took the index from 2 down to 0, the entry of a.htm.
    EXPECT_EQ(second.history_index(), 0u);

    // With nothing further back, the library.
    other.calls.clear();
    EXPECT_TRUE(second.back_to_previous_document());
    EXPECT_EQ(other.calls, (std::vector<std::string> {"library"}));

    // A content other than the page view goes back to the page view.
    Frame audio;
    FrameHistory third(audio);
    audio.open(u"a.htm");
    audio.content = FRAME_CONTENT_AUDIO;
    EXPECT_TRUE(third.back_to_previous_document());
    // The history is empty here as well, yet the library is not called: leaving the audio content
    // comes first.
    EXPECT_EQ(audio.calls, (std::vector<std::string> {"page view", "repaint full"}));
}

} // namespace history_test
} // namespace quil
