// The audio panel: its "AVSM" record, the cover of the track playing (the
// nearest picture at or below the track's number), the gradient it paints
// under the cover, its keys and commands, and the seek scale.
#include "readerctl/audio_panel.h"

#include "browser/audio_links.h"
#include "browser/page_frame.h"
#include "core/text/code_page.h"
#include "database/link_playlist.h"
#include "layout/inline_objects.h"
#include "platform/gfx/device_context.h"
#include "readerctl/reader_controller.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <vector>

namespace quil {

namespace {

// The key events the panel takes.
constexpr uint32_t KEY_BACK = 13;

// Highest byte first, as save_state writes its header: 41 56 53 4D reads as 0x4156534D. Four bytes
// must be readable at p. The casts come before the shifts so that a top byte of 0x80 or more does
// not shift into the sign of an int.
uint32_t read_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Encodes in two passes: the first, without a buffer, yields the size and the second fills the
// bytes. A non-zero result from the encoder means failure, except for an empty text, which
// succeeds whatever the encoder answers.
bool to_utf8(const SharedWString& text, std::vector<uint8_t>& out)
{
    uint32_t size = 0;
    const uint32_t bytes = text.length() * 2;
    if (encode_utf8_text(text.chars(), bytes, CODEPAGE_UTF16, nullptr, size) && bytes)
        return false;
    out.resize(size);
    return !bytes || !encode_utf8_text(text.chars(), bytes, CODEPAGE_UTF16, out.data(), size);
}

bool from_utf8(const std::vector<uint8_t>& bytes, SharedWString& out)
{
    // One unit for each byte is enough, since UTF-8 never needs fewer bytes than UTF-16 needs
    // units; the extra one keeps the buffer from being empty. The size is counted in bytes both
    // ways, hence the halving below: E2 82 AC gives size 2 and a length of 1.
    std::vector<char16_t> units(bytes.size() + 1);
    uint32_t size = uint32_t(units.size() * 2);
    if (!bytes.empty()
        && decode_utf8_text(
            bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF16, units.data(), size, nullptr))
        return false;
    out = SharedWString(units.data(), bytes.empty() ? 0 : size / 2);
    return true;
}

// The panel's top shade: grey from black at its top, a little bluer.
Colour shade_at(int32_t y, int32_t height)
{
    // At y 50 of 100 the grey is 50 * 120 / 100 = 60 and the blue 60 * 140 / 120 = 70. A height of
    // 0 gives black instead of a division by zero.
    const int32_t g = height ? y * 120 / height : 0;
    return Colour::rgb(uint8_t(g), uint8_t(g), uint8_t(g * 140 / 120));
}

} // namespace

// The picture's image, decoded from its bytes.
static bool take_picture(InlineObject& object, DeviceImage& image)
{
    auto* picture = dynamic_cast<PictureObject*>(&object);
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!picture || !picture->open_image_data(data, size))
        return false;
    // The result is held rather than returned at once, so that the picture's data is closed
    // whether or not the image could be built, and not before build has read it.
    const bool built = image.build(data, size);
    picture->close_image_data(data, size);
    return built && image.image();
}

// A size fitted into an area with its proportions kept, centred.
static Rect fit_into(const Size& natural, const Rect& area)
{
    if (natural.width <= 0 || natural.height <= 0)
        return {};
    // Compares the two scales by cross-multiplying, in 64 bits so the products do not overflow. A
    // 200 by 100 picture in a 100 by 100 area gives 10000 against 20000: the width is the limit,
    // the height becomes 10000 / 200 = 50, and the picture sits 25 below the area's top.
    const int64_t by_width = int64_t(area.width) * natural.height;
    const int64_t by_height = int64_t(area.height) * natural.width;
    Size fit;
    if (by_width < by_height) {
        fit.width = area.width;
        fit.height = int32_t(by_width / natural.width);
    } else {
        fit.height = area.height;
        fit.width = int32_t(by_height / natural.height);
    }
    // A very flat or narrow picture can round down to nothing: 1000 by 1 in a 100 by 100 area
    // gives a height of 100 / 1000 = 0, raised here to 1.
    fit.width = std::max(fit.width, 1);
    fit.height = std::max(fit.height, 1);
    return {area.x + (area.width - fit.width) / 2, area.y + (area.height - fit.height) / 2,
        fit.width, fit.height};
}

