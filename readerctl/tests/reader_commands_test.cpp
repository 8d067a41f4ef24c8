// The reader command set: where each of the numbers 0 to 116 goes (the
// frame's handler, the auto-scroller, the controller's own action or
// nowhere), that the frame's host hears of every one, the pen modes, the
// bookmark toggle, the selection commands with each pen mode, and the
// context menu with its identifiers (command + 50000).
#include "layout/annotation_marks.h"
#include "layout/link_action.h"
#include "layout/selection.h"
#include "platform/loop/messages.h"
#include "platform/ui/window_system.h"
#include "readerctl/reader_commands.h"
#include "readerctl/tests/controller_fixture.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::ControllerRig;
using test::wide;

// ---- routing ----

TEST(ReaderCommandRoutes, EveryNumberGoesWhereTheTableSaysAndTheHostHearsIt)
{
    ControllerRig rig;
    // The range goes past both ends of the table on purpose: numbers outside it must lead nowhere,
    // yet still reach the host.
    for (int32_t command = -2; command <= RC_LAST + 3; ++command) {
        const CommandRoute route = command_route(command);
        if (route == CommandRoute::controller)
            continue; // the controller's own actions have tests of their own
        // The three records are emptied for each command, so the comparisons below also catch a
        // command that reaches two places or arrives twice.
        rig.frame->handled.clear();
        rig.scroller.commands.clear();
        rig.host.commands.clear();
        // The answer is true even for commands that are routed nowhere, because it does not depend
        // on whether something was done.
        EXPECT_TRUE(rig.controller->execute(command, 0)) << command;
        const std::vector<int> just = {command};
        EXPECT_EQ(rig.frame->handled, route == CommandRoute::frame ? just : std::vector<int> {})
            << command;
        EXPECT_EQ(
            rig.scroller.commands, route == CommandRoute::scroller ? just : std::vector<int> {})
            << command;
        EXPECT_EQ(rig.host.commands, std::vector<int32_t> {command}) << command;
    }
}

// These expected routes are written out by hand, since the test above takes its expectation from
// command_route itself and would follow a wrong route without failing.
TEST(ReaderCommandRoutes, TheBlocksThatSkipTheTable)
{
    struct Case {
        int32_t first, last;
        CommandRoute route;
    };
    const Case cases[] = {
        {24, 37, CommandRoute::frame},
        {88, 97, CommandRoute::frame},
        {100, 102, CommandRoute::frame},
        {71, 79, CommandRoute::scroller},
        {65, 68, CommandRoute::nothing},
        {80, 80, CommandRoute::nothing},
        {13, 14, CommandRoute::frame},
        {106, 109, CommandRoute::frame},
    };
    for (const Case& c : cases)
        for (int32_t n = c.first; n <= c.last; ++n)
            EXPECT_EQ(command_route(n), c.route) << n;
    // The first number above the table and the first below it.
    EXPECT_EQ(command_route(117), CommandRoute::nothing);
    EXPECT_EQ(command_route(-1), CommandRoute::nothing);
}

// The result of execute is the host's answer. Without a host it is false although the frame has
// handled the command, so false must not be read as "not carried out".
TEST(ReaderCommandRoutes, WithoutAHostTheAnswerIsNo)
{
    ControllerRig rig;
    rig.frame->set_host(nullptr, 0);
    EXPECT_FALSE(rig.controller->execute(30, 0));
    EXPECT_EQ(rig.frame->handled, std::vector<int> {30});
}

