// StoreView: the eBookstore view. It shows the pages of the current store
// of the frame's StoreList and the lists a search of that store returns
// (mode 2). The page's META elements name the store's support and
// forgotten-password pages, which the store's record keeps, and links
// that become toolbar buttons; a right click on a row offers its details
// page, its sample and its purchase page.
//
// Made by the frame's parts factory on first use; user-interface thread
// only.
#pragma once

#include "shell/main_frame_parts.h"

#include <vector>

namespace quil {

// The row menu's commands (menu resource 339).
inline constexpr uint32_t CMD_STORE_DETAILS_PAGE = 40160;
inline constexpr uint32_t CMD_STORE_PURCHASE = 40164;
inline constexpr uint32_t CMD_STORE_SAMPLE = 40165;

// The view's columns and toolbar.
std::vector<ListViewColumn> store_columns();
std::vector<ToolbarButtonSpec> store_toolbar();

class StoreView : public FrameStoreView {
public:
    explicit StoreView(MainFrame& frame);

    void set_pending_address(const String& address) override { m_address = address; }
    const String& pending_address() const override { return m_address; }

    void show(bool visible) override;
    bool set_search_text(const String& text) override;
    uint32_t search_flags() override { return SEARCH_HAS_BOX; }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return store_toolbar(); }
    void get_titles(String& title, String& status) override;
    void create_children() override;
    void go_home() override;
    bool command(uintptr_t wparam, intptr_t lparam) override;
    void on_item_menu(ContentListItem* item) override;
    void on_item_activated(ContentListItem* item) override { open_item_field(item, 1); }
    void open_item_field(ContentListItem* item, int32_t column) override;
    void on_page_link(const String& name, const String& text, const String& address) override;

    // The selected row's links (its Name, Sample and Purchase elements'
    // href) resolved against the base address; false without a selection.
    struct RowLinks {
        String details, sample, purchase;
    };
    bool selected_row_links(RowLinks& out);

private:
    std::vector<ListViewColumn> m_columns;
    String m_address;
};

} // namespace quil
