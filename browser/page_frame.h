// PageFrame: the object that shows one page document at a time in a
// rectangle of a reader window. Every road to a page passes through it: a
// click on a link, a reader command, a script, the history, the library all
// end in open_link, which resolves the link against the place shown, pushes
// that place onto the history, asks for the document, attaches it, chooses
// the content that shows it (normally the page view with the document's
// page formatter), goes to the link's fragment or to the book's saved
// reading place, and repaints.
//
// A frame is a container widget of the window's tree and the listener of
// its own formatter; its face to page scripts is a member
// (FrameScriptObject, script_object), the window object of its pages. It owns its page view's
// content, the reading history (FrameHistory), its reading aloud (ReadingAloud) and the book's
// annotation store hold; the formatter goes back to the document that made it whenever the frame
// closes that document, so reopening the link shown keeps the formatter, its page records and its
// position.
//
// Typical use (the reader session wires the top frame):
//     PageFrame frame;
//     frame.set_document_manager(&manager);
//     frame.set_drawing_context(&context);
//     frame.set_reader_controller(&controller);
//     frame.start(false);
//     frame.open_link(SharedWString(u"/books/novel.prc"), false);
//
// User-interface thread only. An open may destroy the frame (a page script
// closes its window): every open holds a weak reference to the frame and
// touches it afterwards only while that holds.
#pragma once

#include "bookfile/annotation_store.h"
#include "bookfile/oeb_link.h"
#include "browser/document_manager.h"
#include "browser/file_locations.h"
#include "browser/forms.h"
#include "browser/frame_history.h"
#include "browser/frame_script_object.h"
#include "browser/reading_aloud.h"
#include "browser/two_step_link.h"
#include "browser/window_host_object.h"
#include "core/base/counted.h"
#include "core/containers/byte_stream.h"
#include "core/containers/chunk_array.h"
#include "core/util/random_source.h"
#include "layout/book_pictures.h"
#include "layout/document_scanner.h"
#include "layout/embedded_items.h"
#include "layout/inline_object.h"
#include "layout/page_formatter.h"
#include "layout/page_view.h"
#include "layout/text_range.h"
#include "platform/ui/kit/kit_types.h"
#include "resources/string_ids.h"
#include "widgets/annotation_overlay.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>

namespace quil {

class BookAnnotationFile;
class ContentDocument;
class DocumentManager;
class DrawingContext;
class EntryList;
class FrameQueries;
class FrameScriptHost;
class LinkAction;
class ListWidgets;
class PageDocument;
class PageFrame;
class ListPageHost;
class PageScriptContext;
class SearchResultSet;
struct TitleRedirect;
class ViewCommand;

// String-table messages the frame shows.
constexpr int32_t NO_CAPTION = -1;

// What the frame asks of the reader controller of its window: commands,
// message boxes, notices and the book's display parameters. Every
// operation has a quiet default. The reader controller, which lies above,
// implements it.
class FrameController {
public:
    // The main frame of the window (the one the controller drives).
    virtual PageFrame* frame() { return nullptr; }
    virtual bool execute(int32_t command, int32_t argument) { return false; }
    virtual void schedule_command(int32_t command) { }
    // A string-table message; caption NO_CAPTION for none. True on OK.
    virtual bool message_box(int32_t caption, uint32_t text, int32_t style) { return true; }
    // The same with texts for %1, %2 ...
    virtual bool message_box_with_text(
        int32_t caption, uint32_t text, int32_t style, const SharedWString* texts, uint32_t count)
    {
        return true;
    }
    virtual void refresh_controls() { }
    // The reader's hook for a user action no widget answers (Enter in a
    // picture, a press above the page): it does nothing.
    virtual void on_user_action(int32_t a, int32_t b) { }
    virtual void show_library() { }
    virtual void show_bookmarks() { }
    virtual void content_changed(PageDocument* document, int32_t kind) { }
    // A selection of the frame's page view ended (its offsets empty in
    // child frames).
    virtual void report_selection(PageFrame& frame, const Selection& selection) { }
    virtual bool start_external_app(const SharedWString& app, const SharedWString& argument)
    {
        return false;
    }
    // A pop-up with a text at a point of the screen.
    virtual void show_popup_text(const SharedWString& text, const Point& at) { }