// The modes do not simply count up with the commands: 56 gives mode 3 and 57 gives mode 2, the
// others are the command less 54. A pen command itself does not go to the frame's handler; the
// frame only gets the redraw, which is 84 for the lookup pen and 38 for the rest.
TEST(ReaderCommandRoutes, PenModesAndTheRedrawTheFrameIsAskedFor)
{
    struct Case {
        int32_t command, mode, redraw;
    };
    const Case cases[] = {{54, 0, 38}, {55, 1, 38}, {56, 3, 38}, {57, 2, 84}, {58, 4, 38},
        {59, 5, 38}, {60, 6, 38}, {61, 7, 38}, {62, 8, 38}};
    ControllerRig rig;
    for (const Case& c : cases) {
        rig.frame->handled.clear();
        (void)rig.controller->execute(c.command, 0);
        EXPECT_EQ(rig.controller->pen_mode(), c.mode) << c.command;
        EXPECT_EQ(rig.frame->handled, std::vector<int> {c.redraw}) << c.command;
    }
    // Mode 0 has no command to run after a selection.
    EXPECT_EQ(pen_mode_command(0), 0);
    // Indexed by mode, so the exchange of 2 and 3 continues here: command 56 sets mode 3, and a
    // finished selection then runs 41, the note.
    const int32_t runs[9] = {0, 40, 43, 41, 42, 51, 52, 47, 39};
    for (int32_t mode = 1; mode <= 8; ++mode)
        EXPECT_EQ(pen_mode_command(mode), runs[mode]);
}

TEST(ReaderCommandRoutes, CommandsThatOpenLinksInTheFrame)
{
    ControllerRig rig;
    const std::string book = rig.book();
    rig.open(book);
    // 5: the help book of the program folder.
    const std::string help = rig.folder.write_book("quilhelp.prc", test::long_text(5));
    // Emptied after the opening, so that the list compared at the end holds just the three
    // commands of this test.
    rig.host.commands.clear();
    (void)rig.controller->execute(RC_HELP, 0);
    String shown;
    // The frame's link tells which book is shown. The book had to be opened before the help, or
    // there would be nothing to go back to.
    rig.frame->link().to_string(shown);
    EXPECT_EQ(path_to_utf8(shown), help);
    // 3 and 20: back to the book and forward to the help again.
    (void)rig.controller->execute(RC_HISTORY_BACK, 0);
    rig.frame->link().to_string(shown);
    EXPECT_EQ(path_to_utf8(shown), book);
    (void)rig.controller->execute(RC_HISTORY_FORWARD, 0);
    rig.frame->link().to_string(shown);
    EXPECT_EQ(path_to_utf8(shown), help);
    // The host hears of commands that open another book too, once each and in order.
    EXPECT_EQ(
        rig.host.commands, (std::vector<int32_t> {RC_HELP, RC_HISTORY_BACK, RC_HISTORY_FORWARD}));
}

// ---- bookmarks ----

TEST(ReaderBookmarks, TheToggleAddsABookmarkAtThePageAndTakesItAwayAgain)
{
    ControllerRig rig;
    rig.open(rig.book());
    // Page 2 is used so that the bookmark's range is not simply the start of the book, and it is
    // painted before its range is read.
    ASSERT_TRUE(rig.frame->go_to_page(2));
    rig.frame->paint(nullptr);
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(rig.frame->current_range(start, end));
    // The same range serves both searches, so the second one looks exactly where the first found
    // the bookmark.
    const TextRange page(start, end);

    (void)rig.controller->execute(RC_TOGGLE_BOOKMARK, 0);
    const uint32_t id = rig.frame->find_annotation(page, ANNOTATION_BOOKMARK);
    // A missing annotation is reported by this special number; the identifier must be checked
    // against it before the store is asked for the label.
    ASSERT_NE(id, ANNOTATION_NO_RECORD);
    uint32_t count = 0;
    // The label comes as a pointer with a count; use the count for its length and do not count on
    // a closing zero.
    const char16_t* label = rig.store().bookmark_label(id, count);
    ASSERT_NE(label, nullptr);
    EXPECT_GT(count, 0u); // the words at the start of the page

    (void)rig.controller->execute(RC_TOGGLE_BOOKMARK, 0);
    EXPECT_EQ(rig.frame->find_annotation(page, ANNOTATION_BOOKMARK), ANNOTATION_NO_RECORD);
}

