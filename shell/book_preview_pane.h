// BookPreviewPane: the pane below (or to the right of) the content view that
// shows the selected library or store row: its cover from the covers folder,
// its title, "By " and its author, and its abstract (read as markup when it
// is markup, shown raw otherwise). A row without an abstract closes the
// pane. The pane slides in and out over timer 121; the main frame gives it
// its full size (140 pixels at the bottom, 170 at the right) and the room
// of its shown size in every layout.
//
// Typical use (by a content view):
//     pane.show_row(&row);   // the selected row's values
//     if (!pane.has_cover()) start_cover_download(...);
//
// User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/gfx/surface.h"
#include "shell/main_frame_parts.h"
#include "shell/pane_window.h"

#include <cstdint>
#include <string>

namespace quil {

// The controls' ids (1002 and 1003 are reserved).
inline constexpr uint32_t PREVIEW_TITLE_ID = 1000;
inline constexpr uint32_t PREVIEW_AUTHOR_ID = 1001;
inline constexpr uint32_t PREVIEW_ABSTRACT_ID = 1004;
inline constexpr uint32_t PREVIEW_COVER_ID = 2001;

// The largest size a cover takes, and where it goes, for the pane's full
// size and place.
platform::IntPoint preview_cover_box(int32_t full_size, bool bottom);
platform::IntRect preview_cover_rect(int32_t full_size, bool bottom, int32_t width, int32_t height);
// The abstract as shown: the text content of its markup with character
// references decoded, or the raw text when it is not well-formed markup.
std::u16string preview_abstract_text(const String& abstract_text);

class BookPreviewPane : public PaneWindow, public FramePreviewPane {
public:
    BookPreviewPane();
    ~BookPreviewPane() override;

    // A list row's values (none: the pane closes).
    void show_row(const PreviewRow* row) override;
    bool has_cover() const override { return m_has_cover; }
    const platform::IntRect& cover_rect() const { return m_cover; }

    // ---- FramePreviewPane ----
    bool create(platform::WindowHandle main_window) override;
    bool at_bottom() const override { return m_bottom; }
    void set_bottom_layout(bool bottom) override;
    void set_full_extent(int32_t extent) override { set_full_size(extent); }
    int32_t extent() const override { return shown_size(); }
    void hide_at_once() override { slide(false, false); }
    void slide_closed() override { slide(false, true); }
    platform::WindowHandle window() const override { return PaneWindow::window(); }
    bool is_visible() const override { return PaneWindow::is_visible(); }
    void show(bool visible) override { slide(visible, false); }
    void move(const platform::IntRect& r) override
    {
        PaneWindow::move(r.left, r.top, r.right, r.bottom);
    }

protected:
    void create_children() override;
    void layout(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

private:
    void lay_out_texts();
    // The cover file shown, or the picture hidden; whether it was shown.
    bool show_cover(const String& path);

    platform::LogFont m_title_font;
    platform::LogFont m_text_font;
    platform::IntRect m_cover;
    bool m_has_cover = false;
    bool m_bottom = true;
};

} // namespace quil