    // ---- display parameters of the book ----
    // The link of the book last read (composed with its query).
    virtual SharedWString current_book_link() { return SharedWString(); }
    virtual void set_current_book_link(const SharedWString& link) { }
    // Whether start reopens the link last read.
    virtual bool reopen_last_link() { return true; }
    // Whether frames keep the books' annotation files.
    virtual bool annotations_enabled() { return true; }
    // 0 upright, 1 and 2 the quarter turns, 3 the half turn.
    virtual int32_t orientation() { return 0; }
    // The text size byte and its setter (false when it is refused).
    virtual int32_t text_size() { return 0; }
    virtual bool set_text_size(int32_t size) { return false; }
    // Interface metric 5: the step of one text size change.
    virtual int32_t text_size_step() { return 1; }
    // Colours, margins and columns of the book's pages (the frame sets the
    // base size from text_size).
    virtual void fill_display_settings(PageDisplaySettings& out) { }

    // The library's entry of a book a frame leaves is brought up to date.
    // (Stands in for the library model the document manager is part of.)
    virtual void refresh_entry(const OebLink& link) { }
    // The language books are read aloud in; 0: each document's own.
    virtual int32_t speech_language() { return 0; }
    // The annotation's own note shown to the reader: a note, coloured mark
    // or link that leads nowhere else.
    virtual void show_annotation(PageFrame& frame, uint32_t annotation) { }
    // The audio of the page shown starts playing.
    virtual void start_audio() { }
    // The pop-up windows the controller keeps for its window close (the
    // window's frame goes).
    virtual void close_popups() { }
    // The list widgets of the window's list pages; none where the window
    // shows no list pages.
    virtual ListWidgets* list_widgets() { return nullptr; }
    // What page scripts and link actions ask of the controller; none
    // where there is no controller behind the frame.
    virtual FrameScriptHost* script_host() { return nullptr; }

protected:
    virtual ~FrameController() = default;
};

// Makes the contents other than the page view that fragments name: the
// picture of an embedded object ("$" and a number) and the marker pages
// ("$audio" and the list markers). The reader's is SpecialPages.
class FrameContentMaker {
public:
    // The content of a marker name; none when the marker has no page (the
    // page view stays) and failed set when the page could not be built.
    virtual std::unique_ptr<FrameContent> make_marker_content(
        PageFrame& frame, const SharedWString& name, bool& failed)
        = 0;
    // The full-screen picture of element n; none when it cannot be had,
    // message then the string-table message the user is to be told why (0:
    // no reason of its own).
    virtual std::unique_ptr<FrameContent> make_image_content(
        PageFrame& frame, uint32_t n, uint32_t& message)
        = 0;

protected:
    virtual ~FrameContentMaker() = default;
};

// How showing a document, or choosing the content that shows it, ended:
// shown, or not with the string-table message of why (0: no reason of its
// own) that the one who asked tells the user.
struct [[nodiscard]] ShowResult {
    bool shown = false;
    uint32_t message = 0;