AudioPanel::AudioPanel(ReaderController& controller, PageFrame& page)
    : m_controller(controller)
    , m_page(page)
    , m_cover(page.drawing_context())
{
    m_scale.set_interactive(true);
    // The scale's changes arrive in gauge_changed, which hands them to scale_changed as a ratio.
    m_scale.set_listener(this);
    (void)add_child(&m_scale);
}

AudioPanel::~AudioPanel()
{
    // A panel hidden through show(false) has stopped the audio already, so only one still shown
    // stops it here.
    if (m_shown) {
        m_shown = false;
        m_controller.stop_audio();
    }
    // The scale is a member, not a child made on the heap, so it leaves the container while both
    // still exist.
    remove_child(&m_scale);
}

bool AudioPanel::play(const SharedWString& link)
{
    // Kept before playing starts, so save_state writes this link even if the controller could not
    // play it.
    m_audio_link = link;
    // The first track of the list.
    return m_controller.play_audio(link, 0);
}

void AudioPanel::track_text(SharedWString& out)
{
    // Emptied first, so that without a link playlist or a current track the text is empty and
    // title() answers false.
    out = SharedWString();
    auto* list = dynamic_cast<LinkPlaylist*>(m_controller.audio_playlist());
    const int32_t track = m_controller.audio_player().current_item();
    if (list && track >= 0)
        list->name(uint32_t(track), out);
}

// ---- state ----

bool AudioPanel::save_state(int32_t position[2], ByteStream& state)
{
    AudioPlayer& player = m_controller.audio_player();
    position[0] = player.current_item();
    position[1] = player.seconds();
    std::vector<uint8_t> link;
    if (!to_utf8(m_audio_link, link))
        return false;
    const uint32_t n = uint32_t(link.size());
    // The length is that of the UTF-8 bytes, without the padding. A link of 5 bytes makes a record
    // of 12 + 5 + 3 = 20 bytes.
    uint32_t header[3] = {AUDIO_PANEL_MAGIC, AUDIO_PANEL_VERSION, n};
    state.write_u32_array_be(header, 3);
    state.write(link.data(), n);
    state.pad_to(4);
    return state.is_ok();
}

bool AudioPanel::restore_state(const int32_t position[2], ByteStream& state)
{
    if (state.remaining() < AUDIO_PANEL_HEADER)
        return false;
    uint8_t header[AUDIO_PANEL_HEADER];
    state.read(header, AUDIO_PANEL_HEADER);
    const uint32_t n = read_be32(header + 8);
    // The length is checked against what remains before a buffer of that size is made, so a
    // damaged record cannot ask for a huge one.
    if (!state.is_ok() || read_be32(header) != AUDIO_PANEL_MAGIC
        || read_be32(header + 4) != AUDIO_PANEL_VERSION || n > state.remaining())
        return false;
    std::vector<uint8_t> bytes(n);
    state.read(bytes.data(), n);
    (void)state.skip((4 - n % 4) % 4);
    SharedWString link;
    if (!state.is_ok() || !from_utf8(bytes, link))
        return false;
    // Set only once the whole record has been read and decoded; a record refused before this
    // leaves the former link in place.
    m_audio_link = link;
    if (!m_controller.play_audio(link, 0))
        return false;
    // play_audio has started the first track at its beginning, so only another place needs a
    // second call: {2, 95} plays item 2 from second 95. Its result is dropped, so the restore
    // succeeds even when that place cannot be played.
    if (position[0] > 0 || position[1] > 0)
        (void)m_controller.audio_player().play(position[0], false, position[1]);
    return true;
}

// ---- visibility and the cover ----