TEST(ReaderBookmarks, ASelectionGivesTheBookmarkItsTitle)
{
    ControllerRig rig;
    rig.open(rig.book());
    rig.select_first_words(2);
    SharedWString selected;
    uint16_t language = 0;
    // Read before the toggle, because the command may change the selection and the title has to be
    // compared with what was selected.
    ASSERT_TRUE(rig.controller->selection_text(selected, language));
    (void)rig.controller->execute(RC_TOGGLE_BOOKMARK, 0);
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(rig.frame->current_range(start, end));
    // The bookmark is searched for over the whole page, as in the test above; the selection
    // supplies its title.
    const uint32_t id = rig.frame->find_annotation(TextRange(start, end), ANNOTATION_BOOKMARK);
    ASSERT_NE(id, ANNOTATION_NO_RECORD);
    uint32_t count = 0;
    const char16_t* label = rig.store().bookmark_label(id, count);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::u16string(label, count), std::u16string(selected.chars(), selected.length()));
}

// ---- annotating the selection ----

TEST(ReaderAnnotations, AHighlightIsStoredAtOnceInTheColourTheDrawingReads)
{
    ControllerRig rig;
    // Three different components, so that swapping red and blue between storing and drawing would
    // be noticed.
    rig.display.set_colour(BookDisplayParams::HIGHLIGHT_COLOUR, colour_rgb(0x12, 0x34, 0x56));
    rig.open(rig.book());
    const TextRange range = rig.select_first_words(3);
    (void)rig.controller->execute(RC_HIGHLIGHT, 0);
    const auto marks = rig.marks_over(range);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].first, ANNOTATION_HIGHLIGHT);
    // A mark's second value packs its style with its colour. The colour bits must say "custom", or
    // mark_colour would not be reading back the colour set in the display parameters.
    EXPECT_EQ(marks[0].second & MARK_COLOUR_BITS, MARK_CUSTOM_COLOUR);
    const Colour drawn = mark_colour(marks[0].second);
    EXPECT_EQ(drawn, Colour::rgb(0x12, 0x34, 0x56));
    // Unlike notes and corrections, a highlight does not ask a dialog first.
    EXPECT_TRUE(rig.ui.notes.empty());

    // 39 takes the highlights over the selection away again.
    rig.select_first_words(3);
    (void)rig.controller->execute(RC_DELETE_HIGHLIGHT, 0);
    EXPECT_TRUE(rig.marks_over(range).empty());
}

// The command only passes a request to the dialog; apply_annotation is the step that stores, edits
// or deletes. The test plays the user's part in between by changing the request's text.
TEST(ReaderAnnotations, NotesAndCorrectionsAskTheNoteDialogAndItsAnswerIsStored)
{
    struct Case {
        int32_t command;
        AnnotationKind kind;
        uint32_t low_byte;
    };
    const Case cases[]
        = {{RC_NOTE, ANNOTATION_NOTE, NOTE_STYLE}, {RC_CORRECTION, ANNOTATION_CORRECTION, 111}};
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.open(rig.book());
        const TextRange range = rig.select_first_words(2);
        (void)rig.controller->execute(c.command, 0);
        ASSERT_EQ(rig.ui.notes.size(), 1u) << c.command;
        AnnotationRequest request = rig.ui.notes[0];
        EXPECT_EQ(request.kind, c.kind);
        // An index of -1 marks a new annotation; for an edit the index is the identifier of the
        // stored one.
        EXPECT_EQ(request.index, -1);
        EXPECT_EQ(request.range.start, range.start);
        EXPECT_EQ(request.range.end, range.end);
        EXPECT_TRUE(rig.marks_over(range).empty()); // nothing before the user confirms

        request.text = SharedWString(u"see page 4");
        rig.controller->apply_annotation(request);
        const auto marks = rig.marks_over(range);
        ASSERT_EQ(marks.size(), 1u) << c.command;
        EXPECT_EQ(marks[0].first, c.kind);
        // The low byte of the mark tells how it is drawn, and this is where notes and corrections
        // differ apart from their kind.
        EXPECT_EQ(marks[0].second & 0xFFu, c.low_byte);
        const uint32_t id = rig.frame->find_annotation(range, c.kind);
        EXPECT_EQ(rig.note_of(id), u"see page 4");

        // Editing it: a new text is stored, an empty one deletes.
        AnnotationRequest edit = request;
        // With the identifier set, the same request changes the existing note and does not add a
        // second one.
        edit.index = int32_t(id);
        edit.text = SharedWString(u"see page 5");
        rig.controller->apply_annotation(edit);
        EXPECT_EQ(rig.note_of(id), u"see page 5");
        ASSERT_FALSE(rig.host.annotation_notices.empty());
        // The host is told which annotation changed by the identifier that was edited.
        EXPECT_EQ(rig.host.annotation_notices.back().first, int32_t(id));
        // An empty text is how a deletion is expressed; there is no separate call for it.
        edit.text = SharedWString();
        rig.controller->apply_annotation(edit);
        EXPECT_TRUE(rig.marks_over(range).empty());
    }
}

