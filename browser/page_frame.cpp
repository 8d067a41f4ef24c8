// The page frame: opening links, showing documents, the contents that show
// them, moves, the history of places and repaint batching.
#include "browser/page_frame.h"

#include "bookfile/annotation_store.h"
#include "bookfile/document_source.h"
#include "browser/book_documents.h"
#include "browser/book_form_index.h"
#include "browser/frame_form_link.h"
#include "browser/frame_history_link.h"
#include "browser/frame_overlay_link.h"
#include "browser/frame_queries.h"
#include "browser/image_view.h"
#include "browser/page_script_context.h"
#include "core/files/path_text.h"
#include "database/object_database.h"
#include "database/page_document.h"
#include "layout/content_document.h"
#include "layout/link_action.h"
#include "resources/string_ids.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <new>
#include <string>

namespace quil {

namespace {

// Target kinds of a document source.
constexpr int32_t TARGET_ANCHOR = 0;
// Kind for the names "start" and "toc" and for the numbered targets read through list_item.
constexpr int32_t TARGET_GUIDE = 2;
// Scroll-bar policies of the page view.
constexpr int32_t SCROLL_POLICY_CONTINUOUS = 2, SCROLL_POLICY_NONE = 3;

// The length must be equal, so a fragment that merely begins with the audio text is refused here;
// starts_with_audio takes that one as well.
bool is_audio_fragment(const SharedWString& fragment)
{
    return fragment.length() == AUDIO_FRAGMENT_LENGTH
        && fragment.compare_chars(AUDIO_FRAGMENT, AUDIO_FRAGMENT_LENGTH, false) == 0;
}

// Accepts further characters after the audio text, so save_reading_state still takes a longer
// audio fragment for an audio place.
bool starts_with_audio(const SharedWString& fragment)
{
    return fragment.length() >= AUDIO_FRAGMENT_LENGTH
        && fragment.compare_chars(AUDIO_FRAGMENT, AUDIO_FRAGMENT_LENGTH, true) == 0;
}

bool has_hash(const SharedWString& text)
{
    return link_has_hash(text);
}

// The link a document keeps, as the frame's link (no fragment).
OebLink link_of_document(PageDocument& document)
{
    OebLink link = document.link();
    // The frame sets its own fragment in install_content, once a content has been chosen, so the
    // one kept with the document must not come along in the copy.
    link.fragment.release();
    return link;
}

// The link written as text (a path decoded, without query, as the user
// reads it); the special pages, which have no text form,
// by their command word.
SharedWString link_text(const OebLink& link)
{
    SharedWString text;
    if (link.compose(text, false))
        return text;
    // Whatever the failed compose left is dropped, so the command word starts from an empty text.
    // A special page whose code is not in OEB_COMMANDS gives an empty text.
    text.release();
    if (link.kind == LINK_SPECIAL_PAGE)
        for (const OebWord& word : OEB_COMMANDS)
            if (word.code == link.code) {
                // The words of the table end with a zero, while append_chars wants a count. A word
                // "library" comes out as "oeb:library".
                uint32_t n = 0;
                while (word.word[n])
                    ++n;
                (void)text.append_chars(u"oeb:", 4);
                (void)text.append_chars(word.word, n);
                break;
            }
    return text;
}

// True as soon as one record loads as TAG_BKMK. A store without a database counts as having no
// annotations.
bool has_any_annotation(BookAnnotationFile& store)
{
    RecordDatabase* db = store.database();
    const uint32_t count = db ? db->record_count() : 0;
    bool found = false;
    // Record 0 is passed over, and numbers stop at 0xFFFF because load_record takes 16 bits. With
    // a count of 5, records 1 to 4 are tried until one matches.
    for (uint32_t i = 1; i < count && i <= 0xFFFF && !found; ++i) {
        uint32_t length = 0;
        found = store.load_record(uint16_t(i), length, TAG_BKMK) != nullptr;
        // The cursor is let go after each try, matched or not; the loaded record serves solely for
        // the null test above.
        store.release_cursor();
    }
    return found;
}

// Keeps a saved place in the book's annotation file as its reading place
// (or its audio place); true when it was written.
bool keep_place(BookAnnotationFile& store, HistoryEntry& entry, bool audio)
{
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t n = 0;
    if (!copy_state_block(entry.state, bytes, n))
        return false;
    // The two position words go through unsigned and come back through a cast to int32_t in
    // go_to_saved_position, so a negative value survives the trip.
    const uint32_t first = uint32_t(entry.position[0]), second = uint32_t(entry.position[1]);
    // The setters answer true when they failed.
    return audio ? !store.set_second_position(first, second, bytes.get(), n)
                 : !store.set_first_position(first, second, bytes.get(), n);
}

} // namespace

// Copies the whole stream from its beginning, whatever its cursor. False when memory runs out or
// the stream is in error; n is set even then, so callers must test the answer before using the
// bytes.
bool copy_state_block(ByteStream& state, std::unique_ptr<uint8_t[]>& bytes, uint32_t& n)
{
    n = state.length();
    // At least one byte is allocated, so an empty state still gives a non-null block and is not
    // mistaken for a failed allocation.
    bytes.reset(new (std::nothrow) uint8_t[n ? n : 1]);
    if (!bytes || !state.is_ok())
        return false;
    state.bytes().read_at(0, bytes.get(), n);
    return true;
}

// ---- construction and wiring ----

PageFrame::PageFrame()
    : m_script_object(*this)
    , m_form_link(std::make_unique<FormLink>(*this))
    , m_reading_aloud(*this)
    , m_history_link(std::make_unique<HistoryLink>(*this))
    , m_overlay_link(std::make_unique<OverlayLink>(*this))
    , m_history(*m_history_link)
    , m_page_view(*this)
{
    m_forms.set_window_context(m_form_link.get());
    m_forms.set_index_maker(make_book_form_index);
    // The same empty link that close_document leaves, so a frame without a document looks alike
    // before the first open and after a close.
    m_link.kind = LINK_EMPTY;
    // Both bars start without scrolling; set_scroll_mode later changes bar 1 alone.
    m_page_view.set_bar_mode(0, SCROLL_POLICY_NONE);
    m_page_view.set_bar_mode(1, SCROLL_POLICY_NONE);
}

// The document is closed first, because closing still uses the overlay, the history and the page
// view: it puts an open drawing back and saves the reading place. They are taken down after it.
PageFrame::~PageFrame()
{
    close_document();
    m_overlay.reset();
    clear_history();
    m_page_view.detach();
}

// The frame keeps the context too: invalidate sends repaints to it, and start hands it to the
// overlay it makes.
void PageFrame::set_drawing_context(DrawingContext* context)
{
    m_drawing_context = context;
    m_page_view.set_drawing_context(context);
}

QueryServices PageFrame::query_services()
{
    // Made on first use. When memory runs out the caller gets empty services, and the next call
    // tries again.
    if (!m_queries)
        m_queries.reset(new (std::nothrow) FrameQueries(*this));
    return m_queries ? m_queries->services() : QueryServices();
}

// ---- opening links ----

OebLink PageFrame::location_link()
{
    // This link is the base that open_link and locate_picture resolve against. Without a document
    // it is of the empty kind.
    if (!m_document) {
        OebLink none;
        none.kind = LINK_EMPTY;
        return none;
    }
    OebLink base = m_link;
    SharedWString text;
    // A document that provides no data, or a link with no text form, is its own base. The later
    // failures fall back to the same plain link, so the caller gets a base in each case.
    if (!m_document->provides_data() || !base.compose(text, false))
        return base;
    // A document of a file of its own is the folder its parts live in: the
    // part of the page shown, or the file itself, ends with a backslash.
    SharedWString part;
    // The part is named by the page now shown, so this needs the page view and a position of at
    // least 0; otherwise the text ends at the backslash and stands for the file itself.
    DocumentSource* source = m_document->source();
    const int64_t at = current_position();
    const bool named = m_content_is_page_view && source && at >= 0
        && source->part_name_at(uint32_t(at), part) && !part.is_empty();
    if (!text.append_chars(u"\\", 1))
        return base;
    if (named) {
        // The source may part its names with slashes while the link uses backslashes. For a book
        // "b.x" showing part "text/one.htm" the text becomes "b.x\text\one.htm".
        for (uint32_t i = 0; i < part.length(); ++i) {
            const char16_t c = part[i] == u'/' ? u'\\' : part[i];
            if (!text.append_chars(&c, 1))
                return base;
        }
    }
    SharedWString query;
    // The path goes through url_code before the query is added, so the query of the document's own
    // link is joined on just as it was taken.
    if (!text.url_code(true, true)
        || (link_query_part(base.text, query, true) && !text.append(query)))
        return base;
    OebLink recomposed;
    if (!recomposed.parse_link_form(text))
        return base;
    return recomposed;
}

// With as_is the text is parsed as a complete link; otherwise it is resolved against
// location_link, so a relative link depends on the page shown. False comes back without touching
// the document when the text is no link.
bool PageFrame::open_link(const SharedWString& text, bool as_is)
{
    OebLink link;
    if (as_is) {
        // A text without a fragment leaves the link's empty.
        (void)link_fragment_part(text, link.fragment);
        if (!link.parse(text, true))
            return false;
    } else if (!link.resolve(text, location_link())) {
        return false;
    }
    return open_resolved_link(link);
}

// Opens text but lets the frame record the query of kept in place of the submitted one. When kept
// has no query this is a plain open_link.
bool PageFrame::open_submission(const SharedWString& text, const SharedWString& kept)
{
    SharedWString query;
    if (!link_query_part(kept, query, true))
        return open_link(text, false);
    // The pointer is to a local, so it must be cleared before returning. attach_document reads it
    // during the open, which is why it is a member and not an argument.
    m_kept_query = &query;
    const bool opened = open_link(text, false);
    m_kept_query = nullptr;
    return opened;
}

// Like open_link with as_is, but it hands back the outcome, with the document when the open
// succeeded.
OpenResult PageFrame::open_link_as_is(const SharedWString& text)
{
    OebLink link;
    OpenResult outcome;
    WidgetRef alive(this);
    // A text without a fragment leaves the link's empty.
    (void)link_fragment_part(text, link.fragment);
    // The tests run in this order because an open can destroy the frame: m_document may be read
    // only while alive still holds. It is filled in here since open_resolved_link empties
    // opening.document.
    if (link.parse(text, true) && open_resolved_link(link, outcome) && alive)
        outcome.document = m_document;
    return outcome;
}

bool PageFrame::open_resolved_link(const OebLink& link)
{
    OpenResult outcome;
    return open_resolved_link(link, outcome);
}

// The common path of the opens: it pushes the place being left, gets the document, shows it, and
// on failure tells the user and takes the push back. The word list and the history are handed to
// open_command_page before any of this.
bool PageFrame::open_resolved_link(const OebLink& link, OpenResult& opening)
{
    if (link.kind == LINK_COMMAND_PAGE && (link.code == OEB_WORD_LIST || link.code == OEB_HISTORY))
        return open_command_page(link);
    // Taken now because close_document below may clear the document, and the manager still has to
    // be told where the link was followed from.
    OebLink referrer;
    if (m_document)
        referrer = link_of_document(*m_document);
    else
        referrer.kind = LINK_EMPTY;

    WidgetRef alive(this);
    // Only the normal mode is changed, and it is put back after the show; a caller's mode such as
    // HISTORY_SUPPRESSED stays. Showing a fragment asks for a push again through go_to_position,
    // while this mode is set.
    const bool set_mode = m_history.history_mode() == HISTORY_NORMAL;
    if (set_mode)
        m_history.set_history_mode(HISTORY_ONE_PUSH);
    bool pushed = false;
    (void)m_history.push_history(pushed);

    bool ok = false;
    ShowResult shown;
    if (link.kind == LINK_SPECIAL_PAGE) {
        show_special_page(link.code, ok);
    } else {
        // For these links the old document is closed before the new one is asked for. A failure
        // then leaves the frame empty, and undo_history_push shows the old place again.
        if (link.is_command_page_or_book_part())
            close_document();
        // The manager gives the link the document is kept under, and a
        // path into a book the fragment of its part.
        OebLink opened = link;
        // The manager may change opened, its fragment included, so the show below uses opened
        // while the failure report names the link as it was asked for.
        if (m_document_manager)
            opening = m_document_manager->get_document(
                opened, referrer.kind == LINK_EMPTY ? nullptr : &referrer);
        // Getting the document can end the frame; from here no member may be touched unless alive
        // holds.
        if (!alive)
            return false;
        if (opening.opened())
            shown = show_document(opening.document.get(), opened.fragment, true);
        ok = shown.shown;
        // The frame holds its own reference after a successful show, so the outcome gives up its
        // one and keeps just what report_open_failure needs.
        opening.document.reset();
    }
    if (!alive)
        return ok;
    // Put back before the failure is reported, since undo_history_push reads the mode, suppresses
    // it and restores what it read.
    if (set_mode)
        m_history.set_history_mode(HISTORY_NORMAL);
    if (!ok)
        report_open_failure(link, nullptr, opening, shown, pushed);
    return ok;
}

// Special pages are shown by the controller and leave the frame's document alone. Without a
// controller, or for another code, ok stays false and the caller reports a failure.
void PageFrame::show_special_page(int32_t code, bool& ok)
{
    ok = false;
    if (!m_controller)
        return;
    if (code == OEB_LIBRARY) {
        m_controller->show_library();
        ok = true;
    } else if (code == OEB_BOOKMARKS) {
        // With no annotations the user gets a message instead, yet the page counts as opened: a
        // failure here would add an error box and undo the history push.
        if (m_annotations && has_any_annotation(*m_annotations))
            m_controller->show_bookmarks();
        else
            m_controller->message_box(
                STR_INFORMATION, STR_THERE_IS_NO_ANNOTATION_SELECT, MESSAGE_INFORMATION);
        ok = true;
    }
}

// Tells a failure once, by the most specific teller: first the show's own message, then the
// manager's, then silence if the opening is quiet. The general box comes up when none of these
// applied.
void PageFrame::report_open_failure(const OebLink& link, const SharedWString* command,
    const OpenResult& opening, const ShowResult& shown, bool pushed)
{
    const bool told = tell_show_failure(shown)
        || (m_document_manager && m_document_manager->tell(opening)) || opening.quiet;
    if (!told && m_controller) {
        // Two texts fill the message: the link as the user reads it, and the command in
        // parentheses. The second stays empty when no command is given.
        SharedWString texts[2];
        texts[0] = link_text(link);
        if (command && !command->is_empty()) {
            (void)texts[1].append_chars(u"(", 1);
            (void)texts[1].append(*command);
            (void)texts[1].append_chars(u")", 1);
        }
        (void)m_controller->message_box_with_text(
            NO_CAPTION, STR_COULD_NOT_OPEN, MESSAGE_ERROR, texts, 2);
    }
    // Without a push of this open's own, the newest history entry belongs to an earlier move and
    // must stay.
    if (pushed)
        undo_history_push();
}

// True means the user was told, which keeps report_open_failure from putting up a second box. A
// failure without a message answers false.
bool PageFrame::tell_show_failure(const ShowResult& shown)
{
    if (shown.shown || !shown.message || !m_controller)
        return false;
    // An error box has only OK: its answer says nothing.
    (void)m_controller->message_box(NO_CAPTION, shown.message, MESSAGE_ERROR);
    return true;
}

// Takes back the push of a failed open and, if the frame no longer shows the place it left, goes
// back there.
void PageFrame::undo_history_push()
{
    HistoryEntry left;
    if (!m_history.undo_push(left))
        return;
    // A failed open may have closed the place it left: it is shown again.
    if (!m_document || left.place_link.compare_with_fragment(m_link, m_link.fragment) != 0) {
        // Going back runs through the usual moves, which push; the history is suppressed meanwhile
        // so that the undo adds no entry, then set to the mode found.
        const int32_t mode = m_history.history_mode();
        m_history.set_history_mode(HISTORY_SUPPRESSED);
        (void)m_history.go_to_history_entry(left, true);
        m_history.set_history_mode(mode);
    }
}

// Attaches the document, picks the content the fragment asks for, then restores a place or
// repaints. An opened link comes with push set; the history comes through open_and_show with push
// false and sets the position itself.
ShowResult PageFrame::show_document(
    PageDocument* document, const SharedWString& fragment, bool push)
{
    bool changed = false;
    if (!attach_document(document, changed, 0))
        return {};
    SharedWString chosen = fragment;
    // A link without a fragment goes to the audio place when the last save marked that place
    // valid, so a book left while listening opens there again.
    if (push && chosen.is_empty() && m_annotations && m_annotations->second_position_valid())
        chosen = SharedWString(AUDIO_FRAGMENT);
    bool full = false;
    ShowResult selected = select_content(chosen, changed, full, false);
    // A document without a content is not kept: the frame is closed down to its empty state and
    // the reason is passed up.
    if (!selected) {
        close_document();
        return selected;
    }
    // The moves and repaints up to end_update are gathered into one repaint.
    begin_update();
    finish_show(push, changed, full, true);
    // select_content ran without notifying, so the notice is still owed unless a move on the way
    // has already given it. Without push it stays pending.
    if (m_notice_pending && push)
        position_changed();
    end_update();
    return selected;
}

// Makes document the frame's, closing the one before. The caller must hold a reference of its own,
// since closing releases the frame's, which may be to this same document.
bool PageFrame::attach_document(PageDocument* document, bool& changed, int32_t part_offset)
{
    changed = false;
    if (!document)
        return false;
    OebLink incoming = link_of_document(*document);
    // The same document at the same part stays attached and changed stays false. When the link was
    // rewritten with a kept query it no longer matches the document's, so the document itself is
    // compared instead.
    if (m_document && m_part_offset == part_offset
        && (m_link.compare(incoming) == 0 || (m_link_kept && m_document.get() == document)))
        return true;
    changed = true;
    // The old document must be closed while m_part_offset and m_link are still its own: closing
    // drops the forms by that offset and refreshes the controller's entry by that link.
    close_document();
    m_part_offset = part_offset;
    m_document = Ref<PageDocument>(document);
    m_link = incoming;
    m_link_kept = false;
    // The submitted query is cut off and the kept one put in its place. A link "page?a=1&b=2"
    // opened with the kept query "?a=1" is recorded as "page?a=1". A link without a question mark
    // stays as it is.
    if (m_kept_query) {
        // Nothing the frame records of the page holds the submission's secrets.
        const uint32_t mark = m_link.text.index_of_char(u'?');
        if (mark < m_link.text.length()) {
            SharedWString kept;
            kept.assign_substring(m_link.text, 0, mark);
            // Without room for the kept query the link keeps no query.
            if (!kept.append(*m_kept_query))
                kept.assign_substring(m_link.text, 0, mark);
            m_link.text = kept;
            m_link_kept = true;
        }
    }

    // Only a whole book in the main frame becomes the controller's current book and gets an
    // annotation store. For others m_annotations stays null from the close above, and the code
    // that saves or restores places skips them.
    if (is_main_frame() && part_offset == 0 && !m_link.is_command_page_or_book_part()
        && document->document_kind() == 0) {
        SharedWString current;
        if (m_link.compose(current, true))
            m_controller->set_current_book_link(current);
        if (m_controller->annotations_enabled() && m_document_manager)
            m_annotations = m_document_manager->open_annotation_store(document);
        else
            m_annotations.reset();
    }
    if (!m_is_child) {
        // The forms belong to the main frame, which may be another one than this. Child frames
        // leave the registry's document alone.
        FormRegistry& forms = main_forms();
        forms.set_document(document);
        uint32_t length = 0;
        const uint8_t* block = m_annotations ? m_annotations->browser_list(length) : nullptr;
        // The block is what save_reading_state wrote with set_browser_list. A length that is not a
        // multiple of 4 is not read at all.
        if (block && length > 0 && length % 4 == 0) {
            ByteStream in;
            in.write(block, length);
            // Reading has to begin at the first byte, and the write above went through the same
            // stream.
            in.set_cursor(0);
            // A damaged block only loses the kept form values.
            if (in.is_ok())
                (void)forms.load_states(in);
        }
    }
    return true;
}

// Saves the reading state, then takes the contents apart before the document they show. The frame
// ends with an empty link and no content, and calling it again without a document is harmless:
// there is little left to drop.
void PageFrame::close_document()
{
    m_reading_aloud.drop();
    closing();
    if (!m_document) {
        m_annotations.reset();
        return;
    }
    // The scripts of a book end with it: the window's next document starts
    // in a global scope of its own (the frame that holds the scripts only).
    PageScriptContext* scripts = nullptr;
    // Found now, because the test needs the document; the scope is renewed at the very end, when
    // the contents and the document have been let go.
    if (m_document->document_kind() == 0 && m_part_offset == 0)
        scripts = page_script_context();
    if (m_document->document_kind() == 0) {
        // An open drawing goes back into the book's file before it closes.
        if (m_overlay)
            (void)m_overlay->reset(true);
        // The place is read from the formatter and the values from the forms, so both must still
        // exist here. With true this also lets the annotation store go.
        save_reading_state(true);
        if (!m_is_child)
            main_forms().drop_forms(m_part_offset);
        // The page view, and below it the formatter's pointers back to this frame, are unhooked
        // before the formatter is given back to the document.
        if (m_content_is_page_view)
            m_page_view.set_formatter(nullptr);
        if (m_formatter) {
            m_formatter->set_listener(nullptr);
            m_formatter->set_item_host(nullptr);
        }
        // The document that made the formatter and its context takes them back, even when just one
        // of the two exists.
        if (m_formatter || m_formatter_context)
            m_document->release_formatter(m_formatter_context, m_formatter);
        m_formatter = nullptr;
        m_formatter_context = nullptr;
    }
    drop_owned_content();
    drop_page_view_content();
    // The picture host was made for this book and its link; record_picture makes a new one for the
    // next book.
    m_pictures.reset();
    m_document.reset();
    m_annotations.reset();
    m_link = OebLink();
    m_link.kind = LINK_EMPTY;
    // A scope that cannot be made again leaves the window without scripts
    // rather than with the closed book's.
    if (scripts)
        (void)scripts->renew();
}

// Writes the reading place, the audio place and the form values to the annotation file. With
// release the frame gives up the store afterwards; otherwise it keeps it and saves. Without a
// store nothing happens, not even the controller's refresh.
void PageFrame::save_reading_state(bool release)
{
    if (!m_annotations)
        return;
    bool audio_saved = false;
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    // The formatter is asked for the place even if another content is in front, so the reading
    // place is kept along with an audio place.
    if (m_formatter && source && source->keeps_positions()) {
        HistoryEntry entry;
        if (m_history.save_place(entry, true))
            (void)keep_place(*m_annotations, entry, false);
    }
    // An audio place is kept when a content of its own is shown for an audio fragment. In other
    // cases audio_saved stays false and the old audio place is marked not valid, so show_document
    // will not choose it.
    if ((!m_content_is_page_view || !m_formatter) && starts_with_audio(m_link.fragment)
        && m_content_owned) {
        HistoryEntry entry;
        audio_saved = m_history.save_place(entry, false) && keep_place(*m_annotations, entry, true);
    }
    (void)m_annotations->set_second_position_valid(audio_saved);
    if (!m_is_child) {
        ByteStream states;
        // The registry gets release too, and the stream is written in the form that
        // attach_document loads again.
        if (m_forms.save_states(states, release) && states.is_ok()) {
            const uint32_t n = states.length();
            std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n ? n : 1]);
            if (bytes) {
                states.bytes().read_at(0, bytes.get(), n);
                (void)m_annotations->set_browser_list(bytes.get(), n);
            }
        }
    }
    if (release)
        m_annotations.reset();
    else
        (void)m_annotations->save();
    // m_link still names the document here; close_document clears it after this call.
    if (m_document && m_controller)
        m_controller->refresh_entry(m_link);
}

