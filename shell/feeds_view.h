// FeedsView: the RSS feeds view. It lists the items of one feed (an RSS or
// Atom document) beside either the opened item's web page or a small book
// viewer, the newspaper reader; the list sits at the left (mode 3) or above
// (mode 4). A feed comes in through "Open URL..." while the view is shown
// (the address dialog), downloaded by the frame's web-service client and
// handed back to load_feed, which turns its items into the view's list.
//
// Feeds and their addresses are outside input: only http and https feeds
// are fetched, an item's link opens only when it is an http or https page,
// and a feed that does not parse leaves the list as it was.
//
// Made by the frame's parts factory on first use; user-interface thread
// only.
#pragma once

#include "shell/content_view.h"
#include "shell/feed_list.h"

#include <memory>
#include <vector>

namespace quil {

class NewsManager;
class ReaderViewHost;

// The toolbar's article commands.
inline constexpr uint32_t CMD_NEXT_ARTICLE = 40127;
inline constexpr uint32_t CMD_PREVIOUS_ARTICLE = 40128;

// The view's columns (all visible, none saved) and toolbar.
std::vector<ListViewColumn> feeds_columns();
std::vector<ToolbarButtonSpec> feeds_toolbar();
// The layout menu (the second popup of menu 157) with its string-table
// texts.
std::unique_ptr<platform::Menu> feeds_layout_popup();

// The most recently written book of the news manager's subscriptions;
// empty when none has one (or there is no manager).
String newest_news_book(NewsManager* news);

class FeedsView : public ContentView {
public:
    explicit FeedsView(MainFrame& frame);
    ~FeedsView() override;

    // ---- ViewWindow ----
    uint32_t search_flags() override { return 0; }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override { return feeds_toolbar(); }
    void get_titles(String& title, String& status) override;
    bool command(uintptr_t wparam, intptr_t lparam) override;
    void create_children() override;
    void layout(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

    // ---- ContentListOwner ----
    // In newspaper mode the reader goes to the article of the row's title.
    void on_item_selected(ContentListItem* item) override;
    void on_item_activated(ContentListItem* item) override { open_item(item); }
    void on_item_delete(ContentListItem* item) override { open_item(item); }

    // The address resolved against the view's base address; an http or
    // https address is downloaded as the view's feed (true), any other is
    // refused with a message (false).
    bool open_feed(const String& address);
    // A downloaded feed: its items become the list (mode 2) and its address
    // the base address; false (and the user told) when it does not parse.
    // The downloaded file is removed.
    bool load_feed(const String& file, const String& address);

    bool browser_mode() const { return m_browser_mode; }
    // Null until the view's window is made.
    ReaderViewHost* newspaper_reader() const { return m_reader.get(); }
    // The book the newspaper reader opened when it was made (the newest
    // news book); empty when there was none.
    const String& newspaper_book() const { return m_newspaper_book; }

private:
    // In browser mode the page goes to the item's Link.
    void open_item(ContentListItem* item);
    // The selected row moves by step, wrapping at either end.
    void select_next(int32_t step);
    void set_browser_mode(bool on);
    void open_newspaper_book();

    std::vector<ListViewColumn> m_columns;
    bool m_browser_mode = true;
    std::unique_ptr<ReaderViewHost> m_reader;
    String m_newspaper_book;
    // The list document made from the last feed (a temporary file).
    String m_list_file;
};

} // namespace quil
