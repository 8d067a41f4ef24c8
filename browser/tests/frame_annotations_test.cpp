// Bookmarks, notes, highlights and links made through the top frame of a
// window over real books and their annotation files: what a new mark
// replaces over the same range, the walk from bookmark to bookmark round
// the ends of the book, the link made in two steps (also into another
// book), the notes collected over a range, the notices the embedding view
// gets, and what every operation answers when the book keeps no
// annotation file.
#include "bookfile/annotation_store.h"
#include "browser/browser_frame.h"
#include "browser/page_frame.h"
#include "browser/tests/frame_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

// Each test drives a BrowserFrame over a small headless window and checks the outcome from two
// sides: the records in the open book's annotation store, and the calls that reach the recording
// host, controller and content maker. The fixture wires those helpers to the frame and starts it,
// and a test then opens a book before it touches the store, since the store belongs to the open
// document. Painting matters as well: the helpers paint after each move so that the page is laid
// out before words are selected or pages compared. The store's own calls answer false on success
// while the frame's answer true, so the assertions on the two read in opposite senses.
struct Notice {
    int32_t annotation;
    bool added;
};

class RecordingHost : public FrameHost {
public:
    std::vector<Notice> notices;
    void annotation_changed(BrowserFrame&, uint32_t data, int32_t annotation, bool added) override
    {
        // The 7 is the data value SetUp passes to set_host; the frame has to hand it back with
        // each notice.
        EXPECT_EQ(data, 7u);
        notices.push_back({annotation, added});
    }
};

// Adds to the recording controller what the annotation tests look at: the annotations shown, how
// often audio was started, and a switch for whether books keep annotations at all.
class NoteController : public test::RecordingController {
public:
    std::vector<uint32_t> shown;
    int audio_starts = 0;
    // Answered through annotations_enabled(). With it false a book opens with a null
    // annotation_store(), so it has to be changed before the book is opened.
    bool keep_annotations = true;
    bool annotations_enabled() override { return keep_annotations; }
    void show_annotation(PageFrame&, uint32_t annotation) override { shown.push_back(annotation); }
    void start_audio() override { ++audio_starts; }
};

// The audio page: a place of its own and a title.
class AudioPlaceContent : public FrameContent {
public:
    explicit AudioPlaceContent(int32_t at)
        : place(at)
    {
    }
    int32_t kind() override { return FRAME_CONTENT_AUDIO; }
    bool save_state(int32_t position[2], ByteStream& state) override
    {
        // The second number carries the place. It comes back as the start of the bookmark's
        // record, which is how the audio test can expect 4321 there.
        position[0] = 1;
        position[1] = place;
        // A small state of four bytes, so that there is something to store with the mark;
        // restore_state() does not read it back and relies on the position alone.
        const uint8_t bytes[4] = {0, 0, 0, 9};
        state.write(bytes, 4);
        return true;
    }
    bool restore_state(const int32_t position[2], ByteStream&) override
    {
        // Overwrites the place given to the constructor, so a page reopened from a bookmark can be
        // told from one that was merely made.
        place = position[1];
        return true;
    }
    bool title(SharedWString& out) override
    {
        out = SharedWString(u"Track one");
        return true;
    }
    Widget* widget() override { return &view; }

    // Held by value, so the pointer widget() returns is good for as long as this content lives.
    ContainerWidget view;
    int32_t place;
};

// Makes an AudioPlaceContent for the marker name "audio" and nothing for other names or for
// images. The place of a new page is taken from next_place at the moment it is made, so a test
// sets that before it opens the link.
class AudioPageMaker : public FrameContentMaker {
public:
    int32_t next_place = 0;
    // Not owned: the caller of make_marker_content() gets the content, and this pointer is good
    // only while that content lives.
    AudioPlaceContent* last = nullptr;
    std::unique_ptr<FrameContent> make_marker_content(
        PageFrame&, const SharedWString& name, bool& failed) override
    {
        // Cleared before the name is looked at, so a null result for another name means "not one
        // of mine" and not an error.
        failed = false;
        if (narrow(name) != "audio")
            return nullptr;
        auto made = std::make_unique<AudioPlaceContent>(next_place);
        // Taken before the return, which moves the content out of this pointer.
        last = made.get();
        return made;
    }
    std::unique_ptr<FrameContent> make_image_content(PageFrame&, uint32_t, uint32_t&) override
    {
        return nullptr;
    }
};

