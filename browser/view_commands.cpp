// View commands and the frame's side of them: opening a link together with
// a command, the document's run of it, and the frame's answers to which
// reader commands are available.
#include "browser/view_commands.h"

#include "bookfile/annotation_store.h"
#include "browser/list_pages.h"
#include "browser/page_frame.h"
#include "browser/page_script_context.h"
#include "database/decimal_text.h"
#include "database/page_document.h"
#include "script/script_atoms.h"

#include <climits>
#include <new>

namespace quil {

namespace {

// The target kinds of an index, a field of an index and a script the book
// names.
constexpr int32_t TARGET_INDEX = 4, TARGET_INDEX_FIELD = 5, TARGET_SCRIPT_FUNCTION = 7;

// Reader commands on the book's annotations.
bool is_annotation_command(int command)
{
    // The two range tests rely on the numeric order of the RC_ constants: a command given a number
    // inside either run becomes an annotation command here, and one moved out of it stops being
    // one.
    return command == RC_BOOKMARKS || command == RC_TOGGLE_BOOKMARK
        || (command >= RC_DELETE_HIGHLIGHT && command <= RC_CORRECTION)
        || (command >= RC_EDIT_NOTE && command <= RC_SET_LINK_TARGET);
}

// The frame's side of the list pages: the page view and the book's
// targets are the frame's own; the lists themselves are the window's.
class FrameListPages : public ListPageHost {
public:
    FrameListPages(PageFrame& frame, bool changed)
        : m_frame(frame)
        , m_changed(changed)
    {
    }
    // Whether the frame may go to the book's saved place afterwards.
    bool restore = true;
    // Handed to select_content and, once the command has run, to finish_show; a list or audio page
    // that gets shown sets it to true.
    bool full = true;
    // How the last change to the page view ended: its reason goes up with a
    // command that failed.
    ShowResult page_view {true};