TEST(ReaderAnnotations, ANoteWithoutASelectionCoversTheWordUnderThePointer)
{
    ControllerRig rig;
    rig.open(rig.book());
    PageSelector& selector = rig.frame->page_view().selector();
    // Two thirds down the page, far enough from its start that the word found there cannot be
    // mistaken for the range used when no word is under the pointer.
    const Point at {ControllerRig::WIDTH / 2, ControllerRig::HEIGHT * 2 / 3};
    // The word a selection begun there takes.
    const Point c = rig.frame->page_view().to_content(at);
    TextRange word;
    // Setting both anchors at one point selects the word there, which gives the offset to expect
    // without assuming anything about the layout.
    ASSERT_TRUE(
        selector.anchor_at_point(c, ANCHOR_START) && selector.anchor_at_point(c, ANCHOR_END));
    selector.selection_offsets(word);
    // The selection served only to find the word. If it stayed, the note would take it and the
    // pointer would not be consulted.
    selector.clear_selection();
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(rig.frame->current_range(start, end));
    // The range used without a word is the page's first 50 positions, so the word must start
    // beyond them for the test to tell the two apart.
    ASSERT_GT(word.start, start + 50) << "the point is not down the page";

    // The mouse message takes the window's coordinates, so it uses the original point and not the
    // one converted to content.
    platform::deliver_mouse(rig.surface.window_handle(), platform::WM_MOUSEMOVE, {at.x, at.y}, 0);
    platform::pump_messages();
    (void)rig.controller->execute(RC_NOTE, 0);
    ASSERT_EQ(rig.ui.notes.size(), 1u);
    EXPECT_EQ(rig.ui.notes[0].range.start, word.start);
    // The range has a fixed length: it begins with the word but runs 50 positions on, whatever the
    // word's own length.
    EXPECT_EQ(rig.ui.notes[0].range.end, word.start + 50);
}

// The book opened without a selection, the pointer off its page, and a
// note asked for.
void ask_for_a_note_off_the_page(ControllerRig& rig)
{
    rig.open(rig.book());
    // Both ways of finding a range are closed off: the selection here, and the word under the
    // pointer by moving it to x = -40, left of the page. What remains is the start of the page.
    rig.frame->page_view().selector().clear_selection();
    platform::deliver_mouse(
        rig.surface.window_handle(), platform::WM_MOUSEMOVE, {-40, ControllerRig::HEIGHT / 2}, 0);
    platform::pump_messages();
    (void)rig.controller->execute(RC_NOTE, 0);
}

TEST(ReaderAnnotations, ANoteOpenedAgainShowsWhatWasWrittenAndKeptAgainStaysTheSame)
{
    ControllerRig rig;
    ask_for_a_note_off_the_page(rig);
    ASSERT_EQ(rig.ui.notes.size(), 1u);
    AnnotationRequest written = rig.ui.notes[0];
    // The line break is part of the check: a change of \r\n into another form, or a doubling of
    // it, would show on one of the two rounds.
    written.text = SharedWString(u"first\r\nsecond");
    rig.controller->apply_annotation(written);
    // Opened and kept twice over: the text as it was written each time.
    for (int round = 1; round <= 2; ++round) {
        (void)rig.controller->execute(RC_NOTE, 0);
        // One request comes from the helper and one from each round, so there are round + 1.
        ASSERT_EQ(rig.ui.notes.size(), size_t(round + 1));
        // A reference into the recorded requests, good only until the next note command adds
        // another; it is used up within the round.
        const AnnotationRequest& again = rig.ui.notes.back();
        EXPECT_EQ(std::u16string(again.text.chars(), again.text.length()), u"first\r\nsecond");
        rig.controller->apply_annotation(again);
    }
}