// Members are destroyed in reverse order, so the browser goes first, while the manager,
// controller, surface, host and maker it was given pointers to still exist. The folder goes last
// and removes the book files after everything that may have them open. Keep this order when adding
// members.
class FrameAnnotationsTest : public ::testing::Test {
protected:
    // A small area keeps the pages short, so that the default 60 paragraphs give the eight or more
    // pages the bookmark walk asks for.
    static constexpr int32_t WIDTH = 240, HEIGHT = 160;

    test::BookFolder folder;
    DocumentManager manager;
    NoteController controller;
    ControllerMessages messages {controller};
    DrawingSurfaceWindow surface {nullptr, true};
    RecordingHost host;
    AudioPageMaker maker;
    std::unique_ptr<BrowserFrame> browser;

    // Everything the frame depends on is handed over before start(), and the layout follows it.
    // The page numbers in the tests depend on this area.
    void SetUp() override
    {
        ASSERT_TRUE(surface.create(nullptr, 0, 0, WIDTH, HEIGHT, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        // Handles the messages that showing the window has queued before a frame is built on it.
        platform::pump_messages();
        browser = std::make_unique<BrowserFrame>();
        manager.attach_session(&messages, String(), nullptr, nullptr, nullptr);
        browser->set_document_manager(&manager);
        browser->set_drawing_context(&surface.root_widget());
        browser->set_reader_controller(&controller);
        browser->set_host(&host, 7);
        browser->set_content_maker(&maker);
        // The controller answers frame() from this pointer, which is null until now.
        controller.main_frame = browser.get();
        ASSERT_TRUE(browser->start(true));
        // Takes the space the layout leaves over; the tests have no use for it.
        Rect rest;
        browser->frame_set().layout({0, 0, WIDTH, HEIGHT}, rest);
    }
    // Runs even when an assertion in SetUp() has failed, so the browser may not have been made
    // yet. Closing here happens while the members it points to are still alive.
    void TearDown() override
    {
        if (browser)
            browser->close();
    }

    PageFrame& frame() { return *browser; }
    // Dereferences the frame's pointer, so it may be called only while a book with an annotation
    // file is open. The store is looked up on each call because opening another book changes it;
    // do not keep the reference across an open.
    BookAnnotationFile& store() { return *frame().annotation_store(); }
    std::string book(const std::string& name = "novel.prc", int paragraphs = 60)
    {
        return folder.write_book(name, test::long_text(paragraphs));
    }
    // A failed ASSERT leaves this helper but not the test that called it. The null check here is
    // what store() relies on afterwards.
    void open(const std::string& path)
    {
        ASSERT_TRUE(frame().open_link(wide(path), true));
        ASSERT_NE(frame().annotation_store(), nullptr);
        frame().paint(nullptr);
    }
    void go_to_page(int32_t n)
    {
        // The page is compared after the paint, so the check is on the page as it stands once laid
        // out and drawn.
        ASSERT_TRUE(frame().go_to_page(n));
        frame().paint(nullptr);
        ASSERT_EQ(frame().current_page(), n);
    }
    // Selects the first words of the page shown; its range.
    TextRange select_first_words(int words)
    {
        PageSelector& selector = frame().page_view().selector();
        // The selector works on the laid-out page, so the page is painted before the word cursor
        // moves.
        frame().paint(nullptr);
        selector.clear_selection();
        // This first step lands on the first word, so the loop below starts at 1: for three words
        // it steps twice more, and the end is then anchored on the third.
        EXPECT_TRUE(selector.word_cursor_command(WORD_NEXT));
        selector.anchor_from_word_cursor(ANCHOR_START, false);
        for (int i = 1; i < words; ++i)
            EXPECT_TRUE(selector.word_cursor_command(WORD_NEXT));
        selector.anchor_from_word_cursor(ANCHOR_END, false);
        TextRange range;
        selector.selection_offsets(range);
        // An empty range would mean "the place shown" to the frame's annotation calls, so a
        // selection that came out empty must not pass unnoticed.
        EXPECT_LT(range.start, range.end);
        return range;
    }
    // Collects the kinds of the records the store finds over the range. The cursor is set by the
    // find and moved by each next, until ANNOTATION_NO_RECORD ends the walk. The order is the
    // store's, so callers sort the result or look only at its size.
    std::vector<AnnotationKind> kinds_over(const TextRange& range)
    {
        std::vector<AnnotationKind> kinds;
        BookmarkCursor cursor;
        for (uint32_t id = store().find_bookmark_at(range.start, range.end, cursor);
             id != ANNOTATION_NO_RECORD; id = store().next_bookmark(cursor))
            kinds.push_back(store().bookmark_kind(id));
        return kinds;
    }
    // The text comes as a pointer and a count of UTF-16 units. A null pointer gives an empty
    // string, so a record without a note and one with an empty note look the same here.
    std::u16string note_of(uint32_t id)
    {
        uint32_t count = 0;
        const char16_t* units = store().bookmark_note(id, count);
        return units ? std::u16string(units, count) : std::u16string();
    }
    std::u16string title_of(uint32_t id)
    {
        uint32_t count = 0;
        const char16_t* units = store().bookmark_label(id, count);
        return units ? std::u16string(units, count) : std::u16string();
    }
};

// ---- making annotations ----

TEST_F(FrameAnnotationsTest, ANewMarkOfTheGroupReplacesTheGroupOverItsRange)
{
    struct Case {
        const char* label;
        AnnotationKind old_kind;
        AnnotationKind new_kind;
        bool old_kept;
    };
    const Case cases[] = {
        {"a highlight replaces a note", ANNOTATION_NOTE, ANNOTATION_HIGHLIGHT, false},
        {"a highlight replaces a highlight", ANNOTATION_HIGHLIGHT, ANNOTATION_HIGHLIGHT, false},
        {"a highlight replaces a correction", ANNOTATION_CORRECTION, ANNOTATION_HIGHLIGHT, false},
        {"a note replaces a link", ANNOTATION_LINK, ANNOTATION_NOTE, false},
        {"a highlight keeps a bookmark", ANNOTATION_BOOKMARK, ANNOTATION_HIGHLIGHT, true},
        {"a highlight keeps a drawing", ANNOTATION_DRAWING, ANNOTATION_HIGHLIGHT, true},
        {"a bookmark keeps a highlight", ANNOTATION_HIGHLIGHT, ANNOTATION_BOOKMARK, true},
        {"a bookmark replaces a bookmark", ANNOTATION_BOOKMARK, ANNOTATION_BOOKMARK, false},
    };
    open(book());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TextRange range(40, 60);
        // Drops what the case before left at the same range, which would otherwise be counted in
        // this one.
        store().clear_bookmarks();
        // The old mark is put straight into the store and the notices are cleared after it, so the
        // host's list holds just what annotate_selection() causes.
        const uint32_t old = store().add_bookmark(range.start, range.end, 0, 0, 0, c.old_kind);
        ASSERT_NE(old, ANNOTATION_NO_RECORD);
        host.notices.clear();
        Rect area;
        ASSERT_TRUE(frame().annotate_selection(area, range, c.new_kind, 0, wide("mark"),
            wide("a note"), ANNOTATION_NO_RECORD, SharedWString()));
        const uint32_t made = frame().find_annotation(range, c.new_kind);
        ASSERT_NE(made, ANNOTATION_NO_RECORD);
        // Needed where both kinds are the same: the lookup by kind could otherwise be satisfied by
        // the old mark.
        EXPECT_NE(made, old);
        std::vector<AnnotationKind> expected {c.new_kind};
        if (c.old_kept)
            expected.insert(expected.begin() + (c.old_kind < c.new_kind ? 0 : 1), c.old_kind);
        std::vector<AnnotationKind> kinds = kinds_over(range);
        // Both lists are sorted, so the order in which the store walks its records does not
        // matter. In the case of a highlight over a highlight one entry is expected, and a
        // surviving old one would make two.
        std::sort(kinds.begin(), kinds.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kinds, expected);
        // The view hears of the new one, then of the one it replaced.
        ASSERT_EQ(host.notices.size(), c.old_kept ? 1u : 2u);
        // Record ids are unsigned in the store but signed in the notice, hence the casts.
        EXPECT_EQ(host.notices[0].annotation, int32_t(made));
        EXPECT_TRUE(host.notices[0].added);
        if (!c.old_kept) {
            EXPECT_EQ(host.notices[1].annotation, int32_t(old));
            EXPECT_FALSE(host.notices[1].added);
        }
    }
}

TEST_F(FrameAnnotationsTest, AHighlightOfTheSelectionIsOnThePageAtOnce)
{
    open(book());
    // Whether the page shown stands laid out (with the marks it had then).
    auto page_built = [&] {
        // Filled in by current_record() and then used as the key for finding the page. If either
        // call fails the answer is false and the page pointer is not followed.
        uint32_t start = 0;
        LaidOutPage* page = nullptr;
        return frame().formatter()->current_record(start)
            && frame().formatter()->find_laid_out_page(start, page, 0) && page && page->built;
    };
    const TextRange range = select_first_words(3);
    ASSERT_TRUE(page_built());
    uint32_t start = 0, end = 0;
    SharedWString text;
    Rect selected;
    // The rectangle has to be read before annotating, because the selection it belongs to is
    // cleared by that call.
    ASSERT_TRUE(frame().get_selection(start, end, text, selected));
    Rect area;
    ASSERT_TRUE(frame().annotate_selection(area, range, ANNOTATION_HIGHLIGHT, 0, SharedWString(),
        SharedWString(), ANNOTATION_NO_RECORD, SharedWString()));
    // The selection's rectangle is repainted, the selection gone, and the
    // page is laid out again, with the mark, when it is drawn.
    EXPECT_EQ(area, selected);
    EXPECT_TRUE(frame().page_view().selector().selection_is_empty());
    EXPECT_FALSE(page_built());
    frame().paint(nullptr);
    EXPECT_TRUE(page_built());
}

TEST_F(FrameAnnotationsTest, AnAnnotationKeepsItsPlaceAndTextsAndLeadsBackThere)
{
    open(book());
    go_to_page(3);
    const int64_t third = frame().current_position();
    // Serves as the record the new note is tied to; its id is expected back as the note's tag
    // value.
    uint32_t linked = store().add_bookmark(5, 5, 0, 0, 0, ANNOTATION_LINK_TARGET);
    uint32_t id = ANNOTATION_NO_RECORD;
    ASSERT_TRUE(frame().add_annotation(TextRange(), wide("title"), wide("note"), 9, ANNOTATION_NOTE,
        linked, wide("/books/other.prc"), &id));
    uint32_t start = 0, end = 0, primary = 0, secondary = 0, extra = 0;
    // False means the record was read.
    ASSERT_FALSE(store().read_bookmark(id, start, end, primary, secondary, extra));
    // An empty range is the place shown.
    EXPECT_EQ(start, uint32_t(third));
    EXPECT_EQ(end, uint32_t(third));
    EXPECT_EQ(primary, 3u);
    EXPECT_EQ(secondary, uint32_t(third));
    EXPECT_EQ(extra, 9u);
    EXPECT_EQ(title_of(id), u"title");
    EXPECT_EQ(note_of(id), u"note");
    EXPECT_EQ(store().bookmark_tag_value(id), linked);
    String target;
    ASSERT_FALSE(store().bookmark_text(id, target));
    uint32_t state_length = 0;
    EXPECT_NE(store().bookmark_path(id, state_length), nullptr);
    EXPECT_EQ(state_length % 4, 0u);

    // Saving the place for a mark leaves a checkpoint to the next push.
    frame().set_checkpoint();
    ASSERT_TRUE(frame().add_bookmark(wide("kept")));
    EXPECT_TRUE(frame().history().checkpoint_next());

    go_to_page(1);
    // Counted after the move to page 1, so that the difference below comes from the jump alone.
    const uint32_t entries = frame().history().count();
    // With a null link the id is looked up in the file of the book already open.
    ASSERT_TRUE(frame().go_to_annotation(nullptr, id, true));
    EXPECT_EQ(frame().current_page(), 3);
    EXPECT_EQ(frame().current_position(), third);
    EXPECT_EQ(frame().history().count(), entries + 1); // the place left
}

// Goes through the three sources of a title in turn: the text given, then, with no title given,
// the words at the current position, and last the selected text when there is a selection.
TEST_F(FrameAnnotationsTest, ABookmarkIsTitledByTheSelectionOrTheWordsOfThePage)
{
    open(book());
    go_to_page(2);
    ASSERT_TRUE(frame().add_bookmark(wide("my place")));
    // A bookmark made without a selection starts and ends at the current position, so an empty
    // range there is enough to find it.
    const TextRange here(
        uint32_t(frame().current_position()), uint32_t(frame().current_position()));
    uint32_t first = frame().find_annotation(here, ANNOTATION_BOOKMARK);
    ASSERT_NE(first, ANNOTATION_NO_RECORD);
    EXPECT_EQ(title_of(first), u"my place");

    go_to_page(4);
    SharedWString words;
    // Read before the bookmark is made, as the title the frame should choose by itself.
    ASSERT_TRUE(frame().text_at_position(words));
    ASSERT_TRUE(frame().add_bookmark(SharedWString()));
    const TextRange fourth(
        uint32_t(frame().current_position()), uint32_t(frame().current_position()));
    uint32_t second = frame().find_annotation(fourth, ANNOTATION_BOOKMARK);
    ASSERT_NE(second, ANNOTATION_NO_RECORD);
    EXPECT_EQ(title_of(second), std::u16string(words.chars(), words.length()));

    (void)select_first_words(2);
    SharedWString text;
    uint32_t s = 0, e = 0;
    Rect area;
    ASSERT_TRUE(frame().get_selection(s, e, text, area));
    ASSERT_TRUE(frame().add_bookmark(SharedWString()));
    // Both bookmarks of the page are at its start.
    EXPECT_EQ(kinds_over(TextRange(fourth.start, fourth.start + 1)).size(), 2u);
    uint32_t third = ANNOTATION_NO_RECORD;
    BookmarkCursor cursor;
    // find_annotation() gives one id for a kind, and two bookmarks now start here, so the walk
    // picks the one that is not the second. The end is one past the start to make the range
    // non-empty.
    for (uint32_t id = store().find_bookmark_at(fourth.start, fourth.start + 1, cursor);
         id != ANNOTATION_NO_RECORD; id = store().next_bookmark(cursor))
        if (id != second)
            third = id;
    ASSERT_NE(third, ANNOTATION_NO_RECORD);
    EXPECT_EQ(title_of(third), std::u16string(text.chars(), text.length()));
}

// Two notes lie within 100 to 200, beside a highlight in the same range and a note at 300. The two
// traps have notes of their own, so text from either would show in the result.
TEST_F(FrameAnnotationsTest, NotesOverARangeAreCollectedWithTheFirstTitle)
{
    open(book());
    const TextRange range(100, 200);
    store().clear_bookmarks();
    const uint32_t a = store().add_bookmark(100, 120, 0, 0, 0, ANNOTATION_NOTE);
    ASSERT_FALSE(store().set_bookmark_note(a, u"first", 5));
    ASSERT_FALSE(store().set_bookmark_label(a, u"one", 3));
    const uint32_t b = store().add_bookmark(150, 170, 0, 0, 0, ANNOTATION_NOTE);
    ASSERT_FALSE(store().set_bookmark_note(b, u"second", 6));
    ASSERT_FALSE(store().set_bookmark_label(b, u"two", 3));
    // Neither of another kind nor outside the range.
    const uint32_t c = store().add_bookmark(110, 130, 0, 0, 0, ANNOTATION_HIGHLIGHT);
    ASSERT_FALSE(store().set_bookmark_note(c, u"other", 5));
    const uint32_t d = store().add_bookmark(300, 320, 0, 0, 0, ANNOTATION_NOTE);
    ASSERT_FALSE(store().set_bookmark_note(d, u"later", 5));

    SharedWString text, title;
    uint32_t id = 0;
    ASSERT_TRUE(frame().collect_notes(ANNOTATION_NOTE, range, text, id, title));
    // Each note is followed by its own line end, the last one included.
    EXPECT_EQ(narrow(text), "first\r\nsecond\r\n");
    EXPECT_EQ(narrow(title), "one");
    EXPECT_EQ(id, a);
    // The kinds are bits and are joined into one mask: the note and the highlight both show.
    EXPECT_EQ(frame().annotation_kinds_at(range), ANNOTATION_NOTE | ANNOTATION_HIGHLIGHT);
    EXPECT_EQ(frame().find_annotation(range, ANNOTATION_HIGHLIGHT), c);
    EXPECT_EQ(frame().find_annotation(range, ANNOTATION_LINK), ANNOTATION_NO_RECORD);

    // The variables still hold the results of the call before, so the next two checks show that a
    // search without a match resets them.
    EXPECT_FALSE(frame().collect_notes(ANNOTATION_LINK, range, text, id, title));
    EXPECT_TRUE(text.is_empty());
    EXPECT_EQ(id, ANNOTATION_NO_RECORD);

    host.notices.clear();
    ASSERT_TRUE(frame().delete_annotation(b));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].annotation, int32_t(b));
    EXPECT_FALSE(host.notices[0].added);
    // The id of a deleted record reads as no kind.
    EXPECT_EQ(store().bookmark_kind(b), ANNOTATION_NONE);
    // The first argument selects the kinds to remove and the last names a record to spare. Note b
    // is already gone, so a is the one note left in the range, and it stays only because it is
    // spared.
    frame().remove_marks(ANNOTATION_NOTE, range, a);
    EXPECT_EQ(store().bookmark_kind(a), ANNOTATION_NOTE); // the one kept
    EXPECT_EQ(store().bookmark_kind(c), ANNOTATION_HIGHLIGHT); // not of the mask
}

