// ListPanel: the page element of the word-list and history pages: a title
// box, a ListControl and a footer box (the status line), one above the
// other. The panel takes the reader's paging commands for its list, hands
// Back to its frame, shows the footer as a flash message on command 104,
// and keeps the list's place as a "LIST" state record.
//
// Typical use (the reader controller's list elements derive from it):
//     panel.set_title(SharedWString(u"Search history"));
//     panel.list().set_source(records);
//     panel.layout(area, rest);
//
// User-interface thread only. The panel lives inside the frame that made it.
#pragma once

#include "browser/list_control.h"
#include "browser/rich_text_list.h"
#include "core/containers/byte_stream.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

class PageFrame;

// How long command 104 shows the footer.
inline constexpr uint32_t FOOTER_FLASH_MS = 1500;

// Whether a text names a word-list table: "qstwordlist" exactly, then no
// "&", or "&" and a decimal number other than -1, which number is given
// (-1 without one).
bool is_word_list_table(const SharedWString& name, int32_t& number);

class ListPanel : public ContainerWidget {
public:
    explicit ListPanel(PageFrame* frame);
    ~ListPanel() override;

    ListControl& list() { return m_list; }
    RichTextList& title_box() { return m_title; }
    RichTextList& footer_box() { return m_footer; }
    const SharedWString& title_text() const { return m_title_text; }
    const SharedWString& footer_text() const { return m_footer_text; }
    PageFrame* frame() const { return m_frame; }

    void set_title(const SharedWString& text);
    void set_footer(const SharedWString& text);
    // After a paging command the first row is selected when none is.
    void set_select_first_after_paging(bool on) { m_select_first = on; }
    // The list's font from the frame's display settings, then a new layout.
    void apply_display_font();
    // After the source lost rows: the selected row moves up by one when it
    // has no next position.
    void rows_removed();

    // ---- state record: "LIST" and the list's position ----
    void save_state(ByteStream& out);
    // False (and the list unchanged) for a record that is short or foreign.
    bool load_state(ByteStream& in);

    // ---- commands ----
    virtual bool on_command(int32_t command);
    bool command_enabled(int32_t command) const;
    void do_command(int command) override { (void)on_command(command); }
    bool is_command_enabled(int command) override { return command_enabled(command); }

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return m_shown; }
    bool hit_test(const Point& p) override { return m_shown && m_rect.contains(p); }
    bool key(const KeyEvent& e) override;
    void on_focus(bool focused) override;
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    const Rect& rectangle() const { return m_rect; }
    const Rect& list_rect() const { return m_list.rectangle(); }

protected:
    // After a paging command moved the list (the status line follows).
    virtual void list_moved() { }
    void relayout();

private:
    void fill_box(RichTextList& box, const SharedWString& text);

    PageFrame* m_frame;
    RichTextList m_title;
    ListControl m_list;
    RichTextList m_footer;
    SharedWString m_title_text;
    SharedWString m_footer_text;
    Rect m_rect;
    bool m_has_rect = false;
    bool m_shown = true;
    bool m_select_first = false;
};

} // namespace quil
