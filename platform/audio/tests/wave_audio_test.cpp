// The waveaudio devices over the null sound devices: a recording grows while
// it runs, saves as a wave file that opens again and plays; damaged wave
// files and unknown devices are refused; identifiers are not reused.
#include "platform/audio/wave_audio.h"
#include "platform/audio/wave_out.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quil::platform {
namespace {

// Runs the waveaudio calls against the null devices, with this guard selecting the null output for
// a test and restoring the default when the test ends, even on a failed assertion. The tests
// record, save and replay a file, feed the opener files with one fault each, and try device names
// that do not exist. Output selection is shared by the process, which is why each test makes its
// own guard first.
struct NullDevices {
    NullDevices() { set_wave_out_device("null"); }
    ~NullDevices() { set_wave_out_device("default"); }
};

// The process id in the name keeps test runs at the same time from writing over each other's
// files.
std::string scratch(const std::string& stem)
{
    return (
        std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".wav"))
        .string();
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(WaveAudio, ARecordingSavesAndPlaysBack)
{
    NullDevices null;
    const std::string path = scratch("quil-recording");
    uint32_t device = 0;
    // An empty path opens a device with no samples, ready to record; the last argument names the
    // capture device.
    ASSERT_EQ(mci_open_waveaudio("", device, "null"), MCI_OK);
    ASSERT_NE(device, 0u);
    EXPECT_EQ(mci_capture_device(device), "null");
    ASSERT_EQ(mci_record(device), MCI_OK);
    EXPECT_TRUE(mci_is_recording(device));
    // Recording runs until stopped; wait until something has come in.
    for (int i = 0; i < 200 && mci_frames(device) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(mci_save(device, path), MCIERR_NONAPPLICABLE_FUNCTION); // still recording
    EXPECT_EQ(mci_stop(device), MCI_OK);
    EXPECT_FALSE(mci_is_recording(device));
    // Taken after the stop, when the count can no longer grow, so it can be compared with the
    // saved file.
    uint64_t frames = mci_frames(device);
    EXPECT_GT(frames, 0u);
    ASSERT_EQ(mci_save(device, path), MCI_OK);
    EXPECT_EQ(mci_close(device), MCI_OK);
    // The header is 44 bytes and the recording is 8-bit mono, one byte a frame: 1000 frames make
    // 1044 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 44 + frames);

    uint32_t player = 0;
    ASSERT_EQ(mci_open_waveaudio(path, player), MCI_OK);
    // The first device is closed by now, so equal numbers would mean its identifier was reused.
    EXPECT_NE(player, device);
    EXPECT_EQ(mci_frames(player), frames);
    EXPECT_EQ(mci_play_from(player, 0), MCI_OK);
    EXPECT_EQ(mci_stop(player), MCI_OK);
    EXPECT_FALSE(mci_is_playing(player));
    EXPECT_EQ(mci_close(player), MCI_OK);
    // The count covers the whole process, so a device left open by an earlier test would show here
    // too.
    EXPECT_EQ(mci_open_count(), 0u);
    std::filesystem::remove(path);
}

TEST(WaveAudio, DamagedFilesAndUnknownDevicesAreRefused)
{
    NullDevices null;
    const std::string path = scratch("quil-damaged");
    // A 44-byte header and four samples: the RIFF size is 36 + 4 = 40, and the bytes 0x11, 0x2B
    // are the rate 11025, low byte first.
    std::vector<uint8_t> good = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
        ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0, 'd', 'a', 't',
        'a', 4, 0, 0, 0, 128, 128, 128, 128};
    std::vector<uint8_t> long_chunk = good;
    // Byte 40 is the low byte of the data length, which becomes 255 with only 4 bytes left.
    long_chunk[40] = 0xFF; // data longer than the file
    std::vector<uint8_t> not_pcm = good;
    // Byte 20 is the low byte of the format tag, where 1 means PCM.
    not_pcm[20] = 2;
    // The first 36 bytes are the 12-byte RIFF header and the 24-byte format chunk.
    std::vector<uint8_t> no_data(good.begin(), good.begin() + 36);
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        uint32_t result;
    } cases[] = {
        {"a good file", good, MCI_OK},
        {"a chunk past the end", long_chunk, MCIERR_INVALID_FILE},
        {"not PCM", not_pcm, MCIERR_INVALID_FILE},
        {"no data chunk", no_data, MCIERR_INVALID_FILE},
        {"not a RIFF file", {'h', 'e', 'l', 'l', 'o'}, MCIERR_INVALID_FILE},
    };
    for (const auto& c : cases) {
        write_bytes(path, c.bytes);
        // A value other than 0 shows that a failed open clears the identifier.
        uint32_t device = 99;
        EXPECT_EQ(mci_open_waveaudio(path, device), c.result) << c.label;
        EXPECT_EQ(device != 0, c.result == MCI_OK) << c.label;
        if (device)
            mci_close(device);
    }
    std::filesystem::remove(path);
    uint32_t device = 99;
    EXPECT_EQ(mci_open_waveaudio(path, device), MCIERR_FILE_NOT_FOUND);
    EXPECT_EQ(device, 0u);
    EXPECT_EQ(mci_record(12345), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(mci_stop(12345), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(mci_close(12345), MCIERR_INVALID_DEVICE_ID);
}

TEST(WaveAudio, ACaptureDeviceThatDoesNotOpenFailsTheRecording)
{
    NullDevices null;
    uint32_t device = 0;
    // Opening only stores the capture name; the device itself is opened by mci_record, so the
    // failure appears there.
    ASSERT_EQ(mci_open_waveaudio("", device, "quil-no-such-device"), MCI_OK);
    EXPECT_EQ(mci_record(device), MCIERR_WAVE_INPUTUNAVAILABLE);
    EXPECT_FALSE(mci_is_recording(device));
    mci_close(device);
}

TEST(WaveAudio, BeepPlaysThroughTheOutputDevice)
{
    NullDevices null;
    EXPECT_TRUE(Beep(2000, 50));
    set_wave_out_device("quil-no-such-device");
    EXPECT_FALSE(Beep(2000, 50));
}

} // namespace
} // namespace quil::platform