TEST_F(FrameAnnotationsTest, ABookmarkOnTheAudioPageReopensIt)
{
    open(book());
    maker.next_place = 4321;
    // The maker receives the name without the leading "$"; otherwise it would not recognise it and
    // no audio page would appear.
    ASSERT_TRUE(frame().open_link(wide("$audio"), false));
    ASSERT_EQ(frame().content_kind(), FRAME_CONTENT_AUDIO);
    // No title is given, so the content's own title is used.
    ASSERT_TRUE(frame().add_bookmark(SharedWString()));
    // Audio places are kept apart from the places of the text.
    BookmarkCursor cursor;
    const uint32_t id = store().first_bookmark_of_second_class(cursor);
    ASSERT_NE(id, ANNOTATION_NO_RECORD);
    EXPECT_EQ(store().bookmark_kind(id), ANNOTATION_BOOKMARK | ANNOTATION_AUDIO_PLACE);
    EXPECT_EQ(title_of(id), u"Track one");
    uint32_t start = 0, end = 0, primary = 0, secondary = 0, extra = 0;
    ASSERT_FALSE(store().read_bookmark(id, start, end, primary, secondary, extra));
    EXPECT_EQ(start, 4321u);

    // From here a new audio page begins at place 0, so the 4321 expected below can come only from
    // restore_state().
    maker.next_place = 0;
    // Goes back to the text, so that the bookmark has to have the audio page made again.
    ASSERT_TRUE(frame().open_link(wide("#"), false));
    ASSERT_EQ(frame().content_kind(), FRAME_CONTENT_PAGE_VIEW);
    ASSERT_TRUE(frame().go_to_annotation(nullptr, id, true));
    ASSERT_EQ(frame().content_kind(), FRAME_CONTENT_AUDIO);
    ASSERT_NE(maker.last, nullptr);
    EXPECT_EQ(maker.last->place, 4321);
    // The audio page was opened twice in this test, but audio was started once.
    EXPECT_EQ(controller.audio_starts, 1);
}