TEST(ReaderAnnotations, ANoteWithoutASelectionCoversTheStartOfThePage)
{
    ControllerRig rig;
    ask_for_a_note_off_the_page(rig);
    ASSERT_EQ(rig.ui.notes.size(), 1u);
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(rig.frame->current_range(start, end));
    EXPECT_EQ(rig.ui.notes[0].range.start, start);
    // The same fixed length of 50 as for a word under the pointer, counted from the page's start.
    EXPECT_EQ(rig.ui.notes[0].range.end, start + 50);
    // A highlight without a selection does nothing.
    (void)rig.controller->execute(RC_HIGHLIGHT, 0);
    // A note can fall back on the page, a highlight cannot; the empty result also shows that the
    // note, never confirmed, stored nothing.
    EXPECT_TRUE(rig.marks_over(TextRange(start, end)).empty());
}

TEST(ReaderAnnotations, AnEmptyNewNoteDeletesTheNotesOverTheRange)
{
    ControllerRig rig;
    rig.open(rig.book());
    const TextRange range = rig.select_first_words(2);
    // Built by hand without setting an index, so the deletion has to find the note by its kind and
    // range.
    AnnotationRequest request;
    request.kind = ANNOTATION_NOTE;
    request.range = range;
    request.text = SharedWString(u"first");
    rig.controller->apply_annotation(request);
    ASSERT_EQ(rig.marks_over(range).size(), 1u);
    request.text = SharedWString();
    rig.controller->apply_annotation(request);
    EXPECT_TRUE(rig.marks_over(range).empty());
}

class Lookups : public DictionaryLookups {
public:
    std::vector<int32_t> asked;
    // Records which command asked and reports success; the text and the language are not looked
    // at.
    bool lookup(int32_t command, const SharedWString& text, uint16_t) override
    {
        asked.push_back(command);
        return true;
    }
};

// In a pen mode the end of a selection acts as the mode's command at once, and no context menu
// opens. Each case names the one effect expected, and the zeros beside it check that the other
// effects stay away.
TEST(ReaderAnnotations, AFinishedSelectionRunsTheCommandOfEachPenMode)
{
    struct Case {
        int32_t pen_command;
        AnnotationKind stored_kind; // ANNOTATION_NONE: nothing stored
        size_t notes, copies, lookups;
        bool link_pending;
    };
    const Case cases[] = {
        {55, ANNOTATION_HIGHLIGHT, 0, 0, 0, false},
        {56, ANNOTATION_NONE, 1, 0, 0, false}, // a note: the dialog asks first
        {57, ANNOTATION_NONE, 0, 0, 1, false}, // lookup
        {58, ANNOTATION_NONE, 1, 0, 0, false}, // a correction: the dialog asks first
        {59, ANNOTATION_NONE, 0, 0, 0, true}, // the source of a link
        {61, ANNOTATION_NONE, 0, 1, 0, false}, // copy
    };
    for (const Case& c : cases) {
        // A new rig for each case, since the marks, the pending link and the pen mode would
        // otherwise carry over into the next one.
        ControllerRig rig;
        Lookups lookups;
        rig.controller->set_lookups(&lookups);
        rig.open(rig.book());
        (void)rig.controller->execute(c.pen_command, 0);
        const TextRange range = rig.select_first_words(2);
        SharedWString text;
        uint16_t language = 0;
        // The text is read while the selection still exists and handed on with it.
        ASSERT_TRUE(rig.controller->selection_text(text, language));
        // This stands for the user letting go of the pen; selecting the words alone does not run
        // the command.
        rig.end_selection(text, language, Point {10, 10});
        EXPECT_TRUE(rig.ui.menus.empty()) << c.pen_command;
        const auto marks = rig.marks_over(range);
        if (c.stored_kind != ANNOTATION_NONE) {
            ASSERT_EQ(marks.size(), 1u) << c.pen_command;
            EXPECT_EQ(marks[0].first, c.stored_kind);
        } else {
            EXPECT_TRUE(marks.empty()) << c.pen_command;
        }
        EXPECT_EQ(rig.ui.notes.size(), c.notes) << c.pen_command;
        EXPECT_EQ(rig.ui.copied.size(), c.copies) << c.pen_command;
        EXPECT_EQ(lookups.asked.size(), c.lookups) << c.pen_command;
        // Marking the source is only the first half of making a link, so nothing is stored yet and
        // the frame waits for the target.
        EXPECT_EQ(rig.frame->link_source_pending() == LINK_SOURCE_MARKED, c.link_pending)
            << c.pen_command;
        // The selection is gone after the pen's command.
        SharedWString after;
        Rect area;
        uint32_t s = 0, e = 0;
        // Either answer counts as no selection: a refusal, or success with an empty text.
        EXPECT_FALSE(rig.frame->get_selection(s, e, after, area) && !after.is_empty())
            << c.pen_command;
    }
}

