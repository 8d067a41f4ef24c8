// Image lists: rows of equally sized pictures addressed by index (the
// toolbar's buttons, the icon buttons of the panes). Pictures keep their
// alpha; drawing blends them over what is there. User-interface thread.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

// Creation flags.
inline constexpr uint32_t ILC_MASK = 0x0001;
inline constexpr uint32_t ILC_COLOR32 = 0x0020;
// The background colour "none": pictures are drawn transparent.
inline constexpr uint32_t CLR_NONE = 0xFFFFFFFFu;

class ImageList {
public:
    // Null for a size outside 1 to 256 or a negative count.
    static std::unique_ptr<ImageList> create(
        int32_t width, int32_t height, uint32_t flags, int32_t initial, int32_t grow);

    // The new picture's index, or -1 when the picture is missing or not of
    // the list's size.
    int32_t add(const platform::SurfaceRef& picture);
    // Blends picture index at (x, y); false for an index not in the list.
    bool draw(platform::DeviceContext& dc, int32_t index, int32_t x, int32_t y) const;
    // The previous colour; CLR_NONE draws transparent, another colour fills
    // the picture's square first.
    uint32_t set_background(uint32_t colour);

    int32_t count() const { return int32_t(m_images.size()); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    uint32_t flags() const { return m_flags; }
    uint32_t background() const { return m_background; }
    // Null for an index not in the list.
    const platform::Surface* image(int32_t index) const;

private:
    ImageList() = default;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_flags = 0;
    uint32_t m_background = CLR_NONE;
    std::vector<platform::SurfaceRef> m_images;
};

} // namespace quil