    explicit operator bool() const { return shown; }
};

// The page marker of the audio page.
inline constexpr char16_t AUDIO_FRAGMENT[] = u"$audio";
inline constexpr uint32_t AUDIO_FRAGMENT_LENGTH = 6;

// The extra word of a link annotation.
inline constexpr uint32_t LINK_ANNOTATION_EXTRA = 32;
// The document request for the title of the place shown.
inline constexpr int32_t ASK_TITLE = 3;

// The bytes of a saved place's view state into bytes (n of them); false
// when they cannot be had.
bool copy_state_block(ByteStream& state, std::unique_ptr<uint8_t[]>& bytes, uint32_t& n);

class PageFrame : public ContainerWidget,
                  public FrameListener,
                  public PageViewHost,
                  public ObjectFrame,
                  public EmbeddedItemHost,
                  public DocumentFrame {
public:
    PageFrame();
    ~PageFrame() override;
    PageFrame(const PageFrame&) = delete;
    PageFrame& operator=(const PageFrame&) = delete;

    // ---- wiring ----
    void set_cart_store(CartStore* store) { m_cart_store = store; }
    void set_document_manager(DocumentManager* manager) { m_document_manager = manager; }
    // Also the page view's: it measures with the context's fonts.
    void set_drawing_context(DrawingContext* context);
    void set_reader_controller(FrameController* controller) { m_controller = controller; }
    void set_content_maker(FrameContentMaker* maker) { m_content_maker = maker; }
    void set_child(bool child) { m_is_child = child; }
    void set_selectable(bool on) { m_selectable = on; }
    // The list pages of the window (index, query, word-list and history
    // pages) that view commands show.
    void set_list_pages(ListPageHost* lists) { m_list_pages = lists; }
    ListPageHost* list_pages() const { return m_list_pages; }
    CartStore* cart_store() const { return m_cart_store; }
    DrawingContext* drawing_context() const { return m_drawing_context; }

    // ---- the frame's own operations ----
    PageDocument* document() const { return m_document.get(); }
    FrameController* controller() const { return m_controller; }
    DocumentManager* document_manager() const { return m_document_manager; }
    // The form state of the page.
    FormRegistry& page_forms() { return m_forms; }
    // Opens a link text resolved against the place shown (as_is: on its own).
    // False when nothing was opened: the text is no link, or the open
    // failed, which the frame has told the user.
    [[nodiscard]] bool open_link(const SharedWString& text, bool as_is) override;
    // A form's submission that carries a secret: the document opened gets
    // the whole link, the frame keeps the document's link with the query of
    // kept (the secrets' values left out) for its history, the book's
    // current link and bookmarks.
    [[nodiscard]] bool open_submission(const SharedWString& text, const SharedWString& kept);
    virtual bool open_link_in_target(const SharedWString& text, const SharedWString& target)
    {
        return open_link(text, false);
    }
    virtual PageFrame* find_target(const SharedWString& name) { return this; }
    bool open_resolved_link(const OebLink& link);
    // The link taken as it is (a book's path), opened as open_link opens
    // it: the document shown, or none and why (the frame has told the user).
    OpenResult open_link_as_is(const SharedWString& text);
    bool close_view();
    bool change_font_size(int32_t steps) override;
    virtual bool start(bool quiet);
    virtual bool close();
    bool reload();
    bool open_book_link();
    // Whether the document shown keeps a file at or below path open: the
    // frame lets it go (and shows the library) when it must.
    bool release_file(const String& path, bool force);

    // ---- reading aloud ----
    // How the binding is made on first use (default: the speech plug-in of
    // the program's folder).
    void set_speech_factory(SpeechBindingFactory factory)
    {
        m_reading_aloud.set_factory(std::move(factory));
    }
    bool speak_text(const SharedWString& text) { return m_reading_aloud.speak_text(text); }
    // The next sentence of the page: from position, or with resume from
    // where the last sentence ended.
    bool read_aloud(bool resume, uint32_t position);
    void stop_speaking() { m_reading_aloud.stop_speaking(); }
    void word_spoken() { m_reading_aloud.word_spoken(); }
    bool is_speaking() { return m_reading_aloud.is_speaking(); }
    void drop_speech() { m_reading_aloud.drop(); }
    FrameSpeech* speech() const { return m_reading_aloud.speech(); }

    // ---- moves ----
    bool go_to_page(int32_t n);
    bool move(int kind) override;
    bool go_to_first_page() override { return go_to_page(1); }
    bool go_to_last_page() override { return go_to_page(-1); }
    bool go_to_toc();
    bool go_to_start();
    bool go_to_target_number(int32_t n);
    bool go_to_position(uint32_t offset);
    bool go_to_position_inside(uint32_t offset);
    // A find's match: goes to its place and shows it selected.
    bool show_match(const TextRange& match);
    bool go_to_fragment(const SharedWString& text);
    // A command text for the list page shown; false for any other content.
    bool list_command(const SharedWString& text);
    bool scroll_to_line(int32_t pixels, int32_t selector);
    // A table offset, or TABLES_SELECTED for all the page's tables.
    bool toggle_table_selection(int64_t which);

    // ---- view commands ----
    bool open_link_with_command(const OebLink& link, const ViewCommand& command);
    bool rerun_with_command(const ViewCommand& command);
    // The document shown with the command run on it; not shown, with the
    // page view's reason when it has one, otherwise.
    ShowResult show_document_with_command(
        PageDocument* document, const ViewCommand& command, bool push);
    // Runs the page's script function of that name (a script the book
    // names) with the arguments, values of the window's script heap that
    // the caller keeps: 0 when it ran, 4 when the document names no such
    // script, 11 when it did not run. No message is shown.
    int32_t run_page_function(const SharedWString& name, const ScriptValue* arguments,
        int32_t count, ScriptValue* result);
    // The script context of the window's pages: a top frame's own; none in
    // a plain frame.
    virtual PageScriptContext* page_script_context() { return nullptr; }
    // The window's timer table (the caret blink of the page's text fields);
    // none where the frame's window has none.
    virtual WindowTimers* window_timers() { return nullptr; }

    // ---- list pages (index, query, word-list and history pages) ----
    // The reader controller's list widgets; without them no list page is
    // made.
    // (Those given here, else the controller's.)
    void set_list_widgets(ListWidgets* widgets) { m_list_widgets = widgets; }
    ListWidgets* list_widgets() const
    {
        return m_list_widgets ? m_list_widgets
                              : (m_controller ? m_controller->list_widgets() : nullptr);
    }
    // The index list over the document's dictionary index tables: the
    // table given (NO_INDEX_TABLE: the default table) alone, or linked by
    // the field to the second table (NO_INDEX_TABLE: none) and, when given,
    // an entry of it (-1: the condition key, when given, names it). marker
    // receives the list's marker. None when a table is missing or is no
    // dictionary index.
    std::unique_ptr<FrameContent> open_index_list(uint32_t table, SharedWString& marker,
        int32_t flags, bool ideogram, const SharedWString& filter, uint32_t second_table,
        int32_t field, const SharedWString& start_key, const SharedWString& condition_key,
        const SharedWString& row_template, const SharedWString& second_template, int32_t entry);
    // The query list of a select statement over the document; none when
    // it does not compile or run.
    std::unique_ptr<FrameContent> open_query_list(const SharedWString& statement,
        const SharedWString& row_template, int32_t bullet_icon, bool bullet_flag,
        SharedWString& marker, const SharedWString& filter, int32_t flags);
    // The word-list (kind 4, with the word just added when one was) or
    // search-history (kind 5) page over the records, with the message to
    // show (-1 none).
    std::unique_ptr<FrameContent> open_record_list_page(int32_t kind, Ref<EntryList> records,
        SharedWString& marker, uint16_t language, int32_t message, int32_t a, int32_t b, int32_t c,
        const TitleRedirect* added);
    // The word list of the language in the object database shown (kind
    // 4), with the message and the word just added; none when the document
    // is no object database or the list has no table.
    std::unique_ptr<FrameContent> open_word_list_page(
        uint16_t language, int32_t message, const TitleRedirect* added, SharedWString& marker);
    // The list page a marker's name (without its "$") builds again, from
    // the marker's fields alone; none when it cannot be built.
    std::unique_ptr<FrameContent> rebuild_list_page(const SharedWString& name);
    // The audio page of the content maker made the content ("$audio"),
    // playing the link, at the position when one is given (-1 none);
    // false when the frame has no audio page.
    bool open_audio_page(const SharedWString& link, int64_t position);
    // A list page made the content with its marker as the fragment.
    void show_list_content(
        std::unique_ptr<FrameContent> content, const SharedWString& marker, bool notify)
    {
        install_content(std::move(content), marker, notify);
    }
    // The word added to the word-list page shown (or selected there when
    // it is in the list already); false when no word-list page is shown.
    bool add_to_word_list(const TitleRedirect& word);
    // The entries of the document's table "table=" text at the page shown,
    // for scripts; none unless that is a dictionary index table.
    Ref<SearchResultSet> open_table_query(int32_t value, const SharedWString& text);
    // The window's search history (a top frame's); none in a plain frame.
    virtual Ref<EntryList> search_history_records() { return nullptr; }

    // ---- history ----
    FrameHistory& history() { return m_history; }
    bool back() override { return m_history.back(true); }
    bool back(bool allow_leave) { return m_history.back(allow_leave); }
    bool forward() { return m_history.forward(); }
    bool back_to_previous_document() { return m_history.back_to_previous_document(); }
    void set_checkpoint() { m_history.set_checkpoint(); }
    bool go_to_checkpoint() { return m_history.go_to_checkpoint(); }
    uint32_t history_index() const { return m_history.history_index(); }
    void clear_history() { m_history.clear_history(); }

    // ---- the script object and what scripts reach ----
    // The frame's face to page scripts: the window object of its pages.
    FrameScriptObject& script_object() { return m_script_object; }
    // The frame the host objects speak for: the controller's top frame, or
    // this frame without a controller.
    PageFrame& top_frame();
    FrameScriptHost* script_host();
    // The top frame's script context when it is attached; none where pages
    // run no scripts.
    PageScriptContext* attached_context();
    // How queries of the page open the other books they name.
    QueryServices query_services();
    // Runs an element's event script (see FrameScriptObject).
    bool run_element_script(ScriptObject* element, const SharedWString& script, const Point& at,
        SharedWString* out = nullptr)
    {
        return m_script_object.run_element_script(element, script, at, out);
    }
    int32_t navigation_mode() const { return m_navigation_mode; }
    void set_navigation_mode(int32_t mode) { m_navigation_mode = mode; }
    int32_t voice_option() const { return m_voice_option; }
    void set_voice_option(int32_t option) { m_voice_option = option; }
    // The point of the last activation (a link, an element script).
    const Point& activation_point() const { return m_activation_point; }
    void set_activation_point(const Point& at) { m_activation_point = at; }
    // Back to the previous document of the history; without one, the
    // library (reader command 0).
    bool leave_document();
    // The page moves of the document object, by the frame's own moves.
    bool goto_page(int32_t n);
    bool goto_last_page();
    bool goto_toc();
    // The guide's n-th target.
    bool goto_guide(int32_t n);
    // A random entry of the index named (empty: the book's default one).
    bool goto_random_entry(const SharedWString& index);
    // The annotation's place; book names the book whose annotation file
    // holds it (empty: this book's).
    bool goto_annotation(const SharedWString& book, uint32_t annotation, bool push);
    // One page forward when step is 1 or more, one page back otherwise.
    bool goto_page_relative(int32_t step);
    // The link opened in the frame or window the target names; a rectangle
    // that is not empty places a new window (a window's top frame does).
    virtual bool open_in_target(
        const SharedWString& link, const SharedWString& target, const Rect& rect, int32_t flag);
    // The text size one step up (+1) or down (-1).
    bool change_text_size(int32_t step);
    // The command run on the document shown.
    bool run_page_command(const ViewCommand& command);
    // The link opened with the command run on its document.
    bool open_and_run(const OebLink& link, const ViewCommand& command);
    // Nothing: there is no handheld to open here.
    bool open_sync(const SharedWString& text) { return false; }
    // The window's pop-ups tiled; false where the frame keeps none (a
    // window's top frame does).
    virtual bool rearrange(int32_t n, int32_t flag) { return false; }
    bool move_table(int32_t n);
    bool move_table_to(int32_t n, int32_t m);
    bool goto_anchor(const SharedWString& name);
    bool goto_position(uint32_t position);
    bool say(const SharedWString& text);
    bool index_seek(const SharedWString& text);
    // The entry of the table named (empty: the page's index) at the place
    // shown; false when there is none.
    bool current_index_entry(const SharedWString& table, ScriptHeap& heap, ScriptValue& out);
    // The word a redirect names: added to the word-list page when that is
    // shown, else its link opened at the entry's position.
    bool redirect_by_title(const TitleRedirect& redirect, int32_t language);
    bool show_annotation_tip(int32_t annotation, const Point& at);
    bool history_back();
    bool history_forward();
    // A program a page names: started only when the controller's user says
    // yes to it, and never through a shell.
    bool start_program(const SharedWString& program, const SharedWString& arguments);

    // ---- links of pages ----
    // Carries out what an activated link, list item or element asks
    // (link_actions.cpp): element is where the action came from (none for
    // links of the page text), at the point of activation, out the text an
    // element script gives back. False for no action.
    bool handle_link_action(
        Widget* element, const LinkAction* action, const Point& at, SharedWString* out = nullptr);
    // The same with no element, at the point of the last activation.
    bool handle_link_action(const LinkAction& action)
    {
        return handle_link_action(nullptr, &action, activation_point());
    }

    // ---- queries ----
    bool current_range(uint32_t& start, uint32_t& end);
    // The word nearest the pointer while it is over the page shown (under
    // it, or on the line beside it); false when the pointer is elsewhere.
    bool word_at_pointer(TextRange& word);
    int32_t current_page();
    int32_t page_count();
    int64_t current_position();
    int32_t current_item();
    // The focus a history entry keeps of the place left: the path from
    // the window's frames down to the focused item (here the frame's own
    // focused item, -1 none), and its return with the entry.
    virtual void history_focus_path(std::vector<uint32_t>& path);
    virtual void restore_history_focus(const std::vector<uint32_t>& path);
    // The selection of the page view: its document offsets (empty in child
    // frames), its text and its rectangle; false without a page.
    bool get_selection(uint32_t& start, uint32_t& end, SharedWString& text, Rect& area);
    // The same as one value; none without a page.
    std::optional<Selection> selection();
    // A selection of the page view as the frame gives it: no offsets in a
    // child frame.
    Selection frame_selection(Selection selection) const;
    // The words at the start of the page shown (a bookmark's default
    // title), the content's own title for other contents.
    bool text_at_position(SharedWString& out);
    // The text of the source's n-th guide target; false when there is none.
    bool target_title(int32_t n, SharedWString& out);
    // The document's answer to a request of an information kind; false
    // without a document.
    bool ask_document(int32_t kind, SharedWString* text = nullptr);
    // The source's count of information value 2; 0 when it has none.
    int32_t source_info_count();
    // A text scanner of the document for the find dialog; none without a
    // document.
    std::unique_ptr<DocumentScanner> document_scanner();
    // The source's own check; true without a document.
    bool source_check();
    // The program starts with the argument, or the selected text when the
    // argument is empty.
    bool start_external_app(const SharedWString& app, const SharedWString& argument);
    // The page's active items: their count, and the focus moved to one.
    int32_t item_count();
    bool focus_item(int32_t n);
    BookAnnotationFile* annotation_store() const { return m_annotations.get(); }
    // The drawing annotations beside the page; made by start.
    AnnotationOverlay* annotation_overlay() const { return m_overlay.get(); }
    bool is_main_frame() override { return m_controller && m_controller->frame() == this; }

    // ---- annotations (the book's annotation file) ----
    // Every operation needs the book's annotation store; without one it
    // does nothing and answers false, ANNOTATION_NO_RECORD or 0. Ranges
    // are document offsets; an empty range stands for the place shown.
    //
    // A new annotation of the kind at the place shown: its title, note,
    // linked annotation (ANNOTATION_NO_RECORD for none) and target text
    // (a link of another book) are stored when given. A record that cannot
    // be completed is deleted again.
    bool add_annotation(const TextRange& range, const SharedWString& title,
        const SharedWString& note, uint32_t extra, AnnotationKind kind, uint32_t linked,
        const SharedWString& target_text, uint32_t* id_out);
    // Deletes the annotations over the range whose kind shares a bit with
    // the mask, all but the excepted one.
    void remove_annotations(AnnotationKind mask, const TextRange& range, uint32_t except);
    // The same, then the page is laid out again and repainted.
    void remove_marks(AnnotationKind mask, const TextRange& range, uint32_t except);
    bool delete_annotation(uint32_t id);
    // The first annotation over the range of exactly the kind.
    uint32_t find_annotation(const TextRange& range, AnnotationKind kind);
    // The kinds of all annotations over the range, or-ed.
    AnnotationKind annotation_kinds_at(const TextRange& range);
    // The notes of the kind over the range, each followed by CR LF; id and
    // title of the first one that has a title. False when none is there.
    bool collect_notes(AnnotationKind kind, const TextRange& range, SharedWString& text,
        uint32_t& id, SharedWString& title);
    // The annotation after the page shown, or before it; both wrap round
    // the ends of the book.
    bool next_bookmark();
    bool previous_bookmark();
    // Shows the annotation's place; book_link names the book whose
    // annotation file holds it (null: this book's).
    bool go_to_annotation(const SharedWString* book_link, uint32_t id, bool push);
    // What activating the annotation does: a note is shown, a link goes to
    // its other end, a drawing opens in the overlay.
    bool open_annotation(uint32_t id, uint32_t flags);
    // A bookmark at the place shown; an empty title takes the selected
    // text, or the words at the start of the page.
    bool add_bookmark(const SharedWString& title);
    // A highlight, note or link over the range (the selection's); area
    // receives the rectangle repainted.
    bool annotate_selection(Rect& area, const TextRange& range, AnnotationKind kind, uint32_t extra,
        const SharedWString& title, const SharedWString& note, uint32_t linked,
        const SharedWString& target_text);
    // The new annotation with the text as its title, or ANNOTATION_NO_RECORD.
    uint32_t add_note_annotation(
        const TextRange& range, AnnotationKind kind, uint32_t extra, const SharedWString& text);
    // Opens the first drawing of the overlay listed after index.
    bool open_overlay_item(int32_t index);
    // The link between two places, in two steps: the selection is the
    // source, the place shown when mark_link_target is called the target;
    // finish_link stores both ends (with push: and goes back to the source).
    void begin_link_from_selection();
    void mark_link_target();
    void finish_link(bool push);
    const TwoStepLink& two_step_link() const { return m_two_step_link; }
    const HistoryEntry& link_target() const { return m_two_step_link.target; }
    const SharedWString& link_target_title() const { return m_two_step_link.target_title; }
    const HistoryEntry& link_source() const { return m_two_step_link.source; }
    const TextRange& link_source_range() const { return m_two_step_link.source_range; }
    const SharedWString& link_source_text() const { return m_two_step_link.source_text; }
    int32_t link_source_pending() const { return m_two_step_link.source_pending; }
    int32_t link_target_flag() const { return m_two_step_link.target_flag; }
    // A random entry of the index the text names as a target (empty: the
    // book's default index).
    bool go_to_random_entry(const SharedWString& text);
    OebLink location_link();
    const OebLink& link() const { return m_link; }
    const SharedWString& fragment() const { return m_link.fragment; }
    PageFormatter* formatter() const { return m_formatter; }
    PageView& page_view() { return m_page_view; }
    bool page_view_is_content() const { return m_content_is_page_view; }
    FrameContent* owned_content() const { return m_content_owned.get(); }
    // The kind of the content shown; FRAME_CONTENT_NONE without content.
    int32_t content_kind();
    const Rect& area() const { return m_area; }
    bool scroll_mode() const { return m_scroll_mode != 0; }
    void set_scroll_mode(bool on);
    int32_t part_offset() const { return m_part_offset; }
    void relayout();

    // ---- content ----
    ShowResult show_document(PageDocument* document, const SharedWString& fragment, bool push);
    [[nodiscard]] bool attach_document(PageDocument* document, bool& changed, int32_t part_offset);
    void close_document() override;
    // The content that shows the fragment; not shown, with the content's
    // reason when it has one, which the caller tells (tell_show_failure).
    ShowResult select_content(const SharedWString& fragment, bool changed, bool& full, bool notify);
    // A content's reason of a failed show is told; false when it has none
    // (then the caller may have more to say).
    bool tell_show_failure(const ShowResult& shown);
    void save_reading_state(bool release);
    bool go_to_saved_position();

    // ---- repaints ----
    void begin_update();
    void end_update();
    void request_repaint(bool full);
    void repaint_area();

    // ---- FrameListener ----
    void position_changed() override;
    bool page_activated(bool shown_before) override;
    // A content was chosen without telling the listener: its position
    // notice is owed.
    bool notice_pending() const { return m_notice_pending != 0; }

    // ---- PageViewHost ----
    Rect frame_area() override { return m_area; }
    void fill_display_settings(PageDisplaySettings& out) override;
    PageViewHost* main_frame() override;
    bool selection_allowed() override { return m_selectable; }
    int32_t document_kind() override;
    int32_t content_mode() override { return m_document ? 0 : -1; }
    bool source_text_length(uint32_t& length) override;
    BookAnnotationFile* annotations() override { return m_annotations.get(); }
    int32_t document_link_kind() override { return int32_t(m_link.kind); }
    bool scroll_table(int64_t which, const Point& delta) override;
    bool report_selection(const Selection& selection, const Point& at) override;
    void activate_item(int32_t index, const Point& at) override;
    void activate_current_item() override;
    void move_focus_out(bool forward) override { }
    void run_page_scripts() override { }
    void repaint() override { repaint_area(); }
    // A form control's widget, made a shown child of the page view the
    // first time the view asks for it.
    Widget* control_widget(InlineObject& control) override;
    // The page view turned its page: the frame shows the new one.
    void page_turned(int move, bool moved) override;
    void on_user_action(int32_t a, int32_t b) override
    {
        if (m_controller)
            m_controller->on_user_action(a, b);
    }

    // ---- EmbeddedItemHost: the pictures of the page ----
    bool record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link) override;
    // The picture a link names: an icon of the program, or data the
    // document manager locates (quietly) relative to the page shown.
    bool locate_picture(const SharedWString& text, int32_t index, PictureLocation& out) override;
    // The forms of the page live in the main frame's registry.
    ObjectForm* form_for_element(
        const SharedWString& name, ElementSource& form_element, uint32_t position) override;
    ObjectForm* form_at_offset(uint32_t offset) override;