bool AudioPanel::show(bool visible)
{
    // Showing or hiding twice must not load the cover or stop the audio again.
    if (visible == m_shown)
        return true;
    m_shown = visible;
    if (visible) {
        load_cover();
        Rect rest;
        if (!m_rect.is_empty())
            layout(m_rect, rest);
    } else {
        // Until the next paint, ticks pass false to the scale's set_values.
        m_painted = false;
        m_controller.stop_audio();
    }
    return true;
}

void AudioPanel::load_cover()
{
    m_cover.release();
    m_cover_number = 0;
    SpecialPages pictures;
    const int32_t track = m_controller.audio_player().current_item();
    // Tracks count from 0 and pictures from 1, so track 2 tries pictures 3, 2 and 1 and keeps the
    // first that decodes. With no current track only picture 1 is tried.
    for (int32_t n = (track < 0 ? 0 : track) + 1; n >= 1; --n) {
        Ref<InlineObject> object = pictures.create_link_object(m_page, uint32_t(n));
        if (object && take_picture(*object, m_cover)) {
            m_cover_number = n;
            break;
        }
    }
    // The last attempt may have failed while building into m_cover; releasing it keeps has_cover()
    // in step with the number 0.
    if (!m_cover_number)
        m_cover.release();
    fit_cover();
}

void AudioPanel::fit_cover()
{
    // Cleared first, so each early way out leaves an empty rectangle, which paint skips.
    m_cover_rect = {};
    if (!has_cover())
        return;
    Rect content {m_rect.x, m_rect.y + AUDIO_PANEL_SCALE_HEIGHT, m_rect.width,
        m_rect.height - AUDIO_PANEL_SCALE_HEIGHT};
    // A panel of 200 by 115 at the origin leaves 200 by 100 under the scale, and 192 by 92 at (4,
    // 19) inside the margins.
    Rect inner {content.x + AUDIO_PANEL_COVER_MARGIN, content.y + AUDIO_PANEL_COVER_MARGIN,
        content.width - 2 * AUDIO_PANEL_COVER_MARGIN,
        content.height - 2 * AUDIO_PANEL_COVER_MARGIN};
    if (inner.width > 0 && inner.height > 0)
        m_cover_rect = fit_into({m_cover.image()->width(), m_cover.image()->height()}, inner);
}

void AudioPanel::layout(const Rect& available, Rect& remaining)
{
    // The panel takes the whole area and leaves nothing over. An area without size returns before
    // m_rect is touched, so the last real place is kept.
    remaining = {available.x, available.y, 0, 0};
    if (available.width <= 0 || available.height <= 0)
        return;
    m_rect = available;
    Rect scale_rest;
    m_scale.layout(
        {available.x, available.y, available.width, AUDIO_PANEL_SCALE_HEIGHT}, scale_rest);
    fit_cover();
}

// ---- painting ----

void AudioPanel::repaint()
{
    if (DrawingContext* dc = m_page.drawing_context())
        dc->invalidate(&m_rect);
}

void AudioPanel::paint(const Rect* r)
{
    if (m_rect.is_empty())
        return;
    Rect area = m_rect;
    if (r && !m_rect.intersect(*r, area))
        return;
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    dc->push_clip();
    dc->set_origin({0, 0});
    dc->intersect_clip(area);
    const Colour white = Colour::rgb(255, 255, 255);
    dc->set_line_colour(white);
    dc->set_fill_colour(white);
    dc->draw_rect(area, true);
    // The shades are taken from the area's place in the whole panel, so a partial repaint joins
    // the rest without a seam. In a panel 240 high, the strip from 60 to 120 runs from grey 30 to
    // grey 60.
    const int32_t top = area.y - m_rect.y, bottom = top + area.height;
    dc->fill_gradient(area, shade_at(top, m_rect.height), shade_at(bottom, m_rect.height), true);
    if (has_cover() && !m_cover_rect.is_empty()) {
        dc->set_line_colour(Colour::rgb(0, 0, 0));
        dc->draw_rect({m_cover_rect.x - 1, m_cover_rect.y - 1, m_cover_rect.width + 2,
                          m_cover_rect.height + 2},
            false);
        platform::DeviceContext source;
        source.select_surface(m_cover.image());
        dc->stretch_from(
            &source, {0, 0, m_cover.image()->width(), m_cover.image()->height()}, m_cover_rect);
    }
    // The clip is undone before the drawing ends. The children paint after that, which puts the
    // scale on top of the gradient.
    dc->pop_clip();
    end_draw();
    paint_children(r);
    m_painted = true;
}