// ---- contents ----

void PageFrame::drop_owned_content()
{
    if (!m_content_owned)
        return;
    // The widget is unhooked while the content that gave it still exists.
    if (Widget* w = m_content_owned->widget())
        w->detach();
    m_content_owned.reset();
}

// The page view is a member and is used again, so it is merely unhooked. The formatter stays in
// m_formatter, and make_page_view_content can put it back without starting it anew.
void PageFrame::drop_page_view_content()
{
    if (!m_content_is_page_view)
        return;
    m_page_view.set_formatter(nullptr);
    m_page_view.detach();
    m_content_is_page_view = false;
}

// The flag goes first, so make_page_view_content sets it before it lays anything out. Null when
// the frame shows nothing.
Widget* PageFrame::content_widget()
{
    if (m_content_is_page_view)
        return &m_page_view;
    return m_content_owned ? m_content_owned->widget() : nullptr;
}

int32_t PageFrame::content_kind()
{
    if (m_content_is_page_view)
        return FRAME_CONTENT_PAGE_VIEW;
    return m_content_owned ? m_content_owned->kind() : FRAME_CONTENT_NONE;
}

// Chooses by the fragment's marker: none gives a picture view or the pages, a name asks the
// content maker, a number asks it for that image. full tells the caller that the whole window
// needs repainting.
ShowResult PageFrame::select_content(
    const SharedWString& fragment, bool changed, bool& full, bool notify)
{
    full = false;
    if (!changed) {
        // Nothing to do when the same content is already there. A fragment with a hash goes on, as
        // it names a place inside the document.
        if (!has_hash(fragment) && fragment.compare(m_link.fragment, false) == 0
            && (m_content_is_page_view || m_content_owned))
            return {true};
        drop_owned_content();
        drop_page_view_content();
        full = true;
    }
    // Stays below 0 for a marker that is a name; that is how the second and third cases below are
    // told apart.
    int64_t number = -1;
    SharedWString name;
    std::unique_ptr<FrameContent> made;
    if (!link_marker_value(fragment, number, name)) {
        // A picture file shows in the image view rather than as pages.
        made = make_picture_file_view(*this);
        if (!made)
            if (ShowResult page_view = make_page_view_content(); !page_view)
                return page_view;
    } else if (number < 0) {
        bool failed = false;
        if (m_content_maker)
            made = m_content_maker->make_marker_content(*this, name, failed);
        if (failed)
            return {};
        // The maker may have no content for the name without having failed; the pages are shown
        // then.
        if (!made)
            if (ShowResult page_view = make_page_view_content(); !page_view)
                return page_view;
    } else {
        // Image numbers are handed on as 32 bits, so a larger one is refused rather than cut to
        // some other image's number.
        if (!m_content_maker || number > int64_t(UINT32_MAX))
            return {};
        ShowResult failed;
        made = m_content_maker->make_image_content(*this, uint32_t(number), failed.message);
        if (!made)
            return failed;
    }
    if (made)
        full = true;
    install_content(std::move(made), fragment, notify);
    return {true};
}

