// The book part of the Now Reading view: the reader session and its main
// viewer window, a child of the view's window that fills it and shows the
// book opened last; pages turn there with the keys, the wheel and clicks,
// the view turns in quarter turns and automatic reading runs. While no book
// is open, or the last one named could not be opened and none was shown
// before, a message window in the view's place says so. A book that could
// not be opened while another was shown leaves that one shown as it was,
// and the user hears why once: from the book's frame when it was asked,
// else in a box of the view's. Either way the reason goes to the standard
// error stream.
//
// The Now Reading view owns one and hands it its window, its size and the
// focus; the session is made on the first book and closed with the object.
// User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quil {

// The page browser's pieces stay behind this object: their names would
// meet the shell's own in one file.
class BookTitleLibrary;
class ControllerContext;
class ControllerUi;
class DictionaryShelf;
class GeneratedPages;
class GlobalParameterFile;
class ReaderController;
class ReaderListStore;
class ReaderSession;
class ViewerWindow;
class ViewFrameHost;

// What the view hears of an annotation of the shown book added (or its
// note changed) or removed, through whatever made the change: the frame,
// the reader controller or the view's own commands.
using AnnotationNotice = std::function<void(int32_t annotation, bool added)>;
// What the view hears after a reader command of the shown book ran (its
// number), and when the page or position shown changed.
using ReaderCommandNotice = std::function<void(int32_t command)>;
using PageNotice = std::function<void()>;

// How open_book ended: the book shown; or not, with the book shown before
// kept at its place, or with none shown (the message window says why).
enum class [[nodiscard]] BookOpening {opened, kept_book, no_book};

// The view's orientations, as the Orientation menu names them.
enum class ViewTurn { upright, quarter_left, quarter_right, half };

class BookViewer {
public:
    BookViewer();
    ~BookViewer();
    BookViewer(const BookViewer&) = delete;
    BookViewer& operator=(const BookViewer&) = delete;

    // What the session's reader controllers show through, in place of the
    // desktop's own; taken before the first book only.
    void set_controller_ui(std::unique_ptr<ControllerUi> ui);
    // Where the session's documents find a book named by its title; lent
    // for the viewer's life (none: such links find nothing).
    void set_book_titles(BookTitleLibrary* titles) { m_book_titles = titles; }
    // The program's open global parameter file, which the sessions share.
    void set_global_parameters(GlobalParameterFile* file) { m_global_parameters = file; }
    // Where the session's reader controllers look words up; lent for the
    // viewer's life and taken by the next session (none: no dictionaries).
    void set_dictionaries(DictionaryShelf* shelf) { m_dictionaries = shelf; }
    // Where the annotation changes of every session's main frame go.
    void set_annotation_notice(AnnotationNotice notice);
    // Where the reader commands and the page changes of every session's
    // main frame are told.
    void set_reading_notices(ReaderCommandNotice after_command, PageNotice page_shown);
    // Makes the message window in the view's window ("No book is open.");
    // the view's boxes belong to box_owner (none: the view's window).
    [[nodiscard]] bool create(
        platform::WindowHandle view, platform::WindowHandle box_owner = nullptr);
    // Shows the book in the viewer window, in place of the one shown
    // before. One that cannot be opened is told (see above): the book
    // shown before stays shown at its place, else the message window
    // takes the view and says why.
    BookOpening open_book(const String& path);
    // The view's window changed its size: the children fill it again.
    void fit();
    // Where the view's keyboard focus goes: the viewer window while a book
    // is shown, else the message window.
    platform::WindowHandle focus_window() const;
    // Ends the session (its display settings saved) and shows the message
    // window with "No book is open." again.
    void close();
    // The shown book's view turns, and automatic reading starts or stops;
    // nothing without a book.
    void turn_view(ViewTurn turn);
    void toggle_reading();

    bool has_book() const { return m_viewer != nullptr; }
    ViewerWindow* viewer() const { return m_viewer; }
    ReaderSession* session() const { return m_session.get(); }
    // The reader controller of the session's main window; none without a
    // session.
    ReaderController* controller() const { return m_controller; }
    // What the message window shows (empty while a book is shown).
    const std::u16string& message() const { return m_message; }
    platform::WindowHandle message_window() const { return m_message_window; }
    // Why the book named last could not be opened while the message window
    // says so; empty while it shows a book or "No book is open.".
    std::u16string unopened_reason() const;
    // The message window says "No book is open." again.
    void forget_unopened();

private:
    static intptr_t message_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    bool ensure_session();
    // The reason on the standard error stream, and in the message window
    // or (a book shown, its frame not asked) a box.
    BookOpening tell_unopened(const std::u16string& reason, bool frame_told);
    // A book's page is in sight in the viewer window.
    bool shows_book() const;
    void show_message(const std::u16string& text);
    void paint_message(platform::WindowHandle window);

    platform::WindowHandle m_view = nullptr;
    platform::WindowHandle m_box_owner = nullptr;
    platform::WindowHandle m_message_window = nullptr;
    // What the session's reader controllers show through; outlives the session.
    std::unique_ptr<ControllerUi> m_controller_ui;
    BookTitleLibrary* m_book_titles = nullptr;
    GlobalParameterFile* m_global_parameters = nullptr;
    DictionaryShelf* m_dictionaries = nullptr;
    // What the session's books ask of their owner; the books keep it, so it
    // outlives the sessions and goes to each one's main controller.
    std::unique_ptr<ControllerContext> m_book_context;
    // The open book's cart and the pages written of it; they outlive the
    // session that shows them.
    std::unique_ptr<ReaderListStore> m_lists;
    std::unique_ptr<GeneratedPages> m_generated_pages;
    // The view's listener on the main frame of each session; it outlives
    // the sessions it is installed in.
    std::unique_ptr<ViewFrameHost> m_frame_host;
    std::unique_ptr<ReaderSession> m_session;
    ReaderController* m_controller = nullptr; // the main entry's, owned by it
    ViewerWindow* m_viewer = nullptr; // owned by its window
    std::u16string m_message;
};

} // namespace quil