    PageDocument* document() override { return m_frame.document(); }
    bool show_page_view(int64_t position) override
    {
        // The result is kept in a member before it is tested, because show_document_with_command
        // takes its message from there when the command fails.
        page_view = m_frame.select_content(SharedWString(), m_changed, full, false);
        if (!page_view)
            return false;
        // A negative position asks for the page view alone; restore stays true, so the saved place
        // may still be used.
        if (position < 0)
            return true;
        // Cleared before the move is tried, so a move that fails does not fall back to the saved
        // place. The range test comes before the narrowing: 4294967296 is refused, where the cast
        // alone would turn it into 0.
        restore = false;
        return position <= int64_t(UINT32_MAX) && m_frame.go_to_position(uint32_t(position));
    }
    int64_t target_offset(const SharedWString& name, int32_t kind) override
    {
        PageDocument* shown = m_frame.document();
        DocumentSource* source = shown ? shown->source() : nullptr;
        LinkTarget target;
        // No document, no source, an unknown name and a negative position all come back as -1.
        if (!source || !source->resolve_target(name.chars(), name.length(), kind, 0, target)
            || target.position < 0)
            return -1;
        return target.position;
    }
    int64_t current_page_offset() override { return m_frame.current_position(); }
    int32_t target_table(const SharedWString& name, int32_t kind, int32_t table) override
    {
        if (lists())
            return lists()->target_table(name, kind, table);
        // The book's naming table names its indexes (kind 4: the table's
        // record) and their fields (kind 5: the second table's record and
        // the field that leads to it).
        PageDocument* shown = m_frame.document();
        DocumentSource* source = shown ? shown->source() : nullptr;
        LinkTarget target;
        // An index is resolved with -1 in place of a table, a field with the table the caller
        // gave. The record must fit 16 bits, since a field's answer carries it in the upper half.
        if (!source || name.is_empty() || (kind != TARGET_INDEX && kind != TARGET_INDEX_FIELD)
            || !source->resolve_target(
                name.chars(), name.length(), kind, kind == TARGET_INDEX ? -1 : table, target)
            || target.position < 0 || target.position > 0xFFFF)
            return -1;
        if (kind == TARGET_INDEX)
            return target.position;
        if (target.extra[0] < 0 || target.extra[0] > 0xFFFF)
            return -1;
        // Table record in the upper 16 bits, field in the lower: record 3 and field 5 give 3 *
        // 65536 + 5 = 196613. The bounds checked above keep one half from spilling into the other.
        return int32_t((uint32_t(target.position) << 16) | uint32_t(target.extra[0]));
    }
    // The list pages: the window's own list pages when it has them, else
    // the frame's, made with the reader controller's list widgets.
    bool show_index_list(const IndexListMarker& marker, const SharedWString& start_key,
        const SharedWString& condition_key, const SharedWString& row_template,
        const SharedWString& second_template, int32_t flags, int64_t position) override
    {
        if (lists())
            return lists()->show_index_list(
                marker, start_key, condition_key, row_template, second_template, flags, position);
        // show takes the fragment by reference and reads it in its body, so it sees whatever
        // open_index_list stored there. Passed by value, it could be copied before that call had
        // run.
        SharedWString fragment;
        return show(m_frame.open_index_list(marker.table, fragment, flags, marker.ideogram,
                        marker.filter, marker.second_table, marker.field, start_key, condition_key,
                        row_template, second_template, marker.entry),
            fragment, position);
    }
    bool show_query_list(const QueryListMarker& marker, const SharedWString& row_template,
        int32_t flags, int64_t position) override
    {
        if (lists())
            return lists()->show_query_list(marker, row_template, flags, position);
        SharedWString fragment;
        return show(m_frame.open_query_list(marker.statement, row_template, marker.bullet_icon,
                        marker.bullet_flag, fragment, marker.filter, flags),
            fragment, position);
    }
    bool show_word_list(uint16_t language_id, const TitleRedirect* added, int32_t message) override
    {
        if (lists())
            return lists()->show_word_list(language_id, added, message);
        SharedWString fragment;
        // A position of -1 skips the locate step in show, so the word list opens at its own start
        // place.
        return show(
            m_frame.open_word_list_page(language_id, message, added, fragment), fragment, -1);
    }
    bool show_search_history() override
    {
        if (lists())
            return lists()->show_search_history();
        SharedWString fragment;
        return show(m_frame.open_record_list_page(FRAME_CONTENT_SEARCH_HISTORY,
                        m_frame.search_history_records(), fragment, 0, -1, 0, 0, 0, nullptr),
            fragment, -1);
    }
    bool show_audio_page(const SharedWString& link, int64_t position) override
    {
        if (lists())
            return lists()->show_audio_page(link, position);
        // open_audio_page locates and installs the page itself, so this path does not go through
        // show and has to set full on its own.
        if (!m_frame.open_audio_page(link, position))
            return false;
        full = true;
        return true;
    }
    uint16_t default_language() override
    {
        // The base class is named explicitly; an unqualified call would be virtual and come
        // straight back to this override.
        return lists() ? lists()->default_language() : ListPageHost::default_language();
    }
    bool word_lists_read_only() override { return lists() && lists()->word_lists_read_only(); }

private:
    ListPageHost* lists() { return m_frame.list_pages(); }
    // A list page made the frame's content at the position.
    bool show(std::unique_ptr<FrameContent> page, const SharedWString& fragment, int64_t position)
    {
        // With no page made, the frame's content and full are left as they were.
        if (!page)
            return false;
        // The place is set while page still owns the content, as the move below leaves it null.
        // The result is dropped on purpose: the list is shown even when the position cannot be
        // found.
        if (position >= 0 && position <= int64_t(UINT32_MAX))
            (void)page->locate(uint32_t(position));
        m_frame.show_list_content(std::move(page), fragment, false);
        full = true;
        return true;
    }