// Puts the chosen content into the frame. A null made means that make_page_view_content has
// already set up the page view, and just the fragment, parent and layout remain.
void PageFrame::install_content(
    std::unique_ptr<FrameContent> made, const SharedWString& fragment, bool notify)
{
    if (made) {
        drop_owned_content();
        drop_page_view_content();
        m_content_owned = std::move(made);
    }
    m_link.fragment = fragment;
    if (Widget* w = content_widget()) {
        // A widget already in the frame is not parented and shown a second time.
        if (w->parent() != this) {
            (void)w->set_parent(this);
            (void)w->show(true);
        }
        Rect remaining;
        // Before the frame has been given an area there is nothing to lay out; PageFrame::layout
        // does it when the area comes.
        if (m_area.width > 0 || m_area.height > 0)
            w->layout(m_area, remaining);
    }
    if (m_controller)
        m_controller->content_changed(m_document.get(), content_kind());
    // A caller that passes false gives the notice itself later: show_document after restoring the
    // place, prepare_move's callers through finish_move.
    if (notify)
        position_changed();
    else
        m_notice_pending = 1;
}

ShowResult PageFrame::make_page_view_content()
{
    if (!m_document)
        return {};
    // A formatter kept from before is only hooked up again; starting it is for a new one.
    const bool made = !m_formatter;
    if (made) {
        if (!m_document->make_formatter(&m_formatter_context, &m_formatter, m_part_offset)
            || !m_formatter) {
            // A failed make may still have left one of the two behind, and that goes back to the
            // document.
            if (m_formatter_context || m_formatter)
                m_document->release_formatter(m_formatter_context, m_formatter);
            m_formatter = nullptr;
            m_formatter_context = nullptr;
            return {};
        }
    }
    m_page_view.set_formatter(m_formatter);
    // Set before relayout, because content_widget answers the page view only with this flag.
    m_content_is_page_view = true;
    m_formatter->set_cart_store(m_cart_store);
    m_formatter->set_listener(this);
    m_formatter->set_measuring_widget(m_page_view.measuring_widget());
    m_formatter->set_item_host(this);
    if (m_annotations)
        m_formatter->bind_annotations(m_annotations.get());
    // Display settings and area are applied after the formatter is wired and before start, so the
    // first pages are laid out for the real size.
    relayout();
    if (made && !m_formatter->start()) {
        // Only memory that ran out has a reason of its own; a book that
        // cannot be laid out is a book that could not be opened.
        ShowResult failed;
        if (m_formatter->last_error() == PageFormatter::StartError::NO_MEMORY)
            failed.message = STR_NOT_ENOUGH_MEMORY;
        // The page view lets go of the formatter before it is released, and the pointers are
        // cleared so that a later try makes a new one.
        drop_page_view_content();
        m_formatter->set_listener(nullptr);
        m_document->release_formatter(m_formatter_context, m_formatter);
        m_formatter = nullptr;
        m_formatter_context = nullptr;
        return failed;
    }
    return {true};
}

