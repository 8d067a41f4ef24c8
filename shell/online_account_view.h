// OnlineAccountView: the books the user bought at the current store. The
// view has no page: its list is the account's book list, which the
// web-service client downloads after a sign-in and delivers through
// load_list. Showing the view while signed out starts the sign-in; its
// toolbar signs out.
//
// Made by the frame's parts factory on first use; user-interface thread
// only.
#pragma once

#include "shell/content_view.h"

#include <vector>

namespace quil {

// The view's columns (all visible, none saved) and toolbar.
std::vector<ListViewColumn> account_columns();
std::vector<ToolbarButtonSpec> account_toolbar();

class OnlineAccountView : public ContentView {
public:
    explicit OnlineAccountView(MainFrame& frame);

    void show(bool visible) override;
    uint32_t search_flags() override { return SEARCH_HAS_BOX | SEARCH_WHILE_TYPING; }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return account_toolbar(); }
    void close() override { }
    void get_titles(String& title, String& status) override;
    bool get_progress(ViewProgress& progress) override;
    bool command(uintptr_t wparam, intptr_t lparam) override;
    void create_children() override;
    void open_item_field(ContentListItem* item, int32_t column) override;

    // The token and the store's password are forgotten and the list
    // emptied.
    void sign_out();

private:
    // Mode 0, the preview pane slides closed, and the client signs in.
    void sign_in();

    std::vector<ListViewColumn> m_columns;
};

} // namespace quil
