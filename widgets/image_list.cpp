// Image lists.
#include "widgets/image_list.h"

namespace quil {

// Keeps equally sized pictures in a vector whose positions are the indices callers use. The
// constructor is private, so a list comes from create, which checks the sizes first; add then
// appends, and draw looks the index up through image before it touches the device. set_background
// decides whether draw fills the square first. Nothing here removes a picture, so an index stays
// good for the list's life.
std::unique_ptr<ImageList> ImageList::create(
    int32_t width, int32_t height, uint32_t flags, int32_t initial, int32_t grow)
{
    if (width < 1 || height < 1 || width > 256 || height > 256 || initial < 0 || grow < 0)
        return nullptr;
    std::unique_ptr<ImageList> list(new ImageList);
    list->m_width = width;
    list->m_height = height;
    list->m_flags = flags;
    list->m_images.reserve(size_t(initial));
    return list;
}

int32_t ImageList::add(const platform::SurfaceRef& picture)
{
    if (!picture || picture->width() != m_width || picture->height() != m_height)
        return -1;
    m_images.push_back(picture);
    return int32_t(m_images.size()) - 1;
}

const platform::Surface* ImageList::image(int32_t index) const
{
    // The sign test comes before the cast to size_t, which would turn -1 into a huge index.
    return index >= 0 && index < count() ? m_images[size_t(index)].get() : nullptr;
}

uint32_t ImageList::set_background(uint32_t colour)
{
    uint32_t previous = m_background;
    m_background = colour;
    return previous;
}

bool ImageList::draw(platform::DeviceContext& dc, int32_t index, int32_t x, int32_t y) const
{
    if (!image(index))
        return false;
    if (m_background != CLR_NONE)
        dc.fill_rect({x, y, x + m_width, y + m_height}, platform::Brush::solid(m_background));
    platform::DeviceContext mem;
    mem.select_surface(m_images[size_t(index)]);
    return dc.alpha_blend(x, y, m_width, m_height, mem, 0, 0, m_width, m_height, 255, true);
}

} // namespace quil
