// The page frame's bookmarks, notes, highlights, drawings and links between
// places. They live in the book's annotation file (BKMK records with DATA
// records for their texts and view states); the frame is the one writer
// that knows the place shown, so every annotation is made, found, deleted
// and followed here. Each change is told to the window's main frame, whose
// host passes it on to the embedding view.
#include "bookfile/annotation_store.h"
#include "browser/document_manager.h"
#include "browser/page_frame.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "layout/selection.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"

#include <memory>
#include <new>
#include <vector>

namespace quil {

namespace {

// Exclusive end for a walk over the whole book: next_bookmark and previous_bookmark pass it with a
// start of 0.
constexpr uint32_t BOOK_END = 0xFFFFFFFFu;
// The target kind of a book's index, the index kind of its main index and
// the entry tag that holds an entry's text position.
constexpr int32_t TARGET_INDEX = 4;
constexpr int32_t MAIN_INDEX_KIND = 1;
constexpr uint8_t TEXT_POSITION_TAG = 1;

// The text position an index entry names (after its redirect); false when
// the entry cannot be read or names none.
bool entry_text_position(BookDatabase& index, IndexPosition position, uint32_t& out)
{
    // Both markers mean that no entry was found, so they are turned away before a reader is built
    // on the index.
    if (position == POSITION_NONE || position == POSITION_INVALID)
        return false;
    IndexEntryReader reader(index);
    if (!reader.usable() || reader.seek(position))
        return false;
    // seek answers true when it failed. After a redirect the reader must seek again, or find_tag
    // would look at the entry that only points elsewhere; without one the first seek still stands.
    if (reader.follow_redirect(position) && reader.seek(position))
        return false;
    // A tag that is there but holds no values (length 0) counts as no position. Only the first
    // value is read into out, which means something only when the answer is true.
    uint32_t length = 0, per_group = 0;
    // Both answer true when they failed.
    return !reader.find_tag(TEXT_POSITION_TAG, length, per_group) && length > 0
        && !reader.read_values(&out, 1, true);
}

// The annotations of the store overlapping [start, end) in start order; an
// empty range is the single offset at its start.
std::vector<uint32_t> annotations_over(BookAnnotationFile& store, const TextRange& range)
{
    // The ids are gathered before anything is done with them, so that remove_annotations can
    // delete records without disturbing a cursor still walking the store.
    std::vector<uint32_t> ids;
    // An empty range at 500 becomes [500, 501), so a mark covering that offset is found; a range
    // whose end lies before its start is treated the same way.
    const uint32_t end = range.end > range.start ? range.end : range.start + 1;
    BookmarkCursor cursor;
    for (uint32_t id = store.find_bookmark_at(range.start, end, cursor); id != ANNOTATION_NO_RECORD;
         id = store.next_bookmark(cursor))
        ids.push_back(id);
    return ids;
}

// The annotation file of the book a link names: the one the manager holds
// open already (so that no two copies of a file are written), else opened
// on its own; none when the link does not parse or the file cannot be
// opened. opened tells whether it was opened here.
Ref<BookAnnotationFile> open_book_store(DocumentManager* manager, const SharedWString& text,
    bool read_only, OebLink& link, bool& opened)
{
    opened = false;
    String path;
    if (!link.parse_link_form(text) || !document_file_path(link, path))
        return nullptr;
    // A store the manager holds is handed out as it is: read_only counts only for a file opened
    // below, and opened stays false so that the caller does not close it.
    if (manager)
        if (Ref<BookAnnotationFile> held = manager->find_annotation_store(path))
            return held;
    // Set before the file is really open, so opened can be true beside an empty result. Callers
    // must test the store first and look at opened afterwards.
    opened = true;
    Ref<BookAnnotationFile> store = make_counted<BookAnnotationFile>();
    // open answers true when it failed.
    if (!store || store->open(path, read_only))
        return nullptr;
    return store;
}

// Reads a saved place of an annotation into entry (its link is the
// caller's); false when the record cannot be read.
bool read_place(BookAnnotationFile& store, uint32_t id, HistoryEntry& entry)
{
    uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
    if (store.read_bookmark(id, start, end, primary, secondary, value))
        return false;
    // The same order in which add_annotation hands the two positions to add_bookmark; position[1]
    // is the text offset that an empty range falls back on.
    entry.position[0] = int32_t(primary);
    entry.position[1] = int32_t(secondary);
    uint32_t length = 0;
    const uint8_t* state = store.bookmark_path(id, length);
    // A block that is not whole words is not a view state.
    if (state && length > 0 && length % 4 == 0) {
        // A block of 12 bytes is copied, one of 10 is left out and the place keeps its positions
        // alone. The cursor goes back to 0 so that whoever restores the view reads the state from
        // its start.
        entry.state.write(state, length);
        entry.state.set_cursor(0);
    }
    // An annotation without a view state is still a readable place; a failed write into the stream
    // is not.
    return entry.state.is_ok();
}

// The view state of a saved place into the annotation; true when it FAILED.
bool store_state(BookAnnotationFile& store, uint32_t id, HistoryEntry& entry)
{
    // An empty state is no failure: n is then 0, nothing is stored and the answer is false. Only a
    // failed copy or a failed store call answers true.
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t n = 0;
    if (!copy_state_block(entry.state, bytes, n))
        return true;
    return n > 0 && store.set_bookmark_path(id, bytes.get(), n);
}

// Stores one text of an annotation through the setter given, and answers true when it FAILED, like
// the setters themselves. An empty text is skipped and counts as success, so callers can chain
// optional texts with ||.
bool set_text(BookAnnotationFile& store, uint32_t id, const SharedWString& text,
    bool (BookAnnotationFile::*setter)(uint32_t, const char16_t*, uint32_t))
{
    return !text.is_empty() && (store.*setter)(id, text.chars(), text.length());
}

} // namespace

// ---- notices and places ----

void PageFrame::report_annotation_change(uint32_t id, bool added)
{
    // Without a controller, or while it has no main frame, this frame takes the notice itself, so
    // the change is still told.
    PageFrame* main = m_controller ? m_controller->frame() : nullptr;
    (main ? main : this)->annotation_changed(int32_t(id), added);
}

// Takes down the place shown for an annotation or a link without pushing it on the history, and
// leaves the history's pending checkpoint as it was, whether or not the save succeeds.
bool PageFrame::save_current_place(HistoryEntry& entry)
{
    // Saving a place uses up the checkpoint mark meant for the next push.
    const bool checkpoint = m_history.checkpoint_next();
    const bool saved = m_history.save_place(entry, false);
    if (checkpoint)
        m_history.set_checkpoint();
    // The checkpoint belongs to the history's next push and not to this copy, which may later be
    // gone to as an entry of its own.
    entry.checkpoint = 0;
    return saved;
}

// Makes the page shown pick up changed marks. It neither alters the store nor repaints, so callers
// change the store first and call repaint_area or invalidate afterwards.
void PageFrame::lay_out_marks_again()
{
    if (!m_formatter)
        return;
    uint32_t start = 0;
    // With no current record there is no offset to lay out from, so the pages are invalidated as a
    // whole.
    if (!m_formatter->current_record(start)) {
        m_formatter->invalidate(INVALIDATE_PAGES);
        return;
    }
    (void)m_formatter->discard_laid_out_pages(start);
    // The page is asked for again from the same start, and released at once because nothing here
    // uses it.
    LaidOutPage* page = nullptr;
    if (m_formatter->find_laid_out_page(start, page, 0) && page)
        m_formatter->release_laid_out_page(*page);
}

// Turns an annotation into a history entry that can be gone to. Without book_link the id is looked
// up in this frame's store and the place is in the current document; with it, both belong to the
// book the link names.
bool PageFrame::read_annotation_place(
    const SharedWString* book_link, uint32_t id, HistoryEntry& entry, AnnotationKind& kind)
{
    entry.clear();
    kind = ANNOTATION_NONE;
    Ref<BookAnnotationFile> other;
    bool opened = false;
    BookAnnotationFile* store = m_annotations.get();
    if (book_link) {
        other = open_book_store(m_document_manager, *book_link, true, entry.place_link, opened);
        store = other.get();
        // The place is given by the saved positions, so a fragment left in the link must not name
        // another one. For an audio place the audio fragment is put in below.
        entry.place_link.fragment.release();
    } else {
        entry.place_link = m_link;
        entry.place_link.fragment.release();
    }
    if (!store || !read_place(*store, id, entry))
        return false;
    // The kind must be read before the store is closed further down.
    kind = store->bookmark_kind(id);
    if (any_of(kind, ANNOTATION_AUDIO_PLACE))
        entry.place_link.fragment = SharedWString(AUDIO_FRAGMENT, AUDIO_FRAGMENT_LENGTH);
    // Only a file opened for this call is closed; a store held by the manager remains in use
    // elsewhere.
    if (opened)
        (void)other->close();
    return true;
}

// ---- making and deleting ----

bool PageFrame::add_annotation(const TextRange& range, const SharedWString& title,
    const SharedWString& note, uint32_t extra, AnnotationKind kind, uint32_t linked,
    const SharedWString& target_text, uint32_t* id_out)
{
    // Set first, so that the caller finds no stale id on the failing paths below.
    if (id_out)
        *id_out = ANNOTATION_NO_RECORD;
    BookAnnotationFile* store = m_annotations.get();
    const int32_t content = content_kind();
    if (!store || (content != FRAME_CONTENT_PAGE_VIEW && content != FRAME_CONTENT_AUDIO))
        return false;
    HistoryEntry entry;
    // The place is saved before the record is made, so a place that cannot be saved leaves nothing
    // behind in the store.
    if (!save_current_place(entry))
        return false;
    uint32_t start = range.start, end = range.end;
    // Equal ends mean "here": with a range of 0 to 0 and a saved position[1] of 4200, the
    // annotation is made at 4200 to 4200. add_bookmark relies on this.
    if (start == end)
        start = end = uint32_t(entry.position[1]);
    const uint32_t id = store->add_bookmark(
        start, end, uint32_t(entry.position[0]), uint32_t(entry.position[1]), extra, kind);
    if (id == ANNOTATION_NO_RECORD)
        return false;
    // The setters answer true when they failed.
    const bool failed = store_state(*store, id, entry)
        || (linked != ANNOTATION_NO_RECORD && store->set_bookmark_tag_value(id, linked))
        || set_text(*store, id, target_text, &BookAnnotationFile::set_bookmark_text)
        || set_text(*store, id, note, &BookAnnotationFile::set_bookmark_note)
        || set_text(*store, id, title, &BookAnnotationFile::set_bookmark_label);
    // The chain stops at the first setter that fails, and the half-made record is taken out again.
    // No notice has gone out yet, so the main frame does not hear of it.
    if (failed) {
        (void)store->delete_bookmark(id);
        return false;
    }
    if (id_out)
        *id_out = id;
    report_annotation_change(id, true);
    return true;
}

// Deletes the annotations in the range that share at least one kind bit with mask, sparing except,
// and reports those really deleted. The page is not laid out again here: annotate_selection and
// remove_marks do that once, after the whole batch.
void PageFrame::remove_annotations(AnnotationKind mask, const TextRange& range, uint32_t except)
{
    BookAnnotationFile* store = m_annotations.get();
    if (!store)
        return;
    for (uint32_t id : annotations_over(*store, range)) {
        if (id == except || !any_of(store->bookmark_kind(id), mask))
            continue;
        // delete_bookmark answers true when it failed.
        if (!store->delete_bookmark(id))
            report_annotation_change(id, false);
    }
}

// The form of remove_annotations for callers that do no drawing of their own: the page is laid out
// and repainted once, however many marks went.
void PageFrame::remove_marks(AnnotationKind mask, const TextRange& range, uint32_t except)
{
    if (!m_annotations)
        return;
    remove_annotations(mask, range, except);
    lay_out_marks_again();
    repaint_area();
}

bool PageFrame::delete_annotation(uint32_t id)
{
    // delete_bookmark answers true when it failed; then nothing is reported and the page stays as
    // it is.
    if (!m_annotations || m_annotations->delete_bookmark(id))
        return false;
    report_annotation_change(id, false);
    lay_out_marks_again();
    repaint_area();
    return true;
}

// Stores the text as the annotation's label and leaves its note empty. Neither older marks nor the
// page are touched, so showing the new mark is up to the caller.
uint32_t PageFrame::add_note_annotation(
    const TextRange& range, AnnotationKind kind, uint32_t extra, const SharedWString& text)
{
    uint32_t id = ANNOTATION_NO_RECORD;
    if (!add_annotation(
            range, text, SharedWString(), extra, kind, ANNOTATION_NO_RECORD, SharedWString(), &id))
        return ANNOTATION_NO_RECORD;
    return id;
}

bool PageFrame::add_bookmark(const SharedWString& title)
{
    const int32_t content = content_kind();
    if (!m_annotations || content == FRAME_CONTENT_NONE)
        return false;
    SharedWString text = title;
    // A title given by the caller wins. Otherwise the selected text is taken, and failing that the
    // text at the position. If that is empty too, the bookmark is still made, without a label.
    if (text.is_empty()) {
        if (m_content_is_page_view && m_formatter) {
            uint32_t start = 0, end = 0;
            Rect area;
            if (!get_selection(start, end, text, area) || text.is_empty())
                (void)text_at_position(text);
        } else if (content == FRAME_CONTENT_AUDIO) {
            (void)text_at_position(text);
        }
    }
    // The audio bit is added to the kind so that read_annotation_place can later restore the audio
    // fragment and go_to_annotation can start the audio.
    const AnnotationKind kind = content == FRAME_CONTENT_AUDIO
        ? ANNOTATION_BOOKMARK | ANNOTATION_AUDIO_PLACE
        : ANNOTATION_BOOKMARK;
    if (!add_annotation(TextRange(), text, SharedWString(), 0, kind, ANNOTATION_NO_RECORD,
            SharedWString(), nullptr))
        return false;
    lay_out_marks_again();
    repaint_area();
    return true;
}

bool PageFrame::annotate_selection(Rect& area, const TextRange& range, AnnotationKind kind,
    uint32_t extra, const SharedWString& title, const SharedWString& note, uint32_t linked,
    const SharedWString& target_text)
{
    // The whole frame area is the answer until a tighter rectangle is known, so a caller can
    // repaint with it even after a failure.
    area = m_area;
    if (!m_annotations || !m_content_is_page_view || !m_formatter)
        return false;
    uint32_t id = ANNOTATION_NO_RECORD;
    if (!add_annotation(range, title, note, extra, kind, linked, target_text, &id))
        return false;
    // Runs after the new annotation is stored, so a failed addition leaves the old marks alone; id
    // keeps the new one from being removed too. A kind in the replaced group clears that whole
    // group over the range, any other kind clears only annotations sharing its own bits.
    remove_annotations(
        any_of(kind, ANNOTATION_REPLACED_GROUP) ? ANNOTATION_REPLACED_GROUP : kind, range, id);
    // The rectangle of the range is the selection's when it is the range.
    uint32_t start = 0, end = 0;
    SharedWString text;
    Rect selected;
    // Must come before the selection is cleared below, which would lose the rectangle. A selection
    // other than the annotated range, or one with an empty rectangle, leaves area at the whole
    // frame.
    if (get_selection(start, end, text, selected) && start == range.start && end == range.end
        && selected.width > 0 && selected.height > 0)
        area = selected;
    // The mark takes the selection's place on the page.
    m_page_view.selector().clear_selection();
    lay_out_marks_again();
    // Only the marked rectangle is invalidated when no update is under way; otherwise the repaint
    // goes through repaint_area.
    if (m_drawing_context && m_update_depth == 0)
        m_drawing_context->invalidate(&area);
    else
        repaint_area();
    return true;
}

// ---- finding ----

bool PageFrame::word_at_pointer(TextRange& word)
{
    DrawingContext* context = drawing_context();
    platform::WindowHandle window = context ? context->window() : nullptr;
    platform::IntPoint at;
    // screen_to_client converts the point in place, so it has to follow get_cursor_pos.
    if (!m_content_is_page_view || !m_formatter || !window || !platform::get_cursor_pos(at)
        || !platform::screen_to_client(window, at))
        return false;
    // The pointer goes from screen to window, then to widget and last to content coordinates. The
    // hit test needs the widget point, the word search the content point.
    const Point p = context->to_widgets(Point {at.x, at.y});
    return m_page_view.hit_test(p)
        && m_page_view.selector().word_near_point(m_page_view.to_content(p), word);
}

// Compares the whole kind, unlike the bit test in remove_annotations: asked for
// ANNOTATION_BOOKMARK, it passes over a bookmark that also carries ANNOTATION_AUDIO_PLACE.
uint32_t PageFrame::find_annotation(const TextRange& range, AnnotationKind kind)
{
    if (!m_annotations)
        return ANNOTATION_NO_RECORD;
    for (uint32_t id : annotations_over(*m_annotations, range))
        if (m_annotations->bookmark_kind(id) == kind)
            return id;
    return ANNOTATION_NO_RECORD;
}

// Joins the kind bits of the annotations in the range. A caller can tell which bits occur there,
// but not which annotation holds them.
AnnotationKind PageFrame::annotation_kinds_at(const TextRange& range)
{
    AnnotationKind kinds = ANNOTATION_NONE;
    if (m_annotations)
        for (uint32_t id : annotations_over(*m_annotations, range))
            kinds |= m_annotations->bookmark_kind(id);
    return kinds;
}

// Joins the notes of one exact kind in start order. With three notes labelled "", "A" and "B",
// title is "A", id is the second one's, and text holds all three notes. When none has a label the
// answer is still true, but id stays ANNOTATION_NO_RECORD.
bool PageFrame::collect_notes(AnnotationKind kind, const TextRange& range, SharedWString& text,
    uint32_t& id, SharedWString& title)
{
    text.release();
    title.release();
    id = ANNOTATION_NO_RECORD;
    BookAnnotationFile* store = m_annotations.get();
    if (!store)
        return false;
    bool found = false;
    for (uint32_t each : annotations_over(*store, range)) {
        if (store->bookmark_kind(each) != kind)
            continue;
        found = true;
        uint32_t count = 0;
        if (title.is_empty()) {
            const char16_t* units = store->bookmark_label(each, count);
            if (units && count)
                title = SharedWString(units, count);
            if (!title.is_empty())
                id = each;
        }
        const char16_t* note = store->bookmark_note(each, count);
        // Each annotation adds a line break, even one without a note. When memory for the text
        // runs out the answer is false and text may hold only part of the notes.
        if ((note && count && !text.append_chars(note, count)) || !text.append_chars(u"\r\n", 2))
            return false;
    }
    return found;
}

// Goes to the first annotation that starts at or after the next page, and wraps round to the first
// in the book when there is none. With starts at 100, 900 and 2000, a next page at 1000 leads to
// 2000, and one at 2500 leads back to 100.
bool PageFrame::next_bookmark()
{
    if (!m_annotations || !m_formatter)
        return false;
    // The start of the next page; while that is not laid out yet, the end
    // of the page shown.
    int64_t from = m_formatter->page_offset(2);
    uint32_t start = 0, end = 0;
    // The range shown may be empty; at 1000 to 1000 the search then starts at 1001, so that an
    // annotation at the shown place is not chosen again.
    if (from < 0 && current_range(start, end))
        from = end > start ? int64_t(end) : int64_t(start) + 1;
    BookmarkCursor cursor;
    uint32_t first = ANNOTATION_NO_RECORD, chosen = ANNOTATION_NO_RECORD;
    for (uint32_t id = m_annotations->find_bookmark_at(0, BOOK_END, cursor);
         id != ANNOTATION_NO_RECORD; id = m_annotations->next_bookmark(cursor)) {
        if (first == ANNOTATION_NO_RECORD)
            first = id;
        uint32_t primary = 0, secondary = 0, value = 0;
        // The walk goes in start order, so the first match is the nearest and the loop can stop.
        // If from is still negative nothing matches, and the first annotation is taken.
        if (from >= 0 && !m_annotations->read_bookmark(id, start, end, primary, secondary, value)
            && int64_t(start) >= from) {
            chosen = id;
            break;
        }
    }
    if (chosen == ANNOTATION_NO_RECORD)
        chosen = first;
    return chosen != ANNOTATION_NO_RECORD && go_to_annotation(nullptr, chosen, true);
}

// The mirror of next_bookmark: the last annotation starting before the page shown, else the last
// in the book. With starts at 100, 900 and 2000, a page at 1000 leads to 900 and a page at 50
// wraps round to 2000.
bool PageFrame::previous_bookmark()
{
    if (!m_annotations || !m_formatter)
        return false;
    const int64_t before = m_formatter->page_offset(0);
    BookmarkCursor cursor;
    uint32_t last = ANNOTATION_NO_RECORD, chosen = ANNOTATION_NO_RECORD;
    for (uint32_t id = m_annotations->find_bookmark_at(0, BOOK_END, cursor);
         id != ANNOTATION_NO_RECORD; id = m_annotations->next_bookmark(cursor)) {
        last = id;
        uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
        // There is no break here: each later match lies nearer to the page and replaces the one
        // before. An annotation that cannot be read is never chosen here, but can still be the
        // last one used for wrapping.
        if (before >= 0 && !m_annotations->read_bookmark(id, start, end, primary, secondary, value)
            && int64_t(start) < before)
            chosen = id;
    }
    if (chosen == ANNOTATION_NO_RECORD)
        chosen = last;
    return chosen != ANNOTATION_NO_RECORD && go_to_annotation(nullptr, chosen, true);
}

// ---- following ----

bool PageFrame::go_to_annotation(const SharedWString* book_link, uint32_t id, bool push)
{
    if (!book_link && !m_annotations)
        return false;
    HistoryEntry entry;
    AnnotationKind kind = ANNOTATION_NONE;
    // Read before the push, so an annotation that cannot be read leaves the history untouched.
    if (!read_annotation_place(book_link, id, entry, kind))
        return false;
    // Going to the entry can end this frame. The reference tells whether it still lives, and no
    // member may be used after that call until it has been checked.
    WidgetRef alive(this);
    // The place being left is pushed before the move, as afterwards the frame already shows the
    // new one.
    if (push) {
        bool pushed = false;
        (void)m_history.push_history(pushed);
    }
    if (!m_history.go_to_history_entry(entry, true) || !alive)
        return false;
    // The overlay covers only the range shown, so a drawing can be opened only once its place has
    // been reached. The drawing branch of open_annotation does not navigate, so the two methods do
    // not call each other endlessly.
    if (kind == ANNOTATION_DRAWING)
        (void)open_annotation(id, 0);
    if (any_of(kind, ANNOTATION_AUDIO_PLACE) && m_controller)
        m_controller->start_audio();
    return true;
}

// Notes, corrections and links are followed to their linked record, or shown by the controller
// when they have none; a drawing is opened in the overlay. Any other kind answers false.
bool PageFrame::open_annotation(uint32_t id, uint32_t flags)
{
    BookAnnotationFile* store = m_annotations.get();
    if (!store)
        return false;
    const AnnotationKind kind = store->bookmark_kind(id);
    if (kind == ANNOTATION_NOTE || kind == ANNOTATION_CORRECTION || kind == ANNOTATION_LINK) {
        const uint32_t linked = store->bookmark_tag_value(id);
        if (linked == ANNOTATION_NO_RECORD) {
            if (!m_controller)
                return false;
            m_controller->show_annotation(*this, id);
            return true;
        }
        String target;
        // bookmark_text answers true when the annotation has no target text.
        if (store->bookmark_text(id, target) || target.is_empty())
            return go_to_annotation(nullptr, linked, true);
        // The target record is kept here; the place it names is the other book's.
        SharedWString link;
        HistoryEntry entry;
        // Both the link and the saved place are checked before the history is pushed, so a broken
        // target leaves the reader where he was.
        if (!link.assign_string(target) || !entry.place_link.parse_link_form(link)
            || !read_place(*store, linked, entry))
            return false;
        entry.place_link.fragment.release();
        bool pushed = false;
        (void)m_history.push_history(pushed);
        return m_history.go_to_history_entry(entry, false);
    }
    if (kind == ANNOTATION_DRAWING) {
        uint32_t start = 0, end = 0;
        // The overlay must be given the range shown and refreshed before open_item, which can
        // otherwise miss an id that is not among its items yet.
        if (!m_overlay || !current_range(start, end))
            return false;
        (void)m_overlay->set_range(start, end, store);
        m_overlay->refresh_items();
        return m_overlay->open_item(id);
    }
    return false;
}

// Opens the next live item after index: -1 starts at item 0, and 3 starts at item 4. Deleted and
// empty slots are skipped, and the search does not wrap round at the end.
bool PageFrame::open_overlay_item(int32_t index)
{
    uint32_t start = 0, end = 0;
    if (!m_overlay || !m_annotations || !m_formatter || !current_range(start, end))
        return false;
    (void)m_overlay->set_range(start, end, m_annotations.get());
    m_overlay->refresh_items();
    uint32_t id = ANNOTATION_NO_RECORD;
    for (uint32_t i = index < 0 ? 0 : uint32_t(index) + 1; i < m_overlay->item_count(); ++i) {
        const uint32_t each = m_overlay->item(i).id;
        if (each != DELETED_OVERLAY_ITEM && each != NO_OVERLAY_ITEM) {
            id = each;
            break;
        }
    }
    if (id == ANNOTATION_NO_RECORD)
        return false;
    if (m_controller)
        m_controller->refresh_controls();
    return open_annotation(id, 0);
}

// ---- the two-step link ----

void PageFrame::begin_link_from_selection()
{
    if (!m_annotations)
        return;
    uint32_t start = 0, end = 0;
    SharedWString text;
    Rect area;
    // The selection is read before the place is saved, and the source is marked as pending only
    // when both succeeded.
    if (!get_selection(start, end, text, area) || !save_current_place(m_two_step_link.source))
        return;
    m_two_step_link.source_range = TextRange(start, end);
    m_two_step_link.source_text = text;
    m_two_step_link.source_pending = LINK_SOURCE_MARKED;
}

void PageFrame::mark_link_target()
{
    if (!m_annotations || !save_current_place(m_two_step_link.target))
        return;
    // Released first, so that an unanswered question leaves an empty title and not the one of an
    // earlier target.
    m_two_step_link.target_title.release();
    (void)ask_document(ASK_TITLE, &m_two_step_link.target_title);
    m_two_step_link.target_flag = 1;
}

// Writes two records into the source's book: a link target holding the place to go to, and the
// link itself, whose tag value is the target's id. open_annotation follows that pair. If a step
// fails before the closing write, the records made so far are deleted again.
void PageFrame::finish_link(bool push)
{
    if (!m_two_step_link.ready())
        return;
    // The link belongs to the source's book.
    const bool source_here = m_document && m_two_step_link.source.place_link.compare(m_link) == 0;
    Ref<BookAnnotationFile> other;
    bool opened = false;
    BookAnnotationFile* store = m_annotations.get();
    if (!source_here) {
        SharedWString text;
        OebLink parsed;
        if (!m_two_step_link.source.place_link.compose(text, true))
            return;
        // Opened for writing this time, as the records go into that book's file and not into the
        // one shown here.
        other = open_book_store(m_document_manager, text, false, parsed, opened);
        store = other.get();
    }
    if (!store)
        return;
    const bool same_document
        = m_two_step_link.source.place_link.compare(m_two_step_link.target.place_link) == 0;
    // The target record covers an empty range at its text offset: it names a place and marks no
    // text.
    const uint32_t target_start = uint32_t(m_two_step_link.target.position[1]);
    const uint32_t target = store->add_bookmark(target_start, target_start,
        uint32_t(m_two_step_link.target.position[0]), uint32_t(m_two_step_link.target.position[1]),
        0, ANNOTATION_LINK_TARGET);
    if (target == ANNOTATION_NO_RECORD)
        return;
    // The view state goes with the target, so that following the link restores the view and not
    // just the offset.
    if (store_state(*store, target, m_two_step_link.target)) {
        (void)store->delete_bookmark(target);
        return;
    }
    SharedWString target_link;
    // The link text is composed only for a target in another document. Within one document it
    // stays empty, set_text then skips it, and open_annotation takes the missing text to mean this
    // book.
    if (!same_document && !m_two_step_link.target.place_link.compose(target_link, true)) {
        (void)store->delete_bookmark(target);
        return;
    }
    // The note names the target by title and first position: "Chapter 2" and 37 give "Chapter 2
    // (37)".
    SharedWString note = m_two_step_link.target_title;
    const bool note_made = note.append_chars(u" (", 2)
        && note.append_int(m_two_step_link.target.position[0]) && note.append_chars(u")", 1);
    const uint32_t id = note_made
        ? store->add_bookmark(m_two_step_link.source_range.start, m_two_step_link.source_range.end,
            uint32_t(m_two_step_link.source.position[0]),
            uint32_t(m_two_step_link.source.position[1]), LINK_ANNOTATION_EXTRA, ANNOTATION_LINK)
        : ANNOTATION_NO_RECORD;
    const bool failed = id == ANNOTATION_NO_RECORD
        || set_text(*store, id, note, &BookAnnotationFile::set_bookmark_note)
        || store_state(*store, id, m_two_step_link.source)
        || set_text(
            *store, id, m_two_step_link.source_text, &BookAnnotationFile::set_bookmark_label)
        || store->set_bookmark_tag_value(id, target)
        || set_text(*store, id, target_link, &BookAnnotationFile::set_bookmark_text);
    // Both records go together: a target without its link could not be reached, and a link without
    // its target would lead nowhere.
    if (failed) {
        if (id != ANNOTATION_NO_RECORD)
            (void)store->delete_bookmark(id);
        (void)store->delete_bookmark(target);
        return;
    }
    // A file opened here is written back now; when that fails the link is
    // gone and the target stays marked, so that it can be made again.
    if (opened && other->close())
        return;
    m_two_step_link.target.clear();
    m_two_step_link.target_flag = 0;
    report_annotation_change(id, false);
    // Without push the frame stays where it is and only the target is cleared, so the source keeps
    // its mark.
    if (!push)
        return;
    lay_out_marks_again();
    (void)m_history.go_to_history_entry(m_two_step_link.source, false);
    m_two_step_link.source.clear();
    m_two_step_link.source_pending = 0;
}

// ---- the book's index ----

bool PageFrame::go_to_random_entry(const SharedWString& text)
{
    PageDocument* document = m_document.get();
    if (!document)
        return false;
    Ref<BookDatabase> index;
    // A text names the index to draw from; an empty one means the book's main index.
    if (!text.is_empty()) {
        DocumentSource* source = document->source();
        LinkTarget target;
        if (!source
            || !source->resolve_target(text.chars(), text.length(), TARGET_INDEX, -1, target)
            || target.position < 0)
            return false;
        index = document->open_index_at(target.position);
    } else {
        index = document->open_index(MAIN_INDEX_KIND, nullptr);
    }
    // An index without entries must be turned away here, since the modulo below would divide by
    // zero.
    if (!index || !index->header().usable() || index->header().total_entries == 0)
        return false;
    // The remainder is an entry number from 0 to total_entries - 1: a random value of 1007 over
    // 250 entries gives entry 7.
    const uint32_t chosen = m_random.next() % index->header().total_entries;
    uint32_t position = 0;
    // Entry numbers are passed as signed values, so a larger one is refused before the cast could
    // turn it negative.
    if (chosen > uint32_t(INT32_MAX)
        || !entry_text_position(*index, index->number_to_position(int32_t(chosen)), position))
        return false;
    // The text position has been copied out already, so the index need not be held while the page
    // moves.
    index.reset();
    return go_to_position(position);
}

} // namespace quil