TEST_F(FrameAnnotationsTest, ADrawingIsOpenedInTheOverlay)
{
    open(book());
    AnnotationOverlay* overlay = frame().annotation_overlay();
    ASSERT_NE(overlay, nullptr);
    // The overlay makes its drawings through the frame.
    host.notices.clear();
    // The overlay's item id is also the record's id in the store, so it can be passed to store()
    // and compared with open_id().
    const uint32_t id = overlay->new_item(false);
    ASSERT_NE(id, NO_OVERLAY_ITEM);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_TRUE(host.notices[0].added);
    EXPECT_EQ(store().bookmark_kind(id), ANNOTATION_DRAWING);
    EXPECT_FALSE(title_of(id).empty());
    (void)overlay->close_item();

    // There is one drawing in the store: -1 opens it, and asking from 0 finds no further one.
    ASSERT_TRUE(frame().open_overlay_item(-1));
    EXPECT_EQ(overlay->open_id(), id);
    EXPECT_FALSE(frame().open_overlay_item(0)); // nothing after the first
    (void)overlay->close_item();

    // The drawing was made on page 1. Moving away first shows that the jump both turns back to its
    // page and opens it in the overlay.
    go_to_page(3);
    ASSERT_TRUE(frame().go_to_annotation(nullptr, id, true));
    EXPECT_EQ(frame().current_page(), 1);
    EXPECT_EQ(overlay->open_id(), id);
}