TEST(ReaderAnnotations, PenModeEightTakesAwayTheHighlightUnderTheSelection)
{
    ControllerRig rig;
    rig.open(rig.book());
    const TextRange range = rig.select_first_words(2);
    (void)rig.controller->execute(RC_HIGHLIGHT, 0);
    ASSERT_EQ(rig.marks_over(range).size(), 1u);
    (void)rig.controller->execute(62, 0);
    // The words are selected once more, since the deletion applies to the selection present when
    // the pen is lifted.
    rig.select_first_words(2);
    // The text handed over is not that of the selected words, so the highlight can only be found
    // through the selected range.
    rig.end_selection(SharedWString(u"x"), 0, Point {});
    EXPECT_TRUE(rig.marks_over(range).empty());
}

// ---- copy ----

TEST(ReaderSelection, CopyFallsBackToTheLastSelectionAndDoesNothingWithoutOne)
{
    ControllerRig rig;
    rig.open(rig.book());
    // With neither a present selection nor an earlier one to remember, the copy must not reach the
    // clipboard, not even with an empty text.
    rig.frame->page_view().selector().clear_selection();
    (void)rig.controller->execute(RC_COPY, 0);
    EXPECT_TRUE(rig.ui.copied.empty());

    // The controller keeps the text and language it is given here, even though no words are
    // selected on the page.
    rig.end_selection(SharedWString(u"remembered"), 7, Point {});
    // No pen mode is set, so ending the selection has offered a context menu, which is of no
    // interest here.
    rig.ui.menus.clear();
    rig.frame->page_view().selector().clear_selection();
    (void)rig.controller->execute(RC_COPY, 0);
    EXPECT_EQ(rig.ui.copied, std::vector<std::u16string> {u"remembered"});
    SharedWString text;
    uint16_t language = 0;
    ASSERT_TRUE(rig.controller->selection_text(text, language));
    // The language is remembered together with the text, so a later use of the old selection gets
    // both.
    EXPECT_EQ(language, 7);
}

// ---- the context menu ----

TEST(ReaderContextMenu, ItemsFollowTheSelectionAndTheBookAndCarryCommandPlus50000)
{
    ControllerRig rig;
    rig.open(rig.book());
    // A highlight is placed first so that the menu is built over annotated words; the selection is
    // then made again before it is ended.
    const TextRange range = rig.select_first_words(2);
    (void)rig.controller->execute(RC_HIGHLIGHT, 0);
    ASSERT_EQ(rig.marks_over(range).size(), 1u);
    rig.select_first_words(2);
    // The answer is queued beforehand, as the menu is asked for and answered within end_selection.
    rig.ui.menu_answers.push_back(50000 + RC_COPY);
    rig.end_selection(SharedWString(u"two words"), 0, Point {5, 5});
    ASSERT_EQ(rig.ui.menus.size(), 1u);
    std::vector<uint32_t> ids;
    for (const auto& item : rig.ui.menus[0])
        ids.push_back(item.first);
    // Less 50000 these are the commands 43, 47, 40, 39, 41, 42 and 51. They are the ones the pen
    // modes run, except 52, which this menu does not offer.
    EXPECT_EQ(ids, (std::vector<uint32_t> {50043, 50047, 50040, 50039, 50041, 50042, 50051}));
    EXPECT_EQ(rig.ui.menus[0][0].second, u"Lookup");
    // One copy shows that the chosen identifier was turned back into its command and carried out.
    EXPECT_EQ(rig.ui.copied.size(), 1u);
}

