// The frame's handling of link actions, kind by kind.
#include "browser/link_actions.h"

#include "browser/frame_script_host.h"
#include "browser/list_pages.h"
#include "browser/page_frame.h"
#include "browser/page_script_context.h"
#include "browser/view_commands.h"
#include "layout/link_action.h"

#include <vector>

namespace quil {

namespace {

constexpr uint16_t REDIRECT_LANGUAGE_BITS = 0x3FF;

bool add_numeric(ViewCommand& command, int32_t number)
{
    SharedWString digits;
    if (!digits.append_int(number))
        return false;
    const int32_t k = command.add_argument(digits, number);
    if (k < 0)
        return false;
    command.arguments[size_t(k)].numeric = true;
    return true;
}

// The dictionary opened in the window and its index searched for the word,
// as a page's window.open and index_search calls do it: from the top frame,
// and only where the window's pages run scripts.
bool manual_search(
    PageFrame& frame, const SharedWString& dictionary, const SharedWString& word, const Point& at)
{
    if (!frame.attached_context())
        return false;
    frame.set_activation_point(at);
    PageFrame& top = frame.top_frame();
    WidgetRef alive(&top);
    // The search follows whatever the open did, as a page's second call
    // follows its first; a dictionary that failed to open has been told to
    // the user.
    (void)top.open_in_target(dictionary, SharedWString(), Rect {}, 1);
    if (!alive)
        return true;
    ViewCommand search(COMMAND_ATOM_INDEX_SEARCH, COMMAND_ATOM_WINDOW);
    // The default index, no template, the word as the start key; a copy of
    // its own, which the command must not share with the action.
    SharedWString key;
    if (!key.append(word) || search.add_argument(SharedWString(), 0) < 0
        || search.add_argument(SharedWString(), 0) < 0 || search.add_argument(key, 0) < 0)
        return true;
    // The search tells its own failures; the item has done what it shows.
    (void)top.run_page_command(search);
    return true;
}

} // namespace

bool redirect_link_of(const SharedWString& link_text, SharedWString& out)
{
    SharedWString title, before;
    split_joined_text(link_text, title, before);
    out = SharedWString(REDIRECT_TITLE_LINK);
    return out.append(title);
}

bool link_action_command(const LinkAction& action, ViewCommand& out)
{
    out = ViewCommand(action.method_atom(), action.object_atom());
    switch (action.kind()) {
    case LINK_ACTION_COMMAND_WITH_ARGUMENT:
        return add_numeric(out, action.value());
    case LINK_ACTION_COMMAND_WITH_TEXT: {
        // A copy of its own: the command must not share the action's text.
        SharedWString text;
        if (!text.append(action.text()))
            return false;
        return out.add_argument(text, 0) >= 0;
    }
    default:
        return true;
    }
}

bool PageFrame::handle_link_action(
    Widget* element, const LinkAction* action, const Point& at, SharedWString* out)
{
    if (!action)
        return false;
    FrameScriptHost* host = script_host();
    switch (action->kind()) {
    case LINK_ACTION_OPEN_LINK:
        return open_link(action->text(), false);
    case LINK_ACTION_LINK_COMMAND: {
        ViewCommand command(COMMAND_ATOM_GO_TO_POSITION, COMMAND_ATOM_DOCUMENT);
        if (!add_numeric(command, action->value()))
            return false;
        OebLink link;
        if (document() ? !link.resolve(action->text(), location_link())
                       : !link.parse(action->text(), true))
            return false;
        return open_and_run(link, command);
    }
    case LINK_ACTION_GOTO_POSITION:
        return action->value() >= 0 && goto_position(uint32_t(action->value()));
    case LINK_ACTION_SCRIPT:
        return run_element_script(dynamic_cast<ScriptObject*>(element), action->text(), at, out);
    case LINK_ACTION_MANUAL_SEARCH:
        if (out)
            out->release();
        return manual_search(*this, action->text(), action->title(), at);
    case LINK_ACTION_LOOKUP:
        return host
            && host->show_dictionary_entry(action->value(), at, action->text(), action->title());
    case LINK_ACTION_ENTRY_LIST:
    case LINK_ACTION_ENTRY_LIST_HIGHLIGHTED: {
        if (!host)
            return false;
        // A record without its list holds no entries, whatever its number.
        const uint32_t count
            = action->entries() && action->value() > 0 ? uint32_t(action->value()) : 0;
        std::vector<LinkEntry> positions;
        std::vector<uint8_t> flags;
        try {
            positions.assign(count, LinkEntry {});
            flags.assign(count, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
            positions[i] = action->entries()[i];
        for (uint32_t i = 0; i < count && action->entry_flags(); ++i)
            flags[i] = action->entry_flags()[i];
        SharedWString reference;
        if (!reference.append(action->text()))
            return false;
        return host->show_matches(count, positions, flags, action->title(), reference, element, at,
            action->kind() == LINK_ACTION_ENTRY_LIST_HIGHLIGHTED);
    }
    case LINK_ACTION_JOINED_TEXTS: {
        TitleRedirect redirect;
        redirect.title = action->title();
        redirect.second_text = action->name();
        redirect.number = action->value();
        if (!redirect_link_of(action->text(), redirect.link))
            return false;
        return redirect_by_title(redirect, action->flag_word() & REDIRECT_LANGUAGE_BITS);
    }
    default: {
        ViewCommand command;
        if (!link_action_command(*action, command))
            return false;
        set_activation_point(at);
        PageScriptContext* context = attached_context();
        const bool ok
            = run_view_command(*this, context ? context->heap() : nullptr, command, at, nullptr);
        if (out)
            out->release();
        return ok;
    }
    }
}

} // namespace quil
