// The pop-up menus the content views offer: the library's search scopes
// (menu 118) under the top bar's scope button, the Now Reading view's ways
// of finding text (menu 158) in the same place, and its page layouts (menu
// 159). Each comes with its string-table texts and the marks of the view's
// current state; the caller tracks it and then lets it go.
// User-interface thread.
#pragma once

#include "platform/ui/kit/menu_model.h"
#include "shell/menu_bar.h"

#include <cstdint>
#include <memory>

namespace quil {

// Menu 118: the item of the search field checked, "Clear" enabled only
// while the search box holds the user's text.
std::unique_ptr<platform::Menu> search_scope_popup(int32_t search_field, bool has_search_text);
// Menu 158: the radio mark on the find mode's item (0 first, 1 previous,
// 2 next, 3 last), check marks for whole word and match case.
std::unique_ptr<platform::Menu> find_popup(int32_t find_mode, bool whole_word, bool case_sensitive);
// Menu 159: the radio mark on the layout's item (0 paper book, 1 full
// width, 2 two pages, 3 newspaper), the annotations pane checked while it
// is shown, "Autoscroll" enabled only for layouts below 2.
std::unique_ptr<platform::Menu> page_layout_popup(int32_t layout, bool annotations_shown);

} // namespace quil