// Goes to the fragment's place, to the saved place, or just repaints. Without push it stops early,
// since the history is about to set the position.
void PageFrame::finish_show(bool push, bool changed, bool full, bool restore)
{
    shown();
    if (m_content_is_page_view && m_overlay)
        m_overlay->refresh_items();
    if (!push)
        return;
    SharedWString hash;
    // A place the fragment names and that was reached wins over the saved one; when it cannot be
    // reached, the saved place is still tried.
    if (restore && link_hash_part(m_link.fragment, hash))
        restore = !go_to_fragment(hash);
    // Restoring is for a newly attached document, shown as pages or as audio. go_to_saved_position
    // asks for its own repaint, hence the return.
    if (changed && restore
        && ((m_content_is_page_view && m_formatter) || is_audio_fragment(m_link.fragment))) {
        (void)go_to_saved_position();
        return;
    }
    request_repaint(full);
}

// Tries the place in the annotation file, then the first page, then the book's named start. False
// when there is nothing to show a place in.
bool PageFrame::go_to_saved_position()
{
    if (!m_formatter && m_link.fragment.is_empty())
        return false;
    if (!m_content_owned && is_audio_fragment(m_link.fragment))
        return false;
    if (!m_document)
        return false;
    // This kind goes without a saved place and is simply repainted.
    if (m_document->document_kind() == 1) {
        request_repaint(true);
        return true;
    }
    if (m_annotations) {
        begin_update();
        HistoryEntry entry;
        entry.place_link = m_link;
        uint32_t first = 0, second = 0, length = 0;
        const uint8_t* bytes = nullptr;
        const bool audio = is_audio_fragment(m_link.fragment);
        // As with the setters in keep_place, true from these getters means failure.
        const bool failed = audio ? m_annotations->second_position(first, second, bytes, length)
                                  : m_annotations->first_position(first, second, bytes, length);
        bool ok = false;
        // Damaged data is passed over: the length must be a multiple of 4, and a length above 0
        // needs bytes. An empty state passes here but is refused below, so the book opens at its
        // start.
        if (!failed && length % 4 == 0 && (bytes || length == 0)) {
            entry.position[0] = int32_t(first);
            entry.position[1] = int32_t(second);
            if (length)
                entry.state.write(bytes, length);
            entry.state.set_cursor(0);
            ok = entry.state.is_ok() && length > 0 && m_history.go_to_history_entry(entry, true);
        }
        end_update();
        if (ok)
            return true;
    }
    // A failed restore can leave the frame without any content; the pages are then made with an
    // empty fragment.
    if (!m_formatter && !m_content_owned) {
        bool full = false;
        const ShowResult shown = select_content(SharedWString(), true, full, false);
        if (!shown) {
            tell_show_failure(shown);
            return false;
        }
    }
    if (m_formatter)
        (void)m_formatter->go_to_page(1);
    LinkTarget start;
    if (is_main_frame() && find_source_target(u"start", TARGET_GUIDE, start)) {
        // The jump to the start is part of opening the book, so it must not become a step of its
        // own in the history.
        const int32_t mode = m_history.history_mode();
        m_history.set_history_mode(HISTORY_SUPPRESSED);
        // A start the book names but cannot show leaves the first page.
        (void)go_to_target(start);
        m_history.set_history_mode(mode);
    }
    request_repaint(true);
    return true;
}