TEST_F(FrameAnnotationsTest, AnAnnotationOfABookWithoutItsFileLeadsNowhere)
{
    open(book());
    go_to_page(2);
    // Written but never opened, so nothing in this test has made an annotation file for it.
    const std::string other = folder.write_book("loose.prc", test::long_text(10));
    SharedWString link;
    OebLink parsed;
    ASSERT_TRUE(parsed.parse_encoded(path_from_utf8(other)));
    ASSERT_TRUE(parsed.compose(link, true));
    // A failed jump must leave the history as it was, as well as the page.
    const uint32_t entries = frame().history().count();
    EXPECT_FALSE(frame().go_to_annotation(&link, 1, true));
    EXPECT_FALSE(frame().go_to_annotation(nullptr, 999999, true)); // no such record
    EXPECT_EQ(frame().current_page(), 2);
    EXPECT_EQ(frame().history().count(), entries);
}

// ---- moving between bookmarks ----

TEST_F(FrameAnnotationsTest, BookmarksFollowEachOtherRoundTheEndsOfTheBook)
{
    open(book());
    // Pages 3 and 6 must exist, with others after them, for the steps below to pass from the last
    // bookmark round to the first.
    ASSERT_GE(frame().page_count(), 8);
    go_to_page(3);
    ASSERT_TRUE(frame().add_bookmark(wide("three")));
    go_to_page(6);
    ASSERT_TRUE(frame().add_bookmark(wide("six")));
    go_to_page(1);

    struct Step {
        const char* label;
        bool forward;
        int32_t page;
    };
    // Starting on page 1, the walk goes 3, 6, round to 3, then backwards round to 6 and on to 3.
    const Step steps[] = {
        {"the first after the page", true, 3},
        {"the next one", true, 6},
        {"after the last: the first", true, 3},
        {"before the first: the last", false, 6},
        {"the one before", false, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        ASSERT_TRUE(step.forward ? frame().next_bookmark() : frame().previous_bookmark());
        frame().paint(nullptr);
        EXPECT_EQ(frame().current_page(), step.page);
    }
    // Back through the history to where the walk began.
    for (size_t i = 0; i < std::size(steps); ++i)
        ASSERT_TRUE(frame().back());
    // Five steps are undone by five calls of back(), so each step of the walk must have left one
    // entry in the history.
    EXPECT_EQ(frame().current_page(), 1);
}

// ---- the two-step link ----

TEST_F(FrameAnnotationsTest, ALinkIsMadeInTwoStepsAndFollowed)
{
    open(book());
    const TextRange source = select_first_words(3);
    frame().begin_link_from_selection();
    EXPECT_EQ(frame().link_source_pending(), LINK_SOURCE_MARKED);
    EXPECT_EQ(frame().link_source_range().start, source.start);
    EXPECT_EQ(frame().link_source_range().end, source.end);

    // Without a target nothing is made.
    frame().finish_link(true);
    // Runs from 0 to the largest offset and so covers the whole book.
    EXPECT_TRUE(kinds_over(TextRange(0, 0xFFFFFFFFu)).empty());
    EXPECT_EQ(frame().link_source_pending(), LINK_SOURCE_MARKED);

    go_to_page(4);
    const int64_t target_place = frame().current_position();
    frame().mark_link_target();
    EXPECT_EQ(frame().link_target_flag(), 1);
    EXPECT_EQ(narrow(frame().link_target_title()), "A Fixture Book");

    host.notices.clear();
    frame().finish_link(true);
    frame().paint(nullptr);
    // Back at the source, the link stored over it.
    EXPECT_EQ(frame().current_page(), 1);
    EXPECT_EQ(frame().link_source_pending(), 0);
    EXPECT_EQ(frame().link_target_flag(), 0);
    const uint32_t link = frame().find_annotation(source, ANNOTATION_LINK);
    ASSERT_NE(link, ANNOTATION_NO_RECORD);
    // Two records are made, the link and its target, but the host hears only of the link.
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].annotation, int32_t(link));
    // The note is the target's title with its page number in brackets, here page 4.
    EXPECT_EQ(note_of(link), u"A Fixture Book (4)");
    EXPECT_FALSE(title_of(link).empty());
    String no_target;
    // True here means that no text was found: a link within one book stores no path.
    EXPECT_TRUE(store().bookmark_text(link, no_target)); // the same book
    // The link holds the id of the target's record as its tag value, and following it leads
    // through that record to the place.
    const uint32_t target = store().bookmark_tag_value(link);
    EXPECT_EQ(store().bookmark_kind(target), ANNOTATION_LINK_TARGET);

    ASSERT_TRUE(frame().open_annotation(link, 0));
    frame().paint(nullptr);
    EXPECT_EQ(frame().current_page(), 4);
    EXPECT_EQ(frame().current_position(), target_place);
}

