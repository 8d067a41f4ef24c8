// NewsstandView: the eNewsstand view. It shows the pages of the online
// eNews catalogue, where the user finds news sources and subscribes to
// them (the page's window.external.subscribe, which the library takes once
// the file has arrived), and the lists its searches return (mode 2). It
// goes to its start page every time it is shown.
//
// Made by the frame's parts factory on first use; user-interface thread
// only.
#pragma once

#include "shell/content_view.h"

#include <vector>

namespace quil {

// The view's columns (all visible, none saved) and toolbar.
std::vector<ListViewColumn> newsstand_columns();
std::vector<ToolbarButtonSpec> newsstand_toolbar();

class NewsstandView : public ContentView {
public:
    explicit NewsstandView(MainFrame& frame);

    void show(bool visible) override;
    // Asks the catalogue's search (the page's search address) for the text;
    // the list it returns comes back through load_list.
    bool set_search_text(const String& text) override;
    uint32_t search_flags() override { return SEARCH_HAS_BOX; }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return newsstand_toolbar(); }
    void get_titles(String& title, String& status) override;
    bool command(uintptr_t wparam, intptr_t lparam) override;
    void create_children() override;
    void go_home() override;
    void on_item_activated(ContentListItem* item) override { open_item_field(item, 1); }
    void open_item_field(ContentListItem* item, int32_t column) override;

private:
    std::vector<ListViewColumn> m_columns;
};

} // namespace quil