    // ---- widget ----
    bool hit_test(const Point& p) override;
    bool intersects(const Rect& r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return 0; }
    bool set_hover(bool) override { return false; }
    void paint(const Rect* r) override;
    bool show(bool visible) override;
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void do_command(int command) override;
    // Told to the content's widget alone.
    void sibling_area_notice(const Rect& r, int32_t value) override;
    void on_orientation(int orientation) override;
    bool is_command_checked(int command) override;
    bool is_command_enabled(int command) override;

private:
    // The frame as its parts see it, each in a file of its own
    // (frame_history_link.h, frame_overlay_link.h, frame_form_link.h).
    class HistoryLink;
    friend class HistoryLink;
    class OverlayLink;
    friend class OverlayLink;
    class FormLink;
    friend class FormLink;

    // The registry the page's controls belong to: the main frame's.
    FormRegistry& main_forms();

    // The page view with the document's formatter as the content; not
    // shown, with its reason when memory ran out, otherwise.
    ShowResult make_page_view_content();
    // The content (none: the page view already chosen) with its fragment,
    // its widget placed in the frame; notify tells the listener at once,
    // else the notice is owed.
    void install_content(
        std::unique_ptr<FrameContent> made, const SharedWString& fragment, bool notify);
    void finish_show(bool push, bool changed, bool full, bool restore);
    // open_resolved_link, the document manager's side of a failure in
    // opening (its document let go once shown).
    bool open_resolved_link(const OebLink& link, OpenResult& opening);
    // Tells the user once why the open of the link (with the view command
    // text when one was run) failed: the content's own reason, else the
    // document's, else that it could not be opened; and takes back the
    // place it pushed.
    void report_open_failure(const OebLink& link, const SharedWString* command,
        const OpenResult& opening, const ShowResult& shown, bool pushed);
    // Takes back the place a failed open pushed: the history is as it was
    // before the attempt, and the place left is shown again.
    void undo_history_push();
    bool prepare_move(bool push, bool& full, bool& switched);
    // The end of every move: a repaint when the page changed, else the
    // notice owed to a switch back to the page view.
    bool finish_move(bool moved, bool full, bool switched);
    bool go_to_target(const LinkTarget& target);
    bool find_source_target(const char16_t* name, int32_t kind, LinkTarget& target);
    void drop_owned_content();
    void drop_page_view_content();
    Widget* content_widget();
    void show_special_page(int32_t code, bool& ok);
    // The word list and the search history: views of their databases that
    // a view command of the window shows.
    bool open_command_page(const OebLink& link);
    void invalidate(bool full);
    // The view state of the place shown (position words and stream).
    bool save_view_state(bool use_formatter, int32_t position[2], ByteStream& state);
    bool restore_view_state(const int32_t position[2], ByteStream& state);
    bool open_and_show(const OebLink& link);