TEST_F(FrameAnnotationsTest, ALinkLeadsIntoAnotherBook)
{
    const std::string first = book("first.prc");
    const std::string second = book("second.prc");
    open(first);
    const TextRange source = select_first_words(2);
    // The marked source has to survive the opening of the second book, as the target is marked
    // there.
    frame().begin_link_from_selection();
    open(second);
    go_to_page(5);
    const int64_t target_place = frame().current_position();
    frame().mark_link_target();
    // The link goes into the source book's file while the other is shown.
    frame().finish_link(true);
    frame().paint(nullptr);
    ASSERT_NE(frame().document(), nullptr);
    String shown;
    frame().link().to_string(shown);
    EXPECT_EQ(path_to_utf8(shown), first);
    const uint32_t link = frame().find_annotation(source, ANNOTATION_LINK);
    ASSERT_NE(link, ANNOTATION_NO_RECORD);
    String target;
    // This time the text is there, since the target lies in another book.
    ASSERT_FALSE(store().bookmark_text(link, target));
    OebLink target_link;
    SharedWString target_text;
    ASSERT_TRUE(target_text.assign_string(target));
    // What is stored is a link form and not a bare path, so it is parsed and turned back into a
    // path before the comparison.
    ASSERT_TRUE(target_link.parse_link_form(target_text));
    target_link.to_string(target);
    EXPECT_EQ(path_to_utf8(target), second);

    ASSERT_TRUE(frame().open_annotation(link, 0));
    frame().paint(nullptr);
    frame().link().to_string(shown);
    EXPECT_EQ(path_to_utf8(shown), second);
    EXPECT_EQ(frame().current_position(), target_place);
}