// Closes and opens the same link again. True when there is no document to reload; when the open
// fails the frame stays empty.
bool PageFrame::reload()
{
    if (!m_document)
        return true;
    // A copy is needed, since close_document empties m_link.
    OebLink link = m_link;
    close_document();
    Ref<PageDocument> document = m_document_manager ? m_document_manager->open(link) : nullptr;
    if (!document)
        return false;
    const ShowResult shown = show_document(document.get(), link.fragment, true);
    tell_show_failure(shown);
    return shown.shown;
}

// Makes the overlay once, turns the view to the controller's orientation, then opens something.
// quiet stops before the opening; otherwise the last book is tried and the library is the
// fallback.
bool PageFrame::start(bool quiet)
{
    if (!m_overlay) {
        m_overlay.reset(
            new (std::nothrow) AnnotationOverlay(nullptr, m_drawing_context, m_overlay_link.get()));
        if (!m_overlay)
            return false;
    }
    if (m_controller) {
        // Upright serves for orientation 0 and for any value not listed.
        int32_t command = RC_VIEW_UPRIGHT;
        switch (m_controller->orientation()) {
        case 1:
            command = RC_VIEW_QUARTER;
            break;
        case 2:
            command = RC_VIEW_QUARTER_BACK;
            break;
        case 3:
            command = RC_VIEW_HALF_TURN;
            break;
        default:
            break;
        }
        m_controller->execute(command, 0);
    }
    if (quiet)
        return true;
    if (m_controller && m_controller->reopen_last_link() && open_book_link())
        return true;
    return open_link(SharedWString(u"oeb:library"), false);
}

// Opens the link that attach_document gave the controller for the last main book. False sends
// start on to the library.
bool PageFrame::open_book_link()
{
    if (!m_controller)
        return false;
    SharedWString current = m_controller->current_book_link();
    // The link was kept in its composed form, which gives back exactly the
    // path it was composed from.
    OebLink link;
    if (current.is_empty() || !link.parse_link_form(current))
        return false;
    (void)link_fragment_part(current, link.fragment);
    LoadFlags previous;
    if (m_document_manager)
        previous = m_document_manager->set_load_flags(0, 1);
    // The changed load flags are for this one open; the flags found before are exchanged back
    // whatever the answer.
    const bool ok = open_resolved_link(link);
    if (m_document_manager)
        (void)m_document_manager->exchange_load_flags(previous);
    return ok;
}

bool PageFrame::close()
{
    close_document();
    return true;
}

bool PageFrame::close_view()
{
    return m_controller && m_controller->execute(RC_CLOSE, 0);
}

// Lets go of a file that is to be changed or removed. True when the frame or the manager was
// holding it; the library is then shown in its place.
bool PageFrame::release_file(const String& path, bool force)
{
    bool in_use = false;
    if (m_document) {
        String shown;
        m_link.to_string(shown);
        std::string a = path_to_utf8(shown), b = path_to_utf8(path);
        // The path must be the beginning of the link's text, since a link into a book goes on
        // after the file: "C:\b.x" matches "c:\B.x\one.htm". An empty path matches nothing.
        bool prefix = !b.empty() && a.size() >= b.size();
        for (size_t i = 0; prefix && i < b.size(); ++i) {
            // Only A to Z are folded; the other bytes of the UTF-8 text must be equal.
            auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            prefix = fold(a[i]) == fold(b[i]);
        }
        // Without force, a document that can keep its file is left open.
        if (prefix && (force || !m_document->can_keep_file())) {
            close_document();
            in_use = true;
        }
    }
    // The manager is asked even if the frame held nothing, because it may hold the file for a
    // document not shown here.
    if (m_document_manager && m_document_manager->must_release_file(path, force))
        in_use = true;
    // The file is let go whether or not the library then opens: a library
    // that fails has been told to the user, and the answer is about the file.
    if (in_use)
        (void)open_link(SharedWString(u"oeb:library"), true);
    return in_use;
}

// ---- moves ----

bool PageFrame::prepare_move(bool push, bool& full, bool& switched)
{
    full = switched = false;
    // False means there is nothing to move in, or below that the pages could not be shown. The
    // moves that call this then answer true without moving.
    if (!m_content_is_page_view && !m_content_owned)
        return false;
    // A place the history cannot keep is not kept: the move goes on.
    bool pushed = false;
    if (m_content_is_page_view) {
        if (push)
            (void)m_history.push_history(pushed);
        return true;
    }
    // The content goes whether or not its widget was shown.
    if (Widget* w = m_content_owned->widget())
        (void)w->show(false);
    // Pushed before the content is replaced, so that the entry holds the place being left.
    if (push)
        (void)m_history.push_history(pushed);
    full = true;
    // An empty fragment asks for the pages instead of the content in front, such as a list or an
    // image.
    const ShowResult shown = select_content(SharedWString(), false, full, false);
    if (!shown) {
        tell_show_failure(shown);
        return false;
    }
    switched = true;
    return true;
}

// A move repaints. If the move failed but the content was switched, the notice that select_content
// held back is given now, so the new content still gets painted.
bool PageFrame::finish_move(bool moved, bool full, bool switched)
{
    if (moved)
        request_repaint(full);
    else if (switched)
        position_changed();
    return moved;
}

bool PageFrame::go_to_page(int32_t n)
{
    bool full = false, switched = false;
    if (!prepare_move(true, full, switched))
        return true;
    // Page 0 is no page; go_to_saved_position uses 1 for the first.
    if (n == 0 || !m_formatter)
        return finish_move(false, full, switched);
    return finish_move(m_formatter->go_to_page(n), full, switched);
}

bool PageFrame::move(int32_t kind)
{
    // Lists have no pages to turn: the move is translated to a command for the list's widget, and
    // no history entry is made. A kind not named here becomes RC_NEXT_PAGE.
    if (m_content_owned && is_list_content(m_content_owned->kind())) {
        int32_t command = RC_NEXT_PAGE;
        switch (kind) {
        case MOVE_NEXT:
            command = RC_NEXT_NAVIGATION;
            break;
        case MOVE_NEXT_THREE:
            command = RC_NEXT_THREE;
            break;
        case MOVE_PREVIOUS_THREE:
            command = RC_PREVIOUS_THREE;
            break;
        case MOVE_PREVIOUS_ENDING:
            command = RC_PREVIOUS_PAGE;
            break;
        case MOVE_PREVIOUS:
            command = RC_PREVIOUS_NAVIGATION;
            break;
        default:
            break;
        }
        if (Widget* w = m_content_owned->widget())
            w->do_command(command);
        return true;
    }
    bool full = false, switched = false;
    if (!prepare_move(false, full, switched))
        return true;
    // The page view turns its page and tells the frame (page_turned); a
    // content switched back to it still owes the whole window a repaint.
    const bool moved = m_page_view.turn(kind);
    return switched ? finish_move(moved, full, switched) : moved;
}

