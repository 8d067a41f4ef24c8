// Hosted media players: the controls a page hands a media file to by the
// control's programmatic identifier and one text property. The media
// player ("WMPlayer.OCX", property "URL") plays through GStreamer's
// playbin; there is no Flash player here, so its identifier makes no
// control and the caller's failure path runs. A player lives in a host that
// is shown (its video in a window of its own) or hidden (sound only, video
// dropped). No GStreamer type crosses this header.
//
// User-interface thread; playback itself runs on GStreamer's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quil::platform {

inline constexpr char MEDIA_PLAYER_PROG_ID[] = "WMPlayer.OCX";
inline constexpr char FLASH_PLAYER_PROG_ID[] = "ShockwaveFlash.ShockwaveFlash";

// What happened to a player's playback.
enum class PlayerEvent {
    none, // nothing yet
    playing, // the media started
    next, // a queued media took over from the one before
    finished, // it played to its end
    failed, // it could not be played (missing file, unknown format, no output)
};

class HostedPlayer {
public:
    virtual ~HostedPlayer() = default;
    // Sets a text property by its name (names compare without case); false
    // when the control has no such property or refuses the value.
    virtual bool set_property(std::string_view name, std::string_view value) = 0;
    // The media of a playlist one after another without a gap, as "URL"
    // plays one (a new URL drops the rest of the list). Entries the player
    // does not play are left out; false when none is left.
    virtual bool play_list(const std::vector<std::string>& urls) = 0;
    virtual void stop() = 0;
    // The next event of the playback, waiting at most timeout_ms for one
    // (0: only what has happened already).
    virtual PlayerEvent next_event(int32_t timeout_ms) = 0;
};

// Output selection (process-wide): GStreamer element descriptions of the
// sound and picture outputs, for example "fakesink sync=false" in tests;
// empty for the desktop's own outputs.
void set_media_outputs(const std::string& audio, const std::string& video);

// The control of an identifier in a shown or hidden host; none when no
// player of that identifier exists here.
std::unique_ptr<HostedPlayer> create_hosted_player(std::string_view prog_id, bool shown);

// Whether a media player's URL is one it plays: a file path, or a file,
// http or https address. Other schemes (devices, pipes, other programs'
// sources) are refused.
bool is_playable_media_url(std::string_view url);

} // namespace quil::platform
