// Small services the widgets, pages and panes share: the interface metrics
// and theme colours, string-table texts, pictures of the program's
// resources, device images of decoded palette images, the input-method
// state of text fields, and the desktop work area.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/text/string.h"
#include "database/page_document.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

int32_t ui_metric(int32_t key); // 0 for a key not in the table
Colour theme_colour(int32_t key); // white for a key not in the table
int32_t interface_language(); // 12 French, else 9 English

// Where the program's own resources come from (the start-up installs it).
class ResourceSource {
public:
    struct IconEntry {
        int32_t width = 0, height = 0;
        const uint8_t* data = nullptr; // PNG
        size_t size = 0;
    };
    virtual bool string(uint32_t id, std::u16string& out) = 0;
    // A bitmap resource as PNG data.
    virtual bool bitmap(uint32_t id, const uint8_t*& data, size_t& size) = 0;
    virtual bool icon_group(uint32_t id, std::vector<IconEntry>& out) = 0;

protected:
    virtual ~ResourceSource() = default;
};
void set_resource_source(ResourceSource* source);
ResourceSource* resource_source(); // null until the start-up installs one
// Pixels per logical inch of the screen (96 unless set).
void set_screen_dpi(int32_t dpi);

// A string-table text from the installed resource source (the program's
// table once the start-up ran; a test's own when it installs one): false,
// and out emptied, when the source has no text of that id or none is
// installed. Texts that need no source come from load_resource_text and
// resource_text (core/program/program_folders.h).
[[nodiscard]] bool load_resource_wstring(uint32_t id, SharedWString& out);
// The same text by value: the empty value when there is none.
SharedWString resource_wstring(uint32_t id);
// With an item id the text goes to that dialog item (none exist here: false).
bool set_window_text_from_resource(
    platform::WindowHandle window, uint32_t string_id, uint32_t item_id);
bool draw_resource_bitmap(platform::DeviceContext& dc, uint32_t bitmap_id, int32_t x, int32_t y,
    int32_t width, int32_t height);

// An image of the program's resources: an icon (drawn with its mask) or a
// bitmap, with its natural size. The layout's Picture objects show them in
// lines.
class ResourceImage {
public:
    static std::unique_ptr<ResourceImage> from_bitmap(uint32_t id);
    static std::unique_ptr<ResourceImage> from_icon(uint32_t id);

    // clip null: the rectangle itself.
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip);
    // Natural size; may-scale and keep-aspect are 1; false without a picture.
    bool natural_size(
        int32_t& width, int32_t& height, int32_t& may_scale, int32_t& keep_aspect) const;
    bool is_icon() const { return m_icon != nullptr; }

private:
    Bitmap m_icon, m_bitmap;
    int32_t m_width = 0, m_height = 0;
};

// The input-method state of a page text field.
class InputMethodState {
public:
    void init(DrawingContext* owner);
    void set_window(platform::WindowHandle window) { m_window = window; }
    void set_force_direct(bool on) { m_force_direct = on; }
    void capture();
    void restore();
    void switch_mode(uint32_t mode);
    // line_height: the caret's, which the composition window keeps clear of.
    void set_composition_position(const Point& p, bool by_default, int32_t line_height = 0);
    // Whether the field of the window that has the keyboard takes typing
    // through the desktop's input method (what it commits comes as
    // WM_CHAR or WM_IME_COMPOSITION).
    // secret: a password's field (the input method learns nothing of it).
    void set_taking_text(bool on, bool secret = false);
    int32_t conversion_mode() const { return m_conversion; }

private:
    DrawingContext* m_owner = nullptr;
    bool m_force_direct = false;
    platform::WindowHandle m_window = nullptr;
    uint32_t m_layout = 0;
    int32_t m_conversion = -1;
    int32_t m_sentence = 0;
};

// A device bitmap of a decoded palette image, and a shrunk copy of it.
class DeviceImage {
public:
    explicit DeviceImage(DrawingContext* dc)
        : m_dc(dc)
    {
    }
    // The image of a source's data (its bytes, or a copy when it cannot
    // lend them); false when it does not decode.
    bool build(DataSource& source);
    bool build(const uint8_t* data, size_t size);
    bool make_shrunk_copy(const Size& from, const Size& to);
    void release_copy() { m_copy.reset(); }
    void release();
    const Bitmap& image() const { return m_image; }
    const Bitmap& shrunk_copy() const { return m_copy; }
    int32_t height() const { return m_height; }

private:
    DrawingContext* m_dc;
    Bitmap m_image;
    int32_t m_height = 0;
    Bitmap m_copy;
};

Rect get_desktop_work_area();

} // namespace quil
