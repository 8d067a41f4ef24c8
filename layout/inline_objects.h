// The inline objects the layout makes itself: pictures of book records and
// located files (PictureObject), pictures of the program's resources
// (Picture), horizontal rules (HorizontalRule) and reading-log markers
// (LogMarkObject). The object builders (layout/embedded_items.h) make them;
// a flow item holds each by count. User-interface thread.
#pragma once

#include "core/base/counted.h"
#include "database/page_document.h"
#include "layout/inline_object.h"
#include "layout/layout_length.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class ResourceImage;

// Natural width of an object as wide as the line allows (rules).
constexpr int32_t OBJECT_FULL_WIDTH = 0x0FFFFFFF;

// Vertical-align codes of an object item.
enum ObjectAlign : uint32_t {
    OBJECT_ALIGN_TOP = 0,
    OBJECT_ALIGN_MIDDLE = 1,
    OBJECT_ALIGN_BOTTOM = 2,
    OBJECT_ALIGN_BASELINE = 3,
    OBJECT_ALIGN_TEXT_TOP = 4,
    OBJECT_ALIGN_ABS_MIDDLE = 9,
    OBJECT_ALIGN_ABS_BOTTOM = 10,
};

// Flag bits of an object item.
constexpr uint8_t OBJECT_INLINE = 0x01; // placed along its line by its vertical-align code
constexpr uint8_t OBJECT_MAY_SCALE = 0x02;
constexpr uint8_t OBJECT_KEEP_ASPECT = 0x04;
constexpr uint8_t OBJECT_TEXT_SIZED = 0x08; // measured again after a font change

// The rule of an HR element: its natural height, its vertical-align code and
// the width it is drawn at (95 percent of its rectangle) unless WIDTH says.
constexpr int32_t RULE_HEIGHT = 4;
constexpr uint32_t RULE_ALIGN = OBJECT_ALIGN_MIDDLE;
constexpr uint32_t RULE_WIDTH_SPEC = 0x2000005Fu;

// Alignment of a picture in its rectangle (set_rectangle).
constexpr uint32_t PICTURE_CENTRED = 2;

// A picture from image data: a book record or a located file, held by
// count for the picture's life. Natural size from the image header.
class PictureObject : public InlineObject {
public:
    // Flag bits.
    static constexpr uint8_t KIND_BITS = 0x07; // 1 BMP, 2 GIF
    static constexpr uint8_t PENDING = 0x08;
    static constexpr uint8_t REDUCED = 0x20; // shown smaller than natural, without a link
    static constexpr uint8_t ALIGN_SHIFT = 6;
    static constexpr uint8_t KIND_BMP = 1, KIND_GIF = 2;

    PictureObject() = default;
    ~PictureObject() override = default;

    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool natural_size(ObjectSizing& out) override;
    void place(bool inline_flag, const Size& display, const TextStyle& style) override;
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override;
    // A reduced picture without a link shows itself when activated.
    bool is_control() override { return (m_flags & REDUCED) != 0; }
    void activate(ObjectFrame& frame, const Point& p) override;
    bool link_text(SharedWString* out) override;
    bool is_pending() override { return (m_flags & PENDING) != 0; }

    // 16, 17: the image data of the source, lent until closed.
    virtual bool open_image_data(const uint8_t*& data, size_t& size);
    virtual void close_image_data(const uint8_t* data, size_t size);

    // Takes the source and the link of the place it was loaded from and
    // reads the image header: only GIF and BMP pictures with a palette
    // load. On failure the source is let go and the result is false.
    [[nodiscard]] bool load(Ref<DataSource> source, const SharedWString& link);

    uint8_t flags() const { return m_flags; }
    const Size& natural() const { return m_natural; }
    const Size& display_size() const { return m_display; }
    const Rect& rectangle() const { return m_rect; }
    const LinkActionRef& link_action() const { return m_action; }
    bool has_source() const { return bool(m_source); }

protected:
    Ref<DataSource> m_source;
    Size m_natural;
    SharedWString m_link;
    Size m_display;
    LinkActionRef m_action;
    Rect m_rect;
    uint8_t m_flags = 0;

private:
    // Bytes read from a source that cannot lend its own.
    std::vector<uint8_t> m_copy;
};

// A picture of the program's resources (an icon or a bitmap) in place of
// image data; it has no link and is never reduced to a control.
class Picture : public PictureObject {
public:
    static constexpr uint32_t KIND = 9;

    ~Picture() override;
    // None when the resource is missing or does not decode.
    static Ref<Picture> from_bitmap(uint32_t id);
    static Ref<Picture> from_icon(uint32_t id);

    // An icon is drawn scaled and centred in the rectangle, a bitmap
    // stretched over it.
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool natural_size(ObjectSizing& out) override;
    bool open_image_data(const uint8_t*& data, size_t& size) override { return false; }

private:
    explicit Picture(std::unique_ptr<ResourceImage> image);
    static Ref<Picture> make(std::unique_ptr<ResourceImage> image);

    std::unique_ptr<ResourceImage> m_image;
};

// A horizontal rule, as wide as the line allows, drawn as two offset lines.
class HorizontalRule : public InlineObject {
public:
    HorizontalRule() = default;

    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool natural_size(ObjectSizing& out) override;

    void set_width_spec(LayoutLength spec) { m_width = spec; }
    // The second colour is the first with each component halved.
    void set_colour(Colour c);
    LayoutLength width_spec() const { return m_width; }
    Colour colour() const { return m_colour1; }
    Colour second_colour() const { return m_colour2; }

private:
    LayoutLength m_width = LayoutLength::from_bits(RULE_WIDTH_SPEC);
    Colour m_colour1 = Colour::rgb(128, 128, 128);
    Colour m_colour2 = Colour::rgb(64, 64, 64);
};

// The reading log of the page formatter: told the LOGAS texts of the
// elements that are drawn.
class ReadingLog : public Counted {
public:
    virtual void report(const SharedWString& text) = 0;
};

// A marker of the reading log: no size, and drawing it reports its text
// instead of painting.
class LogMarkObject : public InlineObject {
public:
    LogMarkObject(Ref<ReadingLog> log, const SharedWString& text)
        : m_log(std::move(log))
        , m_text(text)
    {
    }

    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool natural_size(ObjectSizing& out) override;
    const SharedWString& log_text() const { return m_text; }

private:
    Ref<ReadingLog> m_log;
    SharedWString m_text;
};

} // namespace quil