void PageFrame::page_turned(int move, bool moved)
{
    if (moved)
        request_repaint(false);
}

// Pushes the place left and goes to the page with this offset; go_to_fragment, go_to_target and
// show_match end here.
bool PageFrame::go_to_position(uint32_t offset)
{
    bool full = false, switched = false;
    if (!prepare_move(true, full, switched))
        return true;
    if (!m_formatter)
        return finish_move(false, full, switched);
    // Already at this offset: no layout and no repaint. After a switch the shortcut is not taken,
    // because the pages now in front still have to be painted.
    if (m_content_is_page_view && !switched && m_formatter->current_page_offset() == offset)
        return true;
    return finish_move(m_formatter->go_to_offset(offset), full, switched);
}

// Moves first, so that the range is selected on the page now shown. The answer is about the move;
// a selection that fails does not change it.
bool PageFrame::show_match(const TextRange& match)
{
    const bool moved = go_to_position(match.start);
    if (m_content_is_page_view && m_page_view.select_range(match))
        request_repaint(false);
    return moved;
}

// As go_to_position, but through go_to_offset_in_page, and without the shortcut for an offset
// already shown.
bool PageFrame::go_to_position_inside(uint32_t offset)
{
    bool full = false, switched = false;
    if (!prepare_move(true, full, switched))
        return true;
    if (!m_formatter)
        return finish_move(false, full, switched);
    return finish_move(m_formatter->go_to_offset_in_page(offset), full, switched);
}

bool PageFrame::scroll_to_line(int32_t pixels, int32_t selector)
{
    // The page view moves its formatter and tells the frame (page_turned).
    return m_content_is_page_view && m_page_view.scroll_to_line(pixels, selector);
}

bool PageFrame::find_source_target(const char16_t* name, int32_t kind, LinkTarget& target)
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    if (!source)
        return false;
    uint32_t length = 0;
    while (name[length])
        ++length;
    return source->resolve_target(name, length, kind, 0, target);
}

// A position of 0 or more lies in this document. A negative one means the target is a link, opened
// as it stands for USE_REDIRECT and against the current location otherwise.
bool PageFrame::go_to_target(const LinkTarget& target)
{
    if (target.position >= 0)
        return go_to_position(uint32_t(target.position));
    if (target.link.is_empty())
        return false;
    return open_link(target.link, target.position == LinkTarget::USE_REDIRECT);
}

bool PageFrame::go_to_fragment(const SharedWString& text)
{
    if (link_has_offset_fragment(text)) {
        const int64_t offset = link_offset_of_fragment(text);
        // An offset outside 32 bits fails here; it is not tried as an anchor name.
        if (offset >= 0 && offset <= int64_t(UINT32_MAX))
            return go_to_position(uint32_t(offset));
        return false;
    }
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    if (!source)
        return false;
    SharedWString name;
    // A leading hash is not part of the name: "#two" looks up "two", and a lone "#" fails.
    uint32_t from = text.length() > 0 && text[0] == u'#' ? 1 : 0;
    name.assign_tail(text, from);
    if (name.is_empty())
        return false;
    LinkTarget target;
    if (!source->resolve_target(name.chars(), name.length(), TARGET_ANCHOR, 0, target))
        return false;
    return go_to_target(target);
}

bool PageFrame::list_command(const SharedWString& text)
{
    return m_content_owned && m_content_owned->kind() == FRAME_CONTENT_LIST
        && m_content_owned->list_command(text);
}

// Tries the book's "toc", then its "start", then the book around this part, and at last the first
// page.
bool PageFrame::go_to_toc()
{
    LinkTarget target;
    if (find_source_target(u"toc", TARGET_GUIDE, target)
        || find_source_target(u"start", TARGET_GUIDE, target))
        return go_to_target(target);
    // A part inside a book may have no guide of its own. The first container_length characters of
    // its link are the book, which is opened and asked for the same two names; if that finds none,
    // the answer is still true.
    if (m_document && m_link.kind == LINK_BOOK_PART && m_link.container_length > 0) {
        SharedWString book;
        book.assign_left(m_link.text, uint32_t(m_link.container_length));
        OebLink book_link;
        if (book_link.parse_link_form(book) && open_resolved_link(book_link)
            && (find_source_target(u"toc", TARGET_GUIDE, target)
                || find_source_target(u"start", TARGET_GUIDE, target)))
            return go_to_target(target);
        return true;
    }
    return go_to_first_page();
}

bool PageFrame::go_to_start()
{
    LinkTarget target;
    return find_source_target(u"start", TARGET_GUIDE, target) && go_to_target(target);
}

bool PageFrame::go_to_target_number(int32_t n)
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    LinkTarget target;
    if (!source || n < 0 || !source->list_item(uint32_t(n), TARGET_GUIDE, target))
        return false;
    return go_to_target(target);
}

// ---- history ----

bool PageFrame::save_view_state(bool use_formatter, int32_t position[2], ByteStream& state)
{
    // use_formatter saves the page place even when another content is in front, as
    // save_reading_state needs for the reading place.
    if (use_formatter || m_content_is_page_view) {
        if (!m_formatter)
            return false;
        PagePosition at;
        if (!m_formatter->save_position(at, state))
            return false;
        position[0] = at.page_number;
        // The offset is kept in a signed word; restore_view_state casts it back, so offsets above
        // the signed range survive.
        position[1] = int32_t(at.offset);
        return state.is_ok();
    }
    return m_content_owned && m_content_owned->save_state(position, state);
}

bool PageFrame::restore_view_state(const int32_t position[2], ByteStream& state)
{
    if (m_content_is_page_view) {
        if (!m_formatter)
            return false;
        PagePosition at;
        at.page_number = position[0];
        at.offset = uint32_t(position[1]);
        // An entry with no state left to read restores by page number and offset alone.
        return m_formatter->restore_position(at, state.remaining() ? &state : nullptr);
    }
    return m_content_owned && m_content_owned->restore_state(position, state);
}

bool PageFrame::open_and_show(const OebLink& link)
{
    if (!m_document_manager)
        return false;
    // Opening can end the frame, so alive is tested before the document is shown.
    WidgetRef alive(this);
    OebLink opened = link;
    Ref<PageDocument> document = m_document_manager->open(opened);
    if (!alive || !document)
        return false;
    // push is false: no saved place is restored and no audio place chosen, because the caller
    // brings the place to go to.
    const ShowResult shown = show_document(document.get(), opened.fragment, false);
    tell_show_failure(shown);
    return shown.shown;
}

// ---- queries ----

bool PageFrame::current_range(uint32_t& start, uint32_t& end)
{
    start = end = 0;
    if (!m_formatter)
        return false;
    const int64_t offset = m_formatter->current_page_offset();
    const int64_t length = m_formatter->current_page_length();
    if (offset < 0)
        return false;
    start = uint32_t(offset);
    // end is the first offset after the page: offset 1200 with length 300 gives 1200 to 1500. A
    // negative length counts as 0 and gives an empty range.
    end = uint32_t(offset + std::max<int64_t>(length, 0));
    return true;
}

int32_t PageFrame::current_page()
{
    return m_formatter ? m_formatter->current_page_number() : 0;
}

int32_t PageFrame::page_count()
{
    return m_formatter ? m_formatter->page_count() : 0;
}

int64_t PageFrame::current_position()
{
    // -1 stands for no position, since 0 is a real offset; location_link tests for it.
    return m_formatter ? m_formatter->current_page_offset() : -1;
}

int32_t PageFrame::current_item()
{
    return m_content_is_page_view ? m_page_view.focused_item() : -1;
}

void PageFrame::history_focus_path(std::vector<uint32_t>& path)
{
    // Without frame sets the path is the focused item of this frame.
    path.assign(1, uint32_t(current_item()));
}

