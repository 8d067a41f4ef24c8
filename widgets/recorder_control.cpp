// The voice recorder control: its buttons, showing and closing over the
// reading window, and recording, stopping and playing through the
// waveaudio device.
#include "widgets/recorder_control.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "platform/audio/wave_audio.h"
#include "widgets/drawing_context.h"

namespace quil {

namespace {

constexpr uint32_t BEEP_HZ = 2000, BEEP_START_MS = 100, BEEP_STOP_MS = 50;

} // namespace

RecorderControl::RecorderControl(RecorderOwner* owner, DrawingContext* target,
    const String& recording_path, const std::string& capture_device)
    : m_owner(owner)
    , m_target(target)
    , m_recording_path(recording_path)
    , m_capture_device(capture_device)
{
}

// close returns early when the control is not shown, yet start_recording can run without show, so
// the device is closed here as well; a recording still running then is dropped unsaved.
RecorderControl::~RecorderControl()
{
    close();
    m_background.release();
    end_device();
}

std::string RecorderControl::path_utf8() const
{
    return path_to_utf8(m_recording_path);
}

// A button whose icon is missing still takes its slot, so the indexes that mouse_up goes by stay
// in step. Returns the new index, or -1 when no slot could be added.
int32_t RecorderControl::add_button(int32_t icon_id)
{
    Button* b = m_buttons.append_new();
    if (!b)
        return -1;
    b->rect = {};
    b->icon = m_owner ? m_owner->load_view_picture(icon_id) : nullptr;
    return int32_t(m_buttons.count() - 1);
}

Rect RecorderControl::button_rect(uint32_t i) const
{
    return i < m_buttons.count() ? m_buttons[i].rect : Rect {};
}

bool RecorderControl::size(int32_t& width, int32_t& height) const
{
    width = m_rect.width;
    height = m_rect.height;
    return width >= 1 && height >= 1;
}

bool RecorderControl::show(const Point& p, bool anchored)
{
    if (m_visible)
        return true;
    m_visible = true;
    m_rect.y = p.y;
    m_rect.x = anchored ? p.x : p.x - m_rect.width;
    // The order is fixed: mouse_up takes index 0 as record, 1 as stop and 2 as play.
    for (int32_t id : {ICON_RECORD, ICON_STOP, ICON_PLAY})
        add_button(id);
    m_rect.width = WIDTH;
    m_rect.height = HEIGHT;
    set_parent(m_target);
    paint(nullptr);
    request_key_hook(KEY_HOOK_PRIORITY);
    capture_mouse(false);
    return true;
}

void RecorderControl::paint(const Rect*)
{
    if (!m_visible || !m_target)
        return;
    m_target->begin_draw(false);
    // The background must be kept before the white fill, since close puts it back from here.
    m_target->save_background(m_background, m_rect);
    m_target->set_fill_colour(Colour::rgb(255, 255, 255));
    m_target->set_line_colour(Colour::rgb(0, 0, 0));
    m_target->draw_rect(m_rect, true);
    // Three buttons fill the width exactly: with m_rect.x at 100 they start at 103, 138 and 173,
    // and the last ends at 205, 3 short of the right edge at 208.
    int32_t x = m_rect.x + BUTTON_INSET, y = m_rect.y + BUTTON_INSET;
    for (uint32_t i = 0; i < m_buttons.count(); ++i) {
        Button& b = m_buttons[i];
        if (!b.icon)
            continue; // takes no room and cannot be clicked
        b.rect = {x, y, BUTTON_SIZE, BUTTON_SIZE};
        b.icon->draw(*m_target, b.rect);
        x += BUTTON_STEP;
    }
    m_target->end_draw();
}

// A false result means either that the control was not shown or that stop could not save a
// recording.
bool RecorderControl::close()
{
    if (!m_visible)
        return false;
    m_visible = false;
    drop_key_hook();
    set_parent(nullptr);
    if (m_target) {
        m_target->begin_draw(false);
        if (!m_target->restore_background(m_background, m_rect, true))
            m_target->invalidate(nullptr);
        m_target->end_draw();
    }
    release_mouse(0);
    for (uint32_t i = 0; i < m_buttons.count(); ++i)
        m_buttons[i].icon.reset();
    // show appends its buttons, so leftovers would hold the indexes that mouse_up maps to the
    // three actions.
    m_buttons.empty();
    delete_path(m_recording_path);
    // A recording in progress is saved again to the file just removed.
    return stop();
}

bool RecorderControl::mouse_down(const Point& p)
{
    // A press inside is only claimed; the action waits for the release.
    if (m_rect.contains(p))
        return true;
    close();
    return false;
}

bool RecorderControl::mouse_up(const Point& p)
{
    if (!m_rect.contains(p))
        return true;
    for (uint32_t i = 0; i < m_buttons.count() && i < 3; ++i) {
        if (!m_buttons[i].rect.contains(p))
            continue;
        if (i == 0)
            start_recording();
        else if (i == 1)
            stop();
        else
            play_recording();
        return true;
    }
    return false;
}

// Up, down and enter are claimed but start nothing; bits above the low byte play no part in the
// comparison.
bool RecorderControl::key(const KeyEvent& e)
{
    uint32_t event = e.code & 0xFF;
    return event == KEY_UP || event == KEY_DOWN || event == KEY_ENTER;
}

void RecorderControl::end_device()
{
    if (m_device)
        platform::mci_close(m_device);
    m_device = 0;
    m_state = IDLE;
}

bool RecorderControl::start_recording()
{
    if (m_state == RECORDING)
        return true;
    if (m_state == PLAYING)
        stop();
    m_state = RECORDING;
    platform::Beep(BEEP_HZ, BEEP_START_MS);
    if (platform::mci_open_waveaudio("", m_device, m_capture_device) != platform::MCI_OK) {
        m_device = 0;
        m_state = IDLE;
        return false;
    }
    if (platform::mci_record(m_device) != platform::MCI_OK) {
        end_device();
        return false;
    }
    return true;
}

bool RecorderControl::stop()
{
    if (m_state == IDLE)
        return true;
    if (m_state == PLAYING) {
        platform::mci_stop(m_device);
    } else {
        platform::Beep(BEEP_HZ, BEEP_STOP_MS);
        // The previous recording is removed before the new one is saved, so after a failed stop or
        // save it is gone too.
        delete_path(m_recording_path);
        // Saving has to come before end_device, since the samples are lost once the waveaudio
        // device is closed.
        if (platform::mci_stop(m_device) != platform::MCI_OK
            || platform::mci_save(m_device, path_utf8()) != platform::MCI_OK) {
            end_device();
            return false;
        }
    }
    end_device();
    return true;
}

bool RecorderControl::play_recording()
{
    // Play during a recording saves the take first and then plays it; play during playback starts
    // again from the beginning.
    if (m_state != IDLE)
        stop();
    m_state = PLAYING;
    if (platform::mci_open_waveaudio(path_utf8(), m_device) != platform::MCI_OK) {
        m_device = 0;
        m_state = IDLE;
        return false;
    }
    if (platform::mci_play_from(m_device, 0) != platform::MCI_OK) {
        end_device();
        return false;
    }
    return true;
}

} // namespace quil
