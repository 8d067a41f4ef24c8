// The audio panel: what a frame shows on an audio book's page. It shows the
// cover picture of the track playing, a seek scale over the top of the
// panel and the keys and commands of the player, and drives the reader
// controller's audio player. Its place in the frame's history is an "AVSM"
// record with the link it plays; the track and position travel beside the
// record as the page state's two numbers.
//
// The frame owns the panel as its content (made by AudioPanelPages for
// "$audio"); the controller and the frame
// outlive it. User-interface thread only.
#pragma once

#include "browser/special_pages.h"
#include "core/chars/shared_wstring.h"
#include "layout/frame_content.h"
#include "widgets/composite_widgets.h"
#include "widgets/ui_resources.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>

namespace quil {

class PageFrame;
class ReaderController;

// The panel's record in the page state.
constexpr uint32_t AUDIO_PANEL_MAGIC = 0x4156534D; // "AVSM"
constexpr uint32_t AUDIO_PANEL_VERSION = 1;
// The header before the link's bytes: magic, version, length.
constexpr uint32_t AUDIO_PANEL_HEADER = 12;
// The seek scale's strip over the cover.
constexpr int32_t AUDIO_PANEL_SCALE_HEIGHT = 15;
constexpr int32_t AUDIO_PANEL_COVER_MARGIN = 4;

// The panel's commands.
enum AudioPanelCommand : int {
    AUDIO_PANEL_COMMAND_BACK = 21,
    AUDIO_PANEL_COMMAND_TICK = 107,
    AUDIO_PANEL_COMMAND_TRACK_CHANGED = 108,
    // The reader's back command the page's 21 becomes.
    AUDIO_PANEL_READER_BACK = 3,
};

// What a seek scale tells its owner: the point chosen as a ratio.
class ScaleListener {
public:
    virtual void scale_changed(const ScaleRatio& ratio) = 0;

protected:
    ~ScaleListener() = default;
};

class AudioPanel : public FrameContent,
                   public ContainerWidget,
                   public ScaleListener,
                   private GaugeChangeListener {
public:
    AudioPanel(ReaderController& controller, PageFrame& page);
    ~AudioPanel() override;

    // Plays the link from its first track.
    bool play(const SharedWString& link);
    // The text of the track playing (empty when the list has none).
    void track_text(SharedWString& out);
    // Audio panels can always be shown.
    static bool available() { return true; }

    const SharedWString& audio_link() const { return m_audio_link; }
    bool shown() const { return m_shown; }
    bool painted() const { return m_painted; }
    bool has_cover() const { return bool(m_cover.image()); }
    // The number of the cover picture shown (0 for none).
    int32_t cover_number() const { return m_cover_number; }
    const Rect& cover_rect() const { return m_cover_rect; }
    const Rect& panel_rect() const { return m_rect; }
    ProgressGauge& seek_scale() { return m_scale; }
    // The command handler with its answer.
    intptr_t command(int command);

    // FrameContent: the page-element face (kind 6).
    int32_t kind() override { return FRAME_CONTENT_AUDIO; }
    bool save_state(int32_t position[2], ByteStream& state) override;
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    Widget* widget() override { return this; }
    bool open(const SharedWString& link) override { return play(link); }
    // A bookmark of the audio page is named after the track playing.
    bool title(SharedWString& out) override
    {
        track_text(out);
        return !out.is_empty();
    }

    // Widget.
    bool show(bool visible) override;
    bool is_shown() override { return m_shown; }
    bool is_showable() override { return true; }
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool intersects(const Rect& r) override { return m_rect.overlaps(r); }
    bool key(const KeyEvent& e) override;
    void paint(const Rect* r) override;
    void do_command(int command) override { (void)this->command(command); }
    bool is_command_enabled(int command) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

    // ScaleListener: the player seeks to the ratio of its length.
    void scale_changed(const ScaleRatio& ratio) override;

private:
    void gauge_changed(ProgressGauge& gauge) override;
    void load_cover();
    void fit_cover();
    void repaint();

    ReaderController& m_controller;
    PageFrame& m_page;
    bool m_shown = false;
    DeviceImage m_cover;
    int32_t m_cover_number = 0;
    SharedWString m_audio_link;
    bool m_painted = false;
    Rect m_rect;
    Rect m_cover_rect;
    ProgressGauge m_scale;
};

// The reader's special pages: "$audio" shows an audio panel, every other
// name what SpecialPages shows.
class AudioPanelPages : public SpecialPages {
public:
    explicit AudioPanelPages(ReaderController& controller)
        : m_controller(controller)
    {
    }
    std::unique_ptr<FrameContent> make_marker_content(
        PageFrame& frame, const SharedWString& name, bool& failed) override;

private:
    ReaderController& m_controller;
};

} // namespace quil
