// The volume slider of the audio toolbar: a pop-up of one gauge, 180 by 10
// pixels, below the toolbar at the pointer, that the user sets by clicking
// or dragging and that closes when it loses the keyboard focus. Each value
// of the gauge goes to the listener, out of the gauge's maximum (0xffff).
// The main frame owns one while it is shown. The widgets stay in the .cpp
// file, whose names would clash with the settings' in the frame's files.
// User-interface thread only.
#pragma once

#include "platform/loop/window.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace quil {

class VolumePopup {
public:
    static constexpr int32_t WIDTH = 180, HEIGHT = 10;
    static constexpr uint32_t MAXIMUM = 0xFFFF;
    using Listener = std::function<void(uint32_t value, uint32_t maximum)>;

    explicit VolumePopup(Listener listener);
    ~VolumePopup();
    VolumePopup(const VolumePopup&) = delete;
    VolumePopup& operator=(const VolumePopup&) = delete;

    // Shows the gauge with its left end at x and its top at y (screen
    // coordinates), owned by the window, set to the volume (its low 16
    // bits), which the listener hears at once; it takes the keyboard focus.
    // A pop-up still shown moves there. False when it cannot be made.
    bool show(platform::WindowHandle owner, int32_t x, int32_t y, uint32_t volume);
    // The pop-up's window while it is shown; null once it has closed.
    platform::WindowHandle window() const;
    // The gauge's value now (0 to MAXIMUM); 0 while none is shown.
    uint32_t value() const;

private:
    class Gauge;
    Listener m_listener;
    std::unique_ptr<Gauge> m_gauge;
};

} // namespace quil