// ---- keys and commands ----

bool AudioPanel::key(const KeyEvent& e)
{
    // Only the low byte chooses the key; higher bits of the code are ignored, so 0x10D acts as 13.
    switch (e.code & 0xFF) {
    case KEY_BACK:
    case KEY_ESCAPE:
        return command(AUDIO_PANEL_COMMAND_BACK) != 0;
    case KEY_ENTER:
        m_controller.audio_player().toggle_pause();
        return true;
    default:
        return false;
    }
}

intptr_t AudioPanel::command(int command)
{
    switch (command) {
    case AUDIO_PANEL_COMMAND_BACK:
        // The frame would hand its commands back to this panel, so the page
        // goes back through the controller.
        return m_controller.execute(AUDIO_PANEL_READER_BACK, 0) ? 1 : 0;
    case AUDIO_PANEL_COMMAND_TICK: {
        AudioPlayer& player = m_controller.audio_player();
        const int32_t length = player.total_length();
        // The scale follows the position (the panel itself is unchanged).
        if (length > 0)
            m_scale.set_values(player.seconds(), length, m_painted);
        // The answer is 1 instead of the length when a later sibling overlaps the panel; the scale
        // has been updated by then in either case.
        if (parent() && parent()->later_sibling_intersects(this, m_rect))
            return 1;
        return length;
    }
    case AUDIO_PANEL_COMMAND_TRACK_CHANGED: {
        load_cover();
        Rect rest;
        if (!m_rect.is_empty())
            layout(m_rect, rest);
        repaint();
        return 1;
    }
    default:
        return 0;
    }
}

bool AudioPanel::is_command_enabled(int command)
{
    // A fixed list that does not depend on the player's state; the tick and track-changed
    // commands, 107 and 108, are in it.
    static constexpr int ENABLED[] = {0, 1, 3, 5, 6, 7, 9, 10, 11, 12, 22, 53, 71, 80, 81, 85, 86,
        107, 108, 109, 111, 113, 114, 115};
    for (int c : ENABLED)
        if (c == command)
            return true;
    return false;
}

// ---- seeking ----

void AudioPanel::scale_changed(const ScaleRatio& ratio)
{
    AudioPlayer& player = m_controller.audio_player();
    const int32_t length = player.total_length();
    // A scale at 30 of 120 with a length of 200 seeks to 50. Without a known length there is
    // nothing to take a share of, and the player is left alone.
    if (length > 0)
        (void)player.seek(int32_t(ratio.apply(uint32_t(length))));
}

void AudioPanel::gauge_changed(ProgressGauge& gauge)
{
    // Both values become unsigned, so a negative one would turn into a huge number, and a maximum
    // of 0 would give a ratio over nothing.
    if (gauge.maximum() > 0 && gauge.value() >= 0)
        scale_changed({uint32_t(gauge.value()), uint32_t(gauge.maximum())});
}

// ---- the maker ----

std::unique_ptr<FrameContent> AudioPanelPages::make_marker_content(
    PageFrame& frame, const SharedWString& name, bool& failed)
{
    // List markers and names that are not audio markers go to the base class, which also reports
    // through failed. On the audio path the flag is cleared here, and the new panel plays nothing
    // until open() or restore_state() gives it a link.
    if (list_marker_of(name) != NOT_A_LIST_MARKER || !is_audio_marker_name(name))
        return SpecialPages::make_marker_content(frame, name, failed);
    failed = false;
    return std::make_unique<AudioPanel>(m_controller, frame);
}

} // namespace quil
