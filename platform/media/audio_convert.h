// Converting an audio file of any format GStreamer reads into Ogg Vorbis
// within channel, sample-rate and bit-rate limits, for the package build.
// The output is written into a save temporary beside the target and
// replaces it only when the conversion reached its end without error, so a
// failure leaves no file (and an older target as it was). No GStreamer type
// crosses this header.
#pragma once

#include <cstdint>
#include <string>

namespace quil::platform {

struct AudioLimits {
    int32_t max_channels = 2; // 1 (mono) or 2 (stereo)
    int32_t max_frequency = -1; // Hz, -1 = no limit
    int32_t max_bit_rate = -1; // bits per second, -1 = no limit (quality 0.4)
    bool ogg_pass_through = false; // copy an Ogg Vorbis input within the limits
};

// What the identification header of an Ogg Vorbis file says.
struct VorbisInfo {
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bit_rate_maximum = 0; // 0 when the header names none
    int32_t bit_rate_nominal = 0;
};

// The header of an Ogg Vorbis file; false when the file is not one.
bool read_vorbis_info(const std::string& path, VorbisInfo& info);

// Whether an Ogg Vorbis file already keeps the limits.
bool vorbis_within_limits(const VorbisInfo& info, const AudioLimits& limits);

// Converts input into the Ogg Vorbis file output (or copies an input that
// already keeps the limits, with pass-through). False with message set
// (GStreamer's text, or the file error's) when it could not.
bool convert_audio_to_ogg(const std::string& input, const std::string& output,
    const AudioLimits& limits, std::string& message);

} // namespace quil::platform
