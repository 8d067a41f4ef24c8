// The page frame's operations that page scripts and activated links reach
// through the view-command dispatcher (run_view_command), and the wiring
// the frame's script object and link actions share: the top frame the host
// objects speak for, the controller's script host and the script context.
#include "browser/page_frame.h"

#include "browser/frame_script_host.h"
#include "browser/list_pages.h"
#include "browser/page_script_context.h"
#include "browser/view_commands.h"
#include "database/book_record_set.h"
#include "database/page_document.h"

#include <memory>
#include <new>

namespace quil {

// Gives page scripts and activated links one set of operations on a page frame. Many pass straight
// to the frame's own navigation, list, table or speech methods and hand back their bool, so a
// false tells the caller that nothing came of the request. The helpers at the top reach the
// controller's current frame, its script host and the script context, and they cope with a frame
// that has no controller. The longer operations build something first: a record for the script
// heap, a command to run once a link is open, or a confirmed program start.
PageFrame& PageFrame::top_frame()
{
    FrameController* controller = m_controller;
    PageFrame* top = controller ? controller->frame() : nullptr;
    return top ? *top : *this;
}

FrameScriptHost* PageFrame::script_host()
{
    FrameController* controller = m_controller;
    return controller ? controller->script_host() : nullptr;
}

// Takes the context of the top frame, not of this one, and turns a context that is not attached
// into null, so one null test covers both cases.
PageScriptContext* PageFrame::attached_context()
{
    PageFrame& top = top_frame();
    PageScriptContext* context = top.page_script_context();
    return context && context->is_attached() ? context : nullptr;
}

bool PageFrame::leave_document()
{
    // The previous document comes first; the library command is the fallback when there is none to
    // go back to.
    if (back_to_previous_document())
        return true;
    FrameController* controller = m_controller;
    return controller && controller->execute(RC_LIBRARY, 0);
}

bool PageFrame::goto_page(int32_t n)
{
    return go_to_page(n);
}

bool PageFrame::goto_last_page()
{
    return go_to_last_page();
}

bool PageFrame::goto_toc()
{
    return go_to_toc();
}

bool PageFrame::goto_guide(int32_t n)
{
    return go_to_target_number(n);
}

bool PageFrame::goto_random_entry(const SharedWString& index)
{
    return go_to_random_entry(index);
}

bool PageFrame::goto_annotation(const SharedWString& book, uint32_t annotation, bool push)
{
    // An empty book name is passed on as a null pointer, not as an empty string.
    return go_to_annotation(book.is_empty() ? nullptr : &book, annotation, push);
}

bool PageFrame::goto_page_relative(int32_t step)
{
    // Only the direction of the step counts: 3 makes one MOVE_NEXT, and 0 or -2 makes one
    // MOVE_PREVIOUS.
    return move(step >= 1 ? MOVE_NEXT : MOVE_PREVIOUS);
}

bool PageFrame::open_in_target(
    const SharedWString& link, const SharedWString& target, const Rect& rect, int32_t flag)
{
    return open_link_in_target(link, target);
}

bool PageFrame::change_text_size(int32_t step)
{
    // The step is cut to its sign, so 4 changes the size by 1. Zero counts as upward here, whereas
    // goto_page_relative takes zero as backward.
    return change_font_size(step >= 0 ? 1 : -1);
}

bool PageFrame::run_page_command(const ViewCommand& command)
{
    return rerun_with_command(command);
}

bool PageFrame::open_and_run(const OebLink& link, const ViewCommand& command)
{
    return open_link_with_command(link, command);
}

bool PageFrame::move_table(int32_t n)
{
    return toggle_table_selection(n);
}

bool PageFrame::move_table_to(int32_t n, int32_t m)
{
    return scroll_table(n, Point {m, 0});
}

bool PageFrame::goto_anchor(const SharedWString& name)
{
    return go_to_fragment(name);
}

bool PageFrame::goto_position(uint32_t position)
{
    return go_to_position(position);
}

bool PageFrame::say(const SharedWString& text)
{
    return speak_text(text);
}

bool PageFrame::index_seek(const SharedWString& text)
{
    return list_command(text);
}

bool PageFrame::current_index_entry(const SharedWString& table, ScriptHeap& heap, ScriptValue& out)
{
    // This first query serves to find the entry's position and the table's number; the record
    // itself is built on a second set further down.
    Ref<SearchResultSet> found = open_table_query(0, table);
    PageDocument* document = m_document.get();
    const IndexPosition first = found ? found->first() : POSITION_INVALID;
    if (first == POSITION_INVALID || !document)
        return false;
    // The record a script keeps may outlive the page: it reads the table
    // the document hands out, which holds the document while it lives.
    SharedWString request(u"table=");
    if (!request.append(table))
        return false;
    Ref<BookDatabase> owned = as_book_table(document->open_part(request, 0));
    // The position was found in the first query's table and is used on the document's one, so both
    // must be the same table.
    if (!owned || owned->table_number() != found->table()->table_number())
        return false;
    Ref<SearchResultSet> set
        = Ref<SearchResultSet>::adopt(new (std::nothrow) SearchResultSet(owned.get()));
    if (!set)
        return false;
    std::unique_ptr<BookRecordSet> records(new (std::nothrow) BookRecordSet(set.get(), first));
    return records && heap.new_owned_object(std::move(records), out) == SS_OK;
}

bool PageFrame::redirect_by_title(const TitleRedirect& redirect, int32_t language)
{
    // On the word-list page the word joins the list; elsewhere the redirect
    // shows the entry.
    if (content_kind() == FRAME_CONTENT_WORD_LIST)
        return add_to_word_list(redirect);
    OebLink link;
    if (!link.parse(redirect.link, true))
        return false;
    if (redirect.number < 0)
        return open_resolved_link(link);
    ViewCommand command(COMMAND_ATOM_GO_TO_POSITION, HOST_DOCUMENT);
    SharedWString position;
    if (!position.append_int(redirect.number))
        return false;
    // The number travels both as text and as value, 120 as "120" and 120. The index returned is
    // needed to mark that same argument as numeric.
    const int32_t k = command.add_argument(position, redirect.number);
    if (k < 0)
        return false;
    command.arguments[size_t(k)].numeric = true;
    return open_and_run(link, command);
}

bool PageFrame::show_annotation_tip(int32_t annotation, const Point& at)
{
    m_activation_point = at;
    // The sign is tested before the cast, since -1 would otherwise become annotation 4294967295.
    return annotation >= 0 && open_annotation(uint32_t(annotation), 0);
}

bool PageFrame::history_back()
{
    return back();
}

bool PageFrame::history_forward()
{
    return forward();
}

bool PageFrame::start_program(const SharedWString& program, const SharedWString& arguments)
{
    FrameScriptHost* host = script_host();
    // The host's confirmation is asked last and must be given before anything starts; a frame
    // without a script host starts no program.
    if (program.is_empty() || !host || !host->confirm_program_start(program, arguments))
        return false;
    return start_external_app(program, arguments);
}

} // namespace quil