void PageFrame::restore_history_focus(const std::vector<uint32_t>& path)
{
    // A path of one item is what history_focus_path makes. No focus is stored as -1 turned
    // unsigned, and the cast turns it back into the -1 that focus_item accepts.
    if (path.size() == 1)
        (void)focus_item(int32_t(path[0]));
}

bool PageFrame::get_selection(uint32_t& start, uint32_t& end, SharedWString& text, Rect& area)
{
    std::optional<Selection> current = selection();
    // Without a selection the outputs are set to those of an empty one, so callers find no old
    // values in them.
    Selection shown = current ? std::move(*current) : Selection {};
    start = shown.range.start;
    end = shown.range.end;
    text = std::move(shown.text);
    area = shown.area;
    // Moving the contents out does not empty the optional, so this still tells whether there was a
    // selection.
    return current.has_value();
}

std::optional<Selection> PageFrame::selection()
{
    if (!m_content_is_page_view || !m_formatter)
        return std::nullopt;
    std::optional<Selection> current = m_page_view.selector().selection();
    if (!current)
        return std::nullopt;
    return frame_selection(std::move(*current));
}

Selection PageFrame::frame_selection(Selection selection) const
{
    // Offsets in a child frame are not given out; its text and area still are.
    if (m_is_child)
        selection.range = TextRange();
    return selection;
}

bool PageFrame::text_at_position(SharedWString& out)
{
    out.release();
    if (m_content_is_page_view)
        return m_formatter && m_page_view.selector().first_words(out);
    return m_content_owned && m_content_owned->title(out);
}

bool PageFrame::target_title(int32_t n, SharedWString& out)
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    LinkTarget target;
    if (!source || n < 0 || !source->list_item(uint32_t(n), TARGET_GUIDE, target)
        || target.title.is_empty())
        return false;
    out = target.title;
    return true;
}

bool PageFrame::ask_document(int32_t kind, SharedWString* text)
{
    return m_document && m_document->ask(kind, text);
}

int32_t PageFrame::source_info_count()
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    const int32_t n = source ? source->info_value(2) : -1;
    // -1, from the source or for want of one, means no count and is given as 0.
    return n == -1 ? 0 : n;
}

std::unique_ptr<DocumentScanner> PageFrame::document_scanner()
{
    return std::unique_ptr<DocumentScanner>(m_document ? m_document->make_scanner() : nullptr);
}

bool PageFrame::source_check()
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    return !source || source->frame_query();
}

bool PageFrame::start_external_app(const SharedWString& app, const SharedWString& argument)
{
    if (!m_controller)
        return false;
    SharedWString given = argument;
    // Without an argument the selected text is passed, and with no selection an empty text.
    if (given.is_empty() && m_content_is_page_view) {
        uint32_t start = 0, end = 0;
        Rect area;
        (void)get_selection(start, end, given, area);
    }
    return m_controller->start_external_app(app, given);
}

int32_t PageFrame::item_count()
{
    ActiveItemList* items = nullptr;
    // -1 tells a page that has no item list from one whose list is empty, and makes focus_item
    // refuse.
    if (!m_content_is_page_view || !m_formatter || !m_formatter->current_page(items) || !items)
        return -1;
    return int32_t(items->count());
}

bool PageFrame::focus_item(int32_t n)
{
    const int32_t count = item_count();
    // -1 is allowed and stands for no focused item; the last valid number is count - 1.
    if (count < 0 || n < -1 || n >= count)
        return false;
    m_formatter->set_focused_item(n, false, true);
    repaint_area();
    return true;
}

bool PageFrame::toggle_table_selection(int64_t which)
{
    if (!m_content_is_page_view || !m_formatter)
        return false;
    LaidOutPage* page = nullptr;
    uint32_t start = 0;
    if (!m_formatter->current_record(start) || !m_formatter->find_laid_out_page(start, page, 0)
        || !page)
        return false;
    return m_page_view.drawing().tables().toggle_table_selection(*page, which);
}

// ---- display ----

void PageFrame::relayout()
{
    if (!m_document)
        return;
    // The settings go in before the layout below, which has to measure with the new text size.
    if (m_formatter)
        m_page_view.apply_display_settings();
    if (Widget* w = content_widget()) {
        Rect remaining;
        w->layout(m_area, remaining);
    }
    if (m_content_owned)
        m_content_owned->refresh_style();
}

bool PageFrame::change_font_size(int32_t steps)
{
    if (!m_controller)
        return true;
    // Steps may be negative, and the result is kept to one byte. Size 10 with a step size of 2 and
    // steps 2 gives 14.
    const int32_t size
        = int32_t(uint8_t(m_controller->text_size() + steps * m_controller->text_size_step()));
    if (!m_controller->set_text_size(size))
        return true;
    relayout();
    repaint_area();
    return true;
}

void PageFrame::set_scroll_mode(bool on)
{
    m_scroll_mode = on ? 1 : 0;
    m_page_view.set_bar_mode(1, on ? SCROLL_POLICY_CONTINUOUS : SCROLL_POLICY_NONE);
}

// ---- repaints ----

void PageFrame::begin_update()
{
    // Updates nest. Only the outermost begin clears the flags, so an inner one cannot lose a
    // repaint already asked for.
    if (m_update_depth++ == 0) {
        m_repaint_pending = false;
        m_repaint_full = false;
    }
}

void PageFrame::end_update()
{
    // The outermost end sends the one gathered repaint; the depth is 0 by then, so it goes
    // straight to invalidate. An end without a begin does nothing.
    if (m_update_depth > 0 && --m_update_depth == 0 && m_repaint_pending)
        request_repaint(m_repaint_full);
}

void PageFrame::invalidate(bool full)
{
    if (!m_drawing_context)
        return;
    if (full) {
        m_drawing_context->invalidate(nullptr);
        return;
    }
    // The controls are refreshed for pages of the book itself, not for a part with an offset or
    // another content.
    if (m_formatter && m_content_is_page_view && m_part_offset == 0 && m_controller)
        m_controller->refresh_controls();
    m_drawing_context->invalidate(&m_area);
}

void PageFrame::request_repaint(bool full)
{
    if (m_update_depth > 0) {
        // Once a full repaint is waiting, a later partial one does not reduce it: false, true,
        // false ends as full.
        m_repaint_full = full || (m_repaint_pending && m_repaint_full);
        m_repaint_pending = true;
        return;
    }
    invalidate(full);
}

void PageFrame::repaint_area()
{
    if (m_update_depth > 0) {
        // The same rule as request_repaint with false: a waiting full repaint stays full.
        m_repaint_full = m_repaint_pending && m_repaint_full;
        m_repaint_pending = true;
        return;
    }
    invalidate(false);
}

// ---- listener ----

void PageFrame::position_changed()
{
    // Cleared first, so that show_document does not give the same notice again.
    m_notice_pending = 0;
    if (m_content_is_page_view && m_formatter)
        repaint_area();
}

bool PageFrame::page_activated(bool shown_before)
{
    if (is_main_frame()) {
        m_controller->schedule_command(RC_FOCUS_FRAME);
        if (!shown_before)
            m_controller->schedule_command(RC_FOCUS_NEXT_FRAME);
    }
    return true;
}

// ---- what the page view asks ----

void PageFrame::fill_display_settings(PageDisplaySettings& out)
{
    // The default style is set even without a controller; the other settings then stay as the
    // caller had them.
    out.default_style = StyleContext().initial;
    if (!m_controller)
        return;
    m_controller->fill_display_settings(out);
    out.base_size = int8_t(m_controller->text_size());
}

PageViewHost* PageFrame::main_frame()
{
    PageFrame* main = m_controller ? m_controller->frame() : nullptr;
    // A frame without a controller, or whose controller has no frame yet, is its own main frame.
    return main ? static_cast<PageViewHost*>(main) : this;
}

int32_t PageFrame::document_kind()
{
    return m_document ? m_document->document_kind() : -1;
}

bool PageFrame::source_text_length(uint32_t& length)
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    if (!source)
        return false;
    length = source->text_length();
    return true;
}