    // The embedding view's notice of a changed annotation; the top frame
    // passes it to its host.
    virtual void annotation_changed(int32_t annotation, bool added) { }
    // The notice goes to the main frame of the window.
    void report_annotation_change(uint32_t id, bool added);
    // The place shown, without using up a checkpoint the next push owes.
    bool save_current_place(HistoryEntry& entry);
    // Reads an annotation's place (its position words and view state)
    // into entry, from the book's store or, with a book link, from that
    // book's annotation file; kind receives its kind word.
    bool read_annotation_place(
        const SharedWString* book_link, uint32_t id, HistoryEntry& entry, AnnotationKind& kind);
    // The laid-out pages are made again, with the annotations as they now
    // stand, when next drawn.
    void lay_out_marks_again();

    // First, so that it goes last: the script heap forgets it as it goes.
    FrameScriptObject m_script_object;
    FrameController* m_controller = nullptr;
    CartStore* m_cart_store = nullptr;
    DocumentManager* m_document_manager = nullptr;
    std::unique_ptr<FrameQueries> m_queries; // made on the first query of a page
    FrameContentMaker* m_content_maker = nullptr;
    DrawingContext* m_drawing_context = nullptr;
    Rect m_area {-10000, -10000, 0, 0};
    uint8_t m_scroll_mode = 0;
    bool m_content_is_page_view = false;
    Ref<PageDocument> m_document;
    OebLink m_link;
    // While a submission with a secret opens: the query the frame keeps of
    // the link instead of the document's ("?" and on).
    const SharedWString* m_kept_query = nullptr;
    // m_link holds the kept query, not its document's.
    bool m_link_kept = false;
    PageFormatter* m_formatter = nullptr;
    ContentDocument* m_formatter_context = nullptr;
    Ref<BookAnnotationFile> m_annotations;
    std::unique_ptr<FrameContent> m_content_owned;
    // The image records of the book shown.
    std::unique_ptr<BookPictureHost> m_pictures;
    std::unique_ptr<FormLink> m_form_link;
    ReadingAloud m_reading_aloud;
    FormRegistry m_forms;
    uint8_t m_notice_pending = 0;
    int32_t m_update_depth = 0;
    bool m_repaint_pending = false;
    bool m_repaint_full = false;
    std::unique_ptr<HistoryLink> m_history_link;
    std::unique_ptr<OverlayLink> m_overlay_link;
    std::unique_ptr<AnnotationOverlay> m_overlay;
    FrameHistory m_history;
    PageView m_page_view;
    bool m_selectable = true;
    int32_t m_part_offset = -1;
    bool m_is_child = false;
    ListPageHost* m_list_pages = nullptr;
    ListWidgets* m_list_widgets = nullptr;
    // The two-step link under way.
    TwoStepLink m_two_step_link;
    // Picks the entry go_to_random_entry shows.
    RandomSource m_random;
    int32_t m_navigation_mode = NAVIGATION_ORDINARY;
    int32_t m_voice_option = 0;
    Point m_activation_point;
};

} // namespace quil
