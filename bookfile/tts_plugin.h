// Binding of the optional speech plug-in library
// ("quilplugin_text_to_speech" in the program's folder): loads it, checks
// its six entry points, opens a speech channel, hands it the stop-request
// event, the idle event and a mutex, and passes it texts and settings.
#pragma once

#include "bookfile/tts_plugin_api.h"
#include "core/text/string.h"
#include "core/thread/locks.h"
#include "platform/sys/dynlib_sys.h"
#include "platform/sys/wait_clock.h"

#include <cstdint>

namespace quil {

// What the binding needs of its owner (the page browser's frame).
class SpeechOwner {
public:
    virtual ~SpeechOwner() = default;
    virtual void* main_window() { return nullptr; }
    // Asked when the chunk limit is reached: may reading go on?
    virtual bool may_continue_reading() { return true; }
    virtual void show_error_box(const char* text, const char* caption) { }
};

inline constexpr int32_t SPEECH_STOP_WAIT_MS = 1500;

class SpeechPlugin {
public:
    static constexpr const char* LIBRARY_NAME = "quilplugin_text_to_speech";

    // folder: where the library lies; null for the program's folder. The
    // waits for the plug-in to stop run on clock (null: the steady clock).
    explicit SpeechPlugin(
        SpeechOwner* owner, const char* folder = nullptr, platform::WaitClock* clock = nullptr);
    SpeechPlugin(const SpeechPlugin&) = delete;
    SpeechPlugin& operator=(const SpeechPlugin&) = delete;
    ~SpeechPlugin();

    bool enabled() const { return m_enabled; }
    int32_t set_language(int32_t language);
    // True when the plug-in accepted the text; false when it refused it or
    // the binding is not enabled (nothing can be spoken then).
    bool speak(const String& text);
    bool speak(const char16_t* text, uint32_t length);
    bool is_idle();
    void stop();
    // Raises the stop request without waiting for the plug-in.
    void request_stop();
    void clear_stop();
    void set_read_mode(int32_t mode);
    void chunk_done();

    bool busy = false; // used by the page browser
    int32_t chunk_counter = 0;
    int32_t chunk_limit = -1; // -1: none

private:
    void unload();

    bool m_enabled = false;
    SpeechOwner* m_owner = nullptr;
    platform::WaitClock* m_clock = nullptr;
    void* m_window = nullptr;
    platform::LibraryHandle m_library = nullptr;
    TtsOpenSpeech m_open = nullptr;
    TtsSet m_set = nullptr;
    TtsSpeak m_speak = nullptr;
    TtsCloseSpeech m_close = nullptr;
    TtsSetCom m_set_com = nullptr;
    TtsSetReadMode m_set_read_mode = nullptr;
    void* m_channel = nullptr;
    Event m_stop_request;
    Event m_idle;
    Mutex m_mutex;
    TtsSyncObject m_stop_block {};
    TtsSyncObject m_idle_block {};
    TtsSyncObject m_mutex_block {};
};

} // namespace quil
