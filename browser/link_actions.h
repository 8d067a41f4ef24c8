// Link actions: what the frame does when the reader activates something on
// a page. A link in the book text, an entry of a popup or lookup list and a
// form element with an event script each hand the frame a LinkAction
// (layout/link_action.h); PageFrame::handle_link_action carries it out by
// kind: opening links, moving to positions, running element scripts,
// dictionary lookups through the reader controller, redirects by title,
// and any script-level command (a ViewCommand) the link carries.
//
// The handler keeps no state and shows no messages of its own: it answers
// what the operation it reached answers. The action stays owned by its
// holders; the handler neither takes nor drops a hold.
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class LinkAction;
class ViewCommand;

// The link a redirect action opens: "oeb:redirect?title=" and the title
// part of the action's text (what follows its first back-quote, or the
// whole text without one).
inline constexpr char16_t REDIRECT_TITLE_LINK[] = u"oeb:redirect?title=";
[[nodiscard]] bool redirect_link_of(const SharedWString& link_text, SharedWString& out);

// The command of an action of kind 5, 6, 7 or any unknown kind: its object
// and method words, no argument (5), the number as a numeric argument (6)
// or the text as a text argument (7). False when memory runs out.
[[nodiscard]] bool link_action_command(const LinkAction& action, ViewCommand& out);

} // namespace quil
