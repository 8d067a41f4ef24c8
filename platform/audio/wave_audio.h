// The "waveaudio" device of the media control interface, as the voice
// recorder uses it: a device opened on a new recording captures from the
// sound card until stopped and saves a wave file; a device opened on a wave
// file plays it back. Devices are named by small identifiers (0: none) and
// used from one thread. Capture goes through ALSA from the capture device
// named when a new recording is opened (the program's setting; "default"
// the system's own, "null" in tests, which records silence). Beep sounds a
// tone through the wave-out device.
#pragma once

#include <cstdint>
#include <string>

namespace quil::platform {

// Results of the commands: 0 success, otherwise an error.
inline constexpr uint32_t MCI_OK = 0;
inline constexpr uint32_t MCIERR_INVALID_DEVICE_ID = 257;
inline constexpr uint32_t MCIERR_CANNOT_LOAD_DRIVER = 266;
inline constexpr uint32_t MCIERR_FILE_NOT_FOUND = 275;
inline constexpr uint32_t MCIERR_INVALID_FILE = 296;
inline constexpr uint32_t MCIERR_FILE_NOT_SAVED = 286;
inline constexpr uint32_t MCIERR_NONAPPLICABLE_FUNCTION = 302;
inline constexpr uint32_t MCIERR_WAVE_INPUTUNAVAILABLE = 326;
inline constexpr uint32_t MCIERR_WAVE_OUTPUTUNAVAILABLE = 324;

// A new recording is taken in this format (8-bit mono at 11025 Hz).
inline constexpr uint32_t RECORDING_RATE = 11025;

inline constexpr char DEFAULT_CAPTURE_DEVICE[] = "default";

// An empty element opens a new recording, which captures from the named
// capture device (empty: the default); otherwise the wave file at that
// path. The device's identifier goes to 'device'.
uint32_t mci_open_waveaudio(const std::string& element, uint32_t& device,
    const std::string& capture_device = DEFAULT_CAPTURE_DEVICE);
// The capture device a device records from (tests and diagnostics); empty
// for an unknown device.
std::string mci_capture_device(uint32_t device);
uint32_t mci_record(uint32_t device);
// Starts playing at a position in milliseconds and returns at once.
uint32_t mci_play_from(uint32_t device, uint32_t from_ms);
// Stops recording or playing; the command returns once the device has.
uint32_t mci_stop(uint32_t device);
uint32_t mci_save(uint32_t device, const std::string& path);
uint32_t mci_close(uint32_t device);

// What a device holds (tests and diagnostics): recorded or loaded frames,
// and whether it is recording or playing now.
uint64_t mci_frames(uint32_t device);
bool mci_is_recording(uint32_t device);
bool mci_is_playing(uint32_t device);
uint32_t mci_open_count();

// A tone of that frequency and length through the wave-out device; returns
// once it has been played (false when no device takes it).
bool Beep(uint32_t frequency, uint32_t duration_ms);

} // namespace quil::platform