TEST_F(FrameAnnotationsTest, ALinkGoesIntoTheSourceBooksFileWhereverItIsOpen)
{
    const std::string first = book("first.prc");
    const std::string second = book("second.prc");
    // Another window keeps the source book, and so its file, open.
    NoteController other_controller;
    // Declared after its controller, so it is destroyed first and never outlives the controller it
    // points to.
    PageFrame other;
    other.set_document_manager(&manager);
    other.set_drawing_context(&surface.root_widget());
    other.set_reader_controller(&other_controller);
    other_controller.main_frame = &other;
    ASSERT_TRUE(other.open_link(wide(first), true));
    ASSERT_NE(other.annotation_store(), nullptr);

    open(first);
    ASSERT_EQ(frame().annotation_store(), other.annotation_store()); // one store per book
    const TextRange source = select_first_words(2);
    frame().begin_link_from_selection();
    open(second);
    go_to_page(3);
    frame().mark_link_target();
    // With false the window stays where the target is. The target mark is used up, but the source
    // stays marked.
    frame().finish_link(false);
    EXPECT_EQ(frame().link_target_flag(), 0);
    EXPECT_EQ(frame().link_source_pending(), LINK_SOURCE_MARKED); // not gone back
    EXPECT_EQ(frame().current_page(), 3);
    // The link is in the store the other window holds, and so stays when
    // that window writes the file.
    EXPECT_NE(other.find_annotation(source, ANNOTATION_LINK), ANNOTATION_NO_RECORD);
    // The first window is showing the second book, so after this neither window holds the source
    // book. Opening it again then shows that the link reached the file.
    other.close_document();
    open(first);
    EXPECT_NE(frame().find_annotation(source, ANNOTATION_LINK), ANNOTATION_NO_RECORD);
}