bool PageFrame::scroll_table(int64_t which, const Point& delta)
{
    if (!m_content_is_page_view || !m_formatter)
        return false;
    LaidOutPage* page = nullptr;
    uint32_t start = 0;
    if (!m_formatter->current_record(start) || !m_formatter->find_laid_out_page(start, page, 0)
        || !page)
        return false;
    // The tables move from the positions they are kept at.
    TableScroll& tables = m_page_view.drawing().tables();
    tables.remember_scroll_positions(*page);
    Rect moved;
    // When the tables did not move the page is left as it is. Otherwise the laid-out page is stale
    // and is invalidated before the repaint.
    if (!tables.scroll_tables(*page, delta, false, moved, which))
        return false;
    (void)m_formatter->invalidate_current_page();
    repaint_area();
    return true;
}

bool PageFrame::report_selection(const Selection& selection, const Point&)
{
    if (!m_controller || !m_content_is_page_view || !m_formatter)
        return false;
    m_controller->report_selection(*this, frame_selection(selection));
    return true;
}

// A control on the item goes before its action. An action of kind none just shows its text, if it
// has one, and the others are handled by the main frame.
void PageFrame::activate_item(int32_t index, const Point& at)
{
    ActiveItemList* items = nullptr;
    if (!m_content_is_page_view || !m_formatter || index < 0 || !m_formatter->current_page(items)
        || !items || uint32_t(index) >= items->count())
        return;
    // The item is copied: its activation may lay the page out anew.
    ActiveItem item = (*items)[uint32_t(index)];
    if (item.control) {
        ObjectFrame& frame = *this;
        item.control->activate(frame, at);
        return;
    }
    if (!item.action)
        return;
    if (item.action->kind() == LINK_ACTION_NONE) {
        if (!item.action->text().is_empty() && m_controller)
            m_controller->show_popup_text(item.action->text(), at);
        return;
    }
    PageFrame* target = m_controller && m_controller->frame() ? m_controller->frame() : this;
    (void)target->handle_link_action(nullptr, item.action.get(), at);
}

Widget* PageFrame::control_widget(InlineObject& control)
{
    auto* element = dynamic_cast<ElementScriptObject*>(&control);
    Widget* widget = element ? element->widget() : nullptr;
    if (!widget)
        return nullptr;
    // The widget becomes a child of the page view, not of the frame. One that is already there is
    // not parented again, so asking repeatedly is cheap.
    if (widget->parent() != &m_page_view && !widget->set_parent(&m_page_view))
        return nullptr;
    if (!element->shown())
        (void)widget->show(true);
    return widget;
}

void PageFrame::activate_current_item()
{
    const int32_t index = current_item();
    // There is no pointer position for an activation by focus, so the zero point is passed.
    if (index >= 0)
        activate_item(index, Point {});
}

// ---- pictures ----

bool PageFrame::record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link)
{
    if (!m_pictures) {
        // The cast gives null without a document as well as for one that is not a book, and both
        // answer false.
        auto* book = dynamic_cast<BookPageDocument*>(m_document.get());
        SharedWString text;
        if (!book || !m_link.compose(text, true))
            return false;
        m_pictures.reset(new (std::nothrow) BookPictureHost(book->book(), text));
        if (!m_pictures)
            return false;
    }
    return m_pictures->record_picture(index, data, link);
}

bool PageFrame::locate_picture(const SharedWString& text, int32_t index, PictureLocation& out)
{
    out = PictureLocation();
    OebLink base = location_link();
    OebLink link;
    // -1 means the text alone names the picture. An index of 0 or more is set on the link as a
    // marker, and one below -1 is refused.
    if (!link.assign(text, m_document ? &base : nullptr)
        || (index != -1 && (index < 0 || !link.set_position_marker(uint32_t(index)))))
        return false;
    // Icons come by number and not as data: out.icon is set, the number is read from the marker,
    // and out.data stays empty.
    if (link.kind == LINK_TEXT_ONLY
        || (link.kind == LINK_COMMAND_PAGE && link.code == OEB_ICON_LIBRARY)) {
        SharedWString name;
        out.icon = true;
        (void)link_marker_value(link.fragment, out.icon_number, name);
        return true;
    }
    if (!m_document_manager)
        return false;
    // A picture that cannot be had is left out of the page without a word.
    const LoadFlags previous = m_document_manager->set_load_flags(0, 0);
    // The flags are put back right after this call, before the result is tested, so a picture that
    // is not found cannot leave them changed.
    out.data = m_document_manager->locate(link, 0);
    (void)m_document_manager->exchange_load_flags(previous);
    if (!out.data || !link.compose_with_fragment(out.link))
        return false;
    return true;
}

// ---- reading aloud ----

bool PageFrame::read_aloud(bool resume, uint32_t position)
{
    return m_reading_aloud.read_aloud(resume, position, m_formatter_context);
}

FormRegistry& PageFrame::main_forms()
{
    // The frames share the main frame's registry; m_part_offset, passed along by the callers
    // below, tells the parts apart in it.
    PageFrame* main = m_controller ? m_controller->frame() : nullptr;
    return main ? main->m_forms : m_forms;
}

ObjectForm* PageFrame::form_for_element(
    const SharedWString& name, ElementSource& form_element, uint32_t position)
{
    return main_forms().get_form_for_element(name, &form_element, position, m_part_offset);
}

ObjectForm* PageFrame::form_at_offset(uint32_t offset)
{
    return main_forms().find_form_at_offset(offset, m_part_offset);
}

// ---- widget ----

bool PageFrame::hit_test(const Point& p)
{
    return m_area.contains(p);
}

bool PageFrame::intersects(const Rect& r)
{
    return m_area.overlaps(r);
}

void PageFrame::layout(const Rect& available, Rect& remaining)
{
    const bool changed = !(available == m_area);
    m_area = available;
    Widget* w = content_widget();
    Rect own;
    // The content is laid out anew when the area changed, when it has no area of its own yet, and
    // on each call in scroll mode.
    if (w && (changed || !w->get_own_area(own) || m_scroll_mode)) {
        Rect rest;
        w->layout(m_area, rest);
    }
    // The frame uses up the whole area, so what remains has no size.
    remaining = Rect {available.x, available.y, 0, 0};
}

void PageFrame::paint(const Rect* r)
{
    if (m_content_is_page_view) {
        if (!m_page_view.draw_current_page(false))
            return;
        // The drawings listed are those of the page drawn.
        uint32_t start = 0, end = 0;
        // Set after the drawing, so the range is that of the page now on screen; a page that could
        // not be drawn leaves the overlay as it was.
        if (m_overlay && current_range(start, end))
            (void)m_overlay->set_range(start, end, m_annotations.get());
        return;
    }
    if (m_content_owned)
        if (Widget* w = m_content_owned->widget())
            w->paint(r);
}

bool PageFrame::show(bool visible)
{
    // The content answers for the frame; with no content the answer is false, here and in the
    // mouse calls below.
    Widget* w = content_widget();
    return w && w->show(visible);
}

bool PageFrame::mouse_down(const Point& p)
{
    Widget* w = content_widget();
    return w && w->mouse_down(p);
}

bool PageFrame::mouse_move(uint32_t buttons, const Point& p)
{
    Widget* w = content_widget();
    return w && w->mouse_move(buttons, p);
}

bool PageFrame::mouse_up(const Point& p)
{
    Widget* w = content_widget();
    return w && w->mouse_up(p);
}

void PageFrame::sibling_area_notice(const Rect& r, int32_t value)
{
    if (Widget* w = content_widget())
        w->sibling_area_notice(r, value);
}

void PageFrame::on_orientation(int orientation)
{
    if (Widget* w = content_widget())
        w->on_orientation(orientation);
}

void PageFrame::do_command(int command)
{
    if (Widget* w = content_widget())
        w->do_command(command);
}

bool PageFrame::is_command_checked(int command)
{
    Widget* w = content_widget();
    return w && w->is_command_checked(command);
}

} // namespace quil
