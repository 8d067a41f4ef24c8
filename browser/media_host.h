// The media window: the host in which the reader controller plays the
// movies and sounds pages link to. The window ("Animation") is made on
// first use with the owner and rectangle the controller set, kept hidden
// until a player is shown in it, and holds one control at a time, made by
// its programmatic identifier and given the file through one text property
// ("movie" for the Flash player, "URL" for the media player). The media
// player plays through the platform's hosted players (GStreamer); there is
// no Flash player here, so a Flash play answers false and the controller's
// failure path runs. The background player is made once, hidden, and
// reused for every background file.
//
// AxHostChild is the child host a framed media window puts over its client
// area: it starts empty (no control until one is made) and follows the
// client area's size.
//
// Owned by the controller's desktop face. User-interface thread only.
#pragma once

#include "core/util/geometry.h"
#include "platform/media/hosted_player.h"
#include "platform/ui/window_system.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quil {

// The property each player takes its file through.
inline constexpr char FLASH_MOVIE_PROPERTY[] = "movie";
inline constexpr char MEDIA_URL_PROPERTY[] = "URL";

class MediaHostWindow {
public:
    MediaHostWindow() = default;
    MediaHostWindow(const MediaHostWindow&) = delete;
    MediaHostWindow& operator=(const MediaHostWindow&) = delete;

    // Set by the controller before the first play.
    void set_owner(platform::WindowHandle owner) { m_owner = owner; }
    void set_rect(const Rect& r) { m_rect = r; }

    // Makes the host window when there is none, and hides it.
    void ensure_window();
    // A control of the identifier in the window (replacing the one there),
    // the window shown first when asked; false when the control cannot be
    // made.
    bool create_control(std::string_view prog_id, bool show);
    // False without a control, for a name the control does not know or a
    // value it refuses.
    bool set_property(std::string_view name, std::string_view value);

    bool play_flash(const std::string& file);
    bool play_media(const std::string& file);
    bool play_background(const std::string& file);
    // A playlist's files one after another in the background player;
    // false when none of them can be played.
    bool play_background_list(const std::vector<std::string>& files);

    bool has_window() const { return m_has_window; }
    bool is_shown() const { return m_shown; }
    const Rect& rect() const { return m_rect; }
    platform::WindowHandle owner() const { return m_owner; }
    bool has_control() const { return bool(m_control); }
    bool background_created() const { return m_background_created; }
    // How many controls were asked of the window (made or not).
    uint32_t control_requests() const { return m_control_requests; }
    // The control there, for its events.
    platform::HostedPlayer* control() const { return m_control.get(); }

private:
    // The background player, made on first use; false when it cannot be.
    bool make_background_player();

    platform::WindowHandle m_owner = nullptr;
    Rect m_rect;
    bool m_has_window = false;
    bool m_shown = false;
    std::unique_ptr<platform::HostedPlayer> m_control;
    // Set when the background player was made (a failed make tries again).
    bool m_background_created = false;
    uint32_t m_control_requests = 0;
};

// The host over a framed media window's client area.
class AxHostChild {
public:
    // On the window's creation: the child host over the client area, with
    // no control yet. Answers 0.
    intptr_t on_create(const Rect& client);
    // The child follows the client area.
    void on_size(const Rect& client) { m_child = client; }

    bool has_child() const { return m_has_child; }
    const Rect& child_rect() const { return m_child; }
    // The host's own media window (its control is made on demand).
    MediaHostWindow& host() { return m_host; }

private:
    bool m_has_child = false;
    Rect m_child;
    MediaHostWindow m_host;
};

} // namespace quil