// ---- without an annotation file ----

TEST_F(FrameAnnotationsTest, WithoutAnAnnotationFileNothingIsMade)
{
    controller.keep_annotations = false;
    ASSERT_TRUE(frame().open_link(wide(book()), true));
    // From here store() must not be used, as it would follow this null pointer.
    ASSERT_EQ(frame().annotation_store(), nullptr);
    const TextRange range(0, 50);
    SharedWString text, title;
    // Starts as 0, so finding ANNOTATION_NO_RECORD afterwards proves that the failed call wrote to
    // it.
    uint32_t id = 0;
    Rect area;
    EXPECT_FALSE(frame().add_annotation(range, wide("t"), wide("n"), 0, ANNOTATION_NOTE,
        ANNOTATION_NO_RECORD, SharedWString(), &id));
    EXPECT_EQ(id, ANNOTATION_NO_RECORD);
    EXPECT_FALSE(frame().add_bookmark(wide("t")));
    EXPECT_FALSE(frame().annotate_selection(area, range, ANNOTATION_HIGHLIGHT, 0, SharedWString(),
        SharedWString(), ANNOTATION_NO_RECORD, SharedWString()));
    EXPECT_EQ(
        frame().add_note_annotation(range, ANNOTATION_DRAWING, 0, wide("d")), ANNOTATION_NO_RECORD);
    EXPECT_FALSE(frame().delete_annotation(1));
    EXPECT_EQ(frame().find_annotation(range, ANNOTATION_NOTE), ANNOTATION_NO_RECORD);
    EXPECT_EQ(frame().annotation_kinds_at(range), ANNOTATION_NONE);
    EXPECT_FALSE(frame().collect_notes(ANNOTATION_NOTE, range, text, id, title));
    EXPECT_FALSE(frame().next_bookmark());
    EXPECT_FALSE(frame().previous_bookmark());
    EXPECT_FALSE(frame().go_to_annotation(nullptr, 1, true));
    EXPECT_FALSE(frame().open_annotation(1, 0));
    EXPECT_FALSE(frame().open_overlay_item(-1));
    // Neither call returns a result, so the two flags are what shows that nothing was marked.
    frame().begin_link_from_selection();
    frame().mark_link_target();
    EXPECT_EQ(frame().link_source_pending(), 0);
    EXPECT_EQ(frame().link_target_flag(), 0);
    EXPECT_TRUE(host.notices.empty());
    // The index is the book's, but this one has none.
    EXPECT_FALSE(frame().go_to_random_entry(SharedWString()));
    EXPECT_FALSE(frame().go_to_random_entry(wide("words")));
}

} // namespace
} // namespace quil