    PageFrame& m_frame;
    bool m_changed;
};

} // namespace

// Returns the new argument's index, 0 for the first, or -1 when memory runs out; the list is then
// unchanged.
int32_t ViewCommand::add_argument(const SharedWString& text, int32_t number)
{
    CommandArgument argument;
    argument.text = text;
    argument.number = number;
    try {
        arguments.push_back(argument);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int32_t(arguments.size() - 1);
}

// Writes the command as a call for the failure report. A method without an atom name appears as
// its number. Arguments "a", 5 and an empty one with number 0 give (a, 5, ) after the name, so an
// empty argument still keeps its place between the commas.
SharedWString ViewCommand::call_text() const
{
    SharedWString out;
    const ScriptText name = script_atom_name(method);
    if (!name.is_empty())
        (void)out.append(name);
    else
        (void)out.append_int(method);
    (void)out.append_chars(u"(", 1);
    for (uint32_t i = 0; i < argument_count(); ++i) {
        if (i > 0)
            (void)out.append_chars(u", ", 2);
        const CommandArgument& a = argument(i);
        // Text wins over the number: the list id that sql_search stores as text with number 1 is
        // printed as the id, not as 1.
        if (!a.text.is_empty())
            (void)out.append(a.text);
        else if (a.number != 0)
            (void)out.append_int(a.number);
    }
    (void)out.append_chars(u")", 1);
    return out;
}

ViewCommand sql_search(const SharedWString& statement, const SharedWString& title, int32_t list_id,
    const SharedWString& recordset_name)
{
    // The list id travels as decimal text, 12 as "12". Arguments are told apart by position alone,
    // so the order of the calls below is part of the command's format.
    const std::u16string id = decimal_text(list_id);
    ViewCommand command(COMMAND_ATOM_SQL_SEARCH, COMMAND_ATOM_DOCUMENT);
    (void)command.add_argument(statement, 0);
    (void)command.add_argument(title, 0);
    (void)command.add_argument(shared_of(id), 1);
    (void)command.add_argument(recordset_name, 0);
    (void)command.add_argument(SharedWString(u"256"), 1);
    return command;
}

// Checks the method and, for two of them, the least number of arguments; extra arguments are
// accepted. Only documents that run commands themselves are guarded by it, before run_command is
// called.
bool view_command_understood(const ViewCommand& command)
{
    switch (command.method) {
    case COMMAND_ATOM_FILTERED_INDEX_SEARCH:
        return command.argument_count() >= 2;
    case COMMAND_ATOM_COND_INDEX_SEARCH:
        return command.argument_count() >= 3;
    case COMMAND_ATOM_GOTO_TOC:
    case COMMAND_ATOM_GO_TO_POSITION:
    case COMMAND_ATOM_INDEX_SEARCH:
    case COMMAND_ATOM_IDEOGRAM_SEARCH:
    case COMMAND_ATOM_SQL_SEARCH:
    case COMMAND_ATOM_SQL_BULLET_SEARCH:
    case COMMAND_ATOM_DISPLAY_WORDLIST:
    case COMMAND_ATOM_ADD_TO_WORDLIST:
    case COMMAND_ATOM_ADD_ENTRY_TO_WORDLIST:
    case COMMAND_ATOM_DISPLAY_SEARCH_HISTORY:
        return true;
    default:
        return false;
    }
}

// ---- the frame's side ----

bool PageFrame::open_command_page(const OebLink& link)
{
    // Every code other than OEB_WORD_LIST leads to the search history. The command carries no
    // arguments.
    const int32_t method = link.code == OEB_WORD_LIST ? COMMAND_ATOM_DISPLAY_WORDLIST
                                                      : COMMAND_ATOM_DISPLAY_SEARCH_HISTORY;
    ViewCommand command(method, COMMAND_ATOM_WINDOW);
    return open_link_with_command(link, command);
}

bool PageFrame::open_link_with_command(const OebLink& link, const ViewCommand& command)
{
    // Copied now, because close_document below may let go of the document the link comes from,
    // while get_document still needs the referrer.
    OebLink referrer;
    if (m_document)
        referrer = m_document->link();
    else
        referrer.kind = LINK_EMPTY;

    // The calls below can end the frame. Once this reference is empty no member may be touched, so
    // the method returns with locals only.
    WidgetRef alive(this);
    // The mode is changed, and later put back, only when it was normal, so a mode set by an outer
    // caller survives this call.
    const bool set_mode = m_history.history_mode() == HISTORY_NORMAL;
    if (set_mode)
        m_history.set_history_mode(HISTORY_ONE_PUSH);
    // A place the history cannot keep is not kept; pushed says whether a
    // failure has one to take back.
    bool pushed = false;
    (void)m_history.push_history(pushed);
    // Comes after the push, which needs the place being left while its document is still attached.
    if (link.is_command_page_or_book_part())
        close_document();

    // get_document works on a copy; the caller's link stays as given for the failure report.
    OebLink opened = link;
    OpenResult opening;
    if (m_document_manager)
        opening = m_document_manager->get_document(
            opened, referrer.kind == LINK_EMPTY ? nullptr : &referrer);
    if (!alive)
        return false;
    ShowResult shown;
    if (opening.opened())
        shown = show_document_with_command(opening.document.get(), command, true);
    // Kept in a local so that it can still be returned if the frame is gone after the document is
    // released.
    const bool ok = shown.shown;
    opening.document.reset();
    if (!alive)
        return ok;
    // Put back before the failure report, so the report runs in the normal mode.
    if (set_mode)
        m_history.set_history_mode(HISTORY_NORMAL);
    if (!ok) {
        const SharedWString text = command.call_text();
        report_open_failure(link, &text, opening, shown, pushed);
    }
    return ok;
}

// Attaches the document, runs the command on it, then finishes the display. A document that is a
// ViewCommandDocument runs the command itself; for others the frame does, through FrameListPages,
// which gathers full, restore and the reason of a failure.
ShowResult PageFrame::show_document_with_command(
    PageDocument* document, const ViewCommand& command, bool push)
{
    bool changed = false;
    if (!attach_document(document, changed, 0))
        return {};
    auto* runner = dynamic_cast<ViewCommandDocument*>(document);
    bool full = false, restore = false, ran = false;
    ShowResult failed;
    WidgetRef alive(this);
    if (runner) {
        // The check comes first, so run_command never sees an unknown method or too few arguments;
        // such a command counts as failed.
        ran = view_command_understood(command)
            && runner->run_command(*this, command, changed, full, restore);
    } else {
        FrameListPages lists(*this, changed);
        ran = run_display_command(lists, command);
        full = lists.full;
        restore = lists.restore;
        failed.message = lists.page_view.message;
    }
    if (!ran) {
        // The document is already attached when the command fails, so it is closed again rather
        // than left without the view that was asked for.
        if (alive)
            close_document();
        return failed;
    }
    // A command can succeed and still end the frame; nothing is left to finish then.
    if (!alive)
        return {};
    begin_update();
    finish_show(push, changed, full, restore);
    if (m_notice_pending && push)
        position_changed();
    end_update();
    return {true};
}

bool PageFrame::open_audio_page(const SharedWString& link, int64_t position)
{
    // Tested before the current content is dropped, so without a content maker the page now
    // playing goes on.
    if (!m_content_maker)
        return false;
    // The page playing now stops before the new one plays.
    drop_owned_content();
    // The marker is the audio fragment without its first character; install_content below gets the
    // whole fragment.
    const SharedWString marker(AUDIO_FRAGMENT + 1, AUDIO_FRAGMENT_LENGTH - 1);
    bool failed = false;
    std::unique_ptr<FrameContent> page
        = m_content_maker->make_marker_content(*this, marker, failed);
    // A null page is the sign of failure here. The earlier content is already gone by then.
    if (!page)
        return false;
    (void)page->open(link);
    if (position >= 0 && position <= int64_t(UINT32_MAX))
        (void)page->locate(uint32_t(position));
    install_content(std::move(page), SharedWString(AUDIO_FRAGMENT, AUDIO_FRAGMENT_LENGTH), false);
    return true;
}

bool PageFrame::rerun_with_command(const ViewCommand& command)
{
    if (!m_document)
        return false;
    // A copy, not m_link itself: open_link_with_command takes the link by reference and closes and
    // attaches documents while still using it.
    OebLink link;
    link.text = m_link.text;
    link.container_length = m_link.container_length;
    link.kind = m_link.kind;
    link.code = m_link.code;
    link.extra = m_link.extra;
    link.text_encoded = m_link.text_encoded;
    return open_link_with_command(link, command);
}

int32_t PageFrame::run_page_function(
    const SharedWString& name, const ScriptValue* arguments, int32_t count, ScriptValue* result)
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    LinkTarget target;
    if (!source || name.is_empty()
        || !source->resolve_target(name.chars(), name.length(), TARGET_SCRIPT_FUNCTION, 0, target))
        return SS_MEMBER_UNKNOWN;
    // A frame in a pane runs its page's scripts in its window's context.
    PageScriptContext* context = page_script_context();
    // Asks the controller's main frame only when this frame has no context and is not itself that
    // frame.
    if (!context && m_controller && m_controller->frame() && m_controller->frame() != this)
        context = m_controller->frame()->page_script_context();
    // The function's source runs from position for extra[0]: position 100 and length 40 read 100
    // up to 140. The sum is made in 64 bits so that it cannot wrap before the range test.
    const int64_t end = int64_t(target.position) + target.extra[0];
    SharedWString code;
    if (!context || !context->is_attached() || target.position < 0 || target.extra[0] < 0
        || end > int64_t(UINT32_MAX)
        || !read_source_text(*source, 0, uint32_t(target.position), uint32_t(end), code))
        return SS_CANNOT_PARSE;
    WidgetRef alive(this);
    const int32_t status
        = context->call_page_function(ScriptText(code), ScriptText(name), arguments, count, result);
    // A script that fails while running gives the same status as source that cannot be read; only
    // a name that does not resolve gives SS_MEMBER_UNKNOWN.
    return status == SS_OK ? SS_OK : SS_CANNOT_PARSE;
}

bool PageFrame::is_command_enabled(int command)
{
    Widget* content = content_widget();
    if (is_annotation_command(command)) {
        if (!m_annotations)
            return false;
        // Without a content widget annotation commands stay enabled as long as there are
        // annotations, whereas the last line of this method disables other commands in that case.
        return !content || content->is_command_enabled(command);
    }
    // The index runs from 0 to count. With 3 entries, index 3 has nothing ahead and disables
    // forward, index 0 has nothing behind and disables back, and index 1 allows both.
    if (command == RC_HISTORY_FORWARD)
        return m_history.history_index() != m_history.count();
    if (command == RC_BACK)
        return m_history.history_index() != 0;
    if (command == RC_LAUNCH_COMPANION)
        return false;
    return content && content->is_command_enabled(command);
}

} // namespace quil