// The menu offers the two dictionary commands even while the frame does not enable them. Choosing
// one then brings up a question in a message box, and the lookups are not asked.
TEST(ReaderContextMenu, DictionaryItemsThatAreNotEnabledOnlyAsk)
{
    struct Case {
        int32_t command;
        std::u16string asked;
    };
    const Case cases[] = {{RC_LOOKUP_MONOLINGUAL, u"Do you have a monolingual dictionary ?!"},
        {RC_LOOKUP_TRANSLATION, u"Do you have a translation dictionary?"}};
    for (const Case& c : cases) {
        ControllerRig rig;
        Lookups lookups;
        rig.controller->set_lookups(&lookups);
        rig.ui.menu_answers.push_back(50000 + uint32_t(c.command));
        rig.end_selection(SharedWString(u"word"), 0, Point {});
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(rig.ui.boxes[0].text, c.asked);
        EXPECT_EQ(rig.ui.boxes[0].caption, u"");
        EXPECT_EQ(rig.ui.boxes[0].type, platform::MB_ICONINFORMATION);
        EXPECT_TRUE(lookups.asked.empty());

        // Once the frame enables the command, the same choice goes to the lookups; the one entry
        // in asked also shows that the first attempt left none behind.
        rig.frame->enabled.insert(c.command);
        rig.ui.menu_answers.push_back(50000 + uint32_t(c.command));
        rig.end_selection(SharedWString(u"word"), 0, Point {});
        EXPECT_EQ(lookups.asked, std::vector<int32_t> {c.command});
    }
}

TEST(ReaderContextMenu, FullScreenAddsTheWayBackAndAnEmptyMenuIsNotShown)
{
    ControllerRig rig;
    // An empty list outside full screen leaves nothing to show, so no menu is opened and no queued
    // answer would be used.
    rig.controller->show_context_menu(Point {}, {});
    EXPECT_TRUE(rig.ui.menus.empty());
    rig.controller->set_full_screen(true);
    // This item carries its menu identifier as it is, without the 50000 added to the reader
    // commands.
    rig.ui.menu_answers.push_back(MENU_VIEW_FULLSCREEN);
    rig.controller->show_context_menu(Point {}, {{CONTEXT_SEPARATOR, 0}, {RC_COPY, -1}});
    ASSERT_EQ(rig.ui.menus.size(), 1u);
    // The copy entry, given with -1, does not appear as an item, while full screen puts its own
    // item at the end.
    ASSERT_EQ(rig.ui.menus[0].size(), 3u); // separator, separator, the way back
    EXPECT_EQ(rig.ui.menus[0][2].first, MENU_VIEW_FULLSCREEN);
    EXPECT_EQ(rig.ui.menus[0][2].second, u"Back to normal display");
    // Choosing the way back is passed on as a reader command, so the host hears of it like any
    // other.
    EXPECT_EQ(rig.host.commands, std::vector<int32_t> {RC_NORMAL_DISPLAY});
}

// ---- the other controller commands ----

