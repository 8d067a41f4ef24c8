// The voice recorder: a small floating control with record, stop and play
// buttons over the reading window. It records from the sound card into one
// wave file and plays it back through the waveaudio device. While shown it
// is a child of the reading window's drawing context, holds the mouse and
// is asked about keys before the page, so a click outside closes it. The
// reader controller holds one and answers for its icons. The recording's
// file is given by the controller (a folder of the program's own, never the
// current folder, where it could meet a file of the user's), and so is the
// capture device it records from (the program's setting).
// User-interface thread only.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "widgets/drawing_types.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quil {

class DrawingContext;

// A button's picture; it draws itself into a rectangle.
class RecorderIcon {
public:
    virtual ~RecorderIcon() = default;
    virtual void draw(DrawingContext& dc, const Rect& r) = 0;
};

class RecorderOwner {
public:
    // The icon of a resource id through the owner's view; null when missing.
    virtual std::unique_ptr<RecorderIcon> load_view_picture(int32_t id) = 0;

protected:
    ~RecorderOwner() = default;
};

class RecorderControl : public Widget {
public:
    enum State : int32_t { RECORDING = 0, IDLE = 1, PLAYING = 2 };
    static constexpr int32_t ICON_RECORD = 420, ICON_STOP = 421, ICON_PLAY = 422;
    static constexpr int32_t WIDTH = 108, HEIGHT = 38;
    static constexpr int32_t BUTTON_SIZE = 32, BUTTON_STEP = 35, BUTTON_INSET = 3;
    // After every other key hook, so the control is asked first.
    static constexpr int32_t KEY_HOOK_PRIORITY = 256;
    static constexpr char16_t FILE_NAME[] = u"qst_record.wav";

    RecorderControl(RecorderOwner* owner, DrawingContext* target, const String& recording_path,
        const std::string& capture_device);
    ~RecorderControl() override;

    bool show(const Point& p, bool anchored);
    bool close();
    bool start_recording();
    bool stop();
    bool play_recording();
    bool size(int32_t& width, int32_t& height) const;
    int32_t add_button(int32_t icon_id);

    State state() const { return m_state; }
    bool visible() const { return m_visible; }
    uint32_t device() const { return m_device; }
    const Rect& rect() const { return m_rect; }
    uint32_t button_count() const { return m_buttons.count(); }
    Rect button_rect(uint32_t i) const;
    const String& recording_path() const { return m_recording_path; }
    const std::string& capture_device() const { return m_capture_device; }

    // Widget operations.
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t, const Point&) override { return true; }
    bool mouse_up(const Point& p) override;
    bool key(const KeyEvent& e) override;
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    int32_t z_order() override { return -128; }

private:
    struct Button {
        Rect rect;
        std::unique_ptr<RecorderIcon> icon;
    };
    void end_device();
    std::string path_utf8() const;

    RecorderOwner* m_owner;
    DrawingContext* m_target;
    bool m_visible = false;
    Rect m_rect;
    uint32_t m_device = 0;
    ChunkArray<Button> m_buttons;
    State m_state = IDLE;
    OffscreenBuffer m_background;
    String m_recording_path;
    std::string m_capture_device;
};

} // namespace quil