TEST(ReaderCommands, GoToPageOpenFileAndTheWebPages)
{
    ControllerRig rig;
    const std::string book = rig.book();
    rig.open(book);
    rig.ui.page_answer = 2;
    (void)rig.controller->execute(RC_GO_TO_PAGE, 0);
    ASSERT_EQ(rig.ui.page_questions.size(), 1u);
    // The question carries the present page as its second value, which is 1 for a book just
    // opened.
    EXPECT_EQ(rig.ui.page_questions[0].second, 1);
    EXPECT_GT(rig.ui.page_questions[0].first, 1);
    // The page is painted before its number is read, as the bookmark test does after its jump.
    rig.frame->paint(nullptr);
    EXPECT_EQ(rig.frame->current_page(), 2);

    // The queued name is the file dialog's answer, here the book that is already open.
    rig.ui.files.push_back(utf16_from_utf8(book));
    (void)rig.controller->execute(RC_OPEN_FILE, 0);
    ASSERT_EQ(rig.ui.filter_lists.size(), 1u);
    EXPECT_EQ(rig.ui.filter_lists[0].size(), 4u);
    EXPECT_EQ(rig.ui.filter_lists[0][0].second, u"*.PRC;*.PDB");
    EXPECT_EQ(rig.ui.filter_lists[0][3].first, u"All files");

    (void)rig.controller->execute(RC_HANDHELD_PAGE, 0);
    (void)rig.controller->execute(RC_ACCOUNT_PAGE, 0);
    ASSERT_EQ(rig.ui.opened.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // address begins.
    EXPECT_EQ(rig.ui.opened[0].rfind("https://", 0), 0u);
    EXPECT_NE(rig.ui.opened[1].find("myquil.asp"), std::string::npos);
}

// The command is ignored while the frame does not enable it; enabling it is the only difference
// between the two attempts.
TEST(ReaderCommands, TheCompanionProgramStartsOnlyWhenTheFrameEnablesIt)
{
    ControllerRig rig;
    (void)rig.controller->execute(RC_LAUNCH_COMPANION, 0);
    EXPECT_TRUE(rig.ui.started.empty());
    rig.frame->enabled.insert(RC_LAUNCH_COMPANION);
    (void)rig.controller->execute(RC_LAUNCH_COMPANION, 0);
    ASSERT_EQ(rig.ui.started.size(), 1u);
    EXPECT_NE(rig.ui.started[0].program.find("vorazoza_ua_pc.exe"), std::string::npos);
    // The program is looked for in the rig's own folder: its path must begin with that folder, not
    // merely contain the name.
    EXPECT_EQ(rig.ui.started[0].program.rfind(rig.folder.path(""), 0), 0u);
    EXPECT_TRUE(rig.ui.started[0].args.empty());
}

// What is refused is the form of the link, not the book: the same file opens at the end when it is
// named relative to the page's folder.
TEST(ReaderLinks, ABooksLinkToAnAbsolutePathOpensNothingAndRunsNoCommand)
{
    ControllerRig rig;
    const std::string other = rig.book("other.prc");
    rig.open(rig.book());
    // The document's address stands for what is shown; as long as it stays the same, no other book
    // has taken its place.
    const PageDocument* shown = rig.frame->document();
    ASSERT_NE(shown, nullptr);
    rig.host.commands.clear();
    // Opening the book may leave work queued, so the count is compared with this starting value
    // and not with zero.
    const size_t queued = rig.controller->pending_count(); // the opening's
    // The page's links as it is clicked: an absolute path (to a book beside
    // it, and to a file of the system) is refused, and nothing runs.
    for (const std::string& href : {other, std::string("/etc/passwd")}) {
        SCOPED_TRACE(href);
        LinkActionRef link = make_counted<LinkAction>();
        ASSERT_TRUE(link);
        link->set_open_link(test::wide(href));
        EXPECT_FALSE(rig.frame->handle_link_action(nullptr, link.get(), Point {}));
        // Work that was only posted gets its chance to run here; without this the checks below
        // could pass too early.
        platform::pump_messages();
        EXPECT_EQ(rig.frame->document(), shown);
        EXPECT_TRUE(rig.host.commands.empty());
        EXPECT_EQ(rig.controller->pending_count(), queued);
    }
    // The same book named from the page's own folder opens.
    LinkActionRef relative = make_counted<LinkAction>();
    ASSERT_TRUE(relative);
    // Only the file name is given, so it has to be resolved against the folder of the book being
    // shown.
    relative->set_open_link(test::wide("other.prc"));
    EXPECT_TRUE(rig.frame->handle_link_action(nullptr, relative.get(), Point {}));
    EXPECT_NE(rig.frame->document(), shown);
}

} // namespace
} // namespace quil
