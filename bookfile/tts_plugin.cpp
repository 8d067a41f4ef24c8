// The speech plug-in binding. The reader and the plug-in meet only through
// the stop-request event, the idle event and the mutex.
#include "bookfile/tts_plugin.h"

#include "platform/sys/folders_sys.h"

#include <string>

namespace quil {

namespace {

// Loads the speech library, binds its functions and lets the reader speak, stop and ask for
// idleness through them. The constructor does the whole set-up, and m_enabled turns true only when
// each step has worked; until then the public calls do nothing or return a neutral value. The
// small functions here let the plug-in use the reader's events and mutex through plain C pointers.
// Stopping means raising the stop request and then waiting a limited time for the idle event.
void event_set(void* e)
{
    static_cast<Event*>(e)->set();
}
void event_reset(void* e)
{
    static_cast<Event*>(e)->reset();
}
int32_t event_wait(void* e, int32_t ms)
{
    return static_cast<Event*>(e)->wait(ms) ? 1 : 0;
}
void mutex_unlock(void* m)
{
    static_cast<Mutex*>(m)->unlock();
}
// A mutex has nothing to reset, but the slot is filled so that it can be called like that of an
// event.
void mutex_none(void*)
{
}
int32_t mutex_lock(void* m, int32_t ms)
{
    return static_cast<Mutex*>(m)->lock(ms) ? 1 : 0;
}

const char* WRONG_VERSION_TEXT
    = "You are using a wrong version of the Zeriverida Riziz interface that does not implement "
      "all the functions in the API. Aborting.";
const char* WRONG_VERSION_CAPTION = "You're dead!";

} // namespace

SpeechPlugin::SpeechPlugin(SpeechOwner* owner, const char* folder, platform::WaitClock* clock)
    : m_owner(owner)
    , m_clock(clock ? clock : &platform::steady_wait_clock())
{
    std::string path;
    if (folder) {
        path = folder;
    } else {
        std::string program = platform::program_file();
        // If the program's path has no slash, path stays empty and the bare library name is
        // loaded.
        size_t slash = program.find_last_of('/');
        if (slash != std::string::npos)
            path = program.substr(0, slash);
    }
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += LIBRARY_NAME;
    m_library = platform::load_library(path);
    if (!m_library)
        return;
    auto find = [this](const char* name) { return platform::library_function(m_library, name); };
    m_open = reinterpret_cast<TtsOpenSpeech>(find("tts_open_speech"));
    m_set = reinterpret_cast<TtsSet>(find("tts_set"));
    m_speak = reinterpret_cast<TtsSpeak>(find("tts_speak"));
    m_close = reinterpret_cast<TtsCloseSpeech>(find("tts_close_speech"));
    m_set_com = reinterpret_cast<TtsSetCom>(find("tts_set_com"));
    m_set_read_mode = reinterpret_cast<TtsSetReadMode>(find("tts_set_read_mode"));
    // A library without the open function is dropped silently, while one that has it but lacks
    // another function also brings up the error box.
    if (!m_open) {
        unload();
        return;
    }
    if (!m_set || !m_speak || !m_close || !m_set_com || !m_set_read_mode) {
        if (m_owner)
            m_owner->show_error_box(WRONG_VERSION_TEXT, WRONG_VERSION_CAPTION);
        unload();
        return;
    }
    if (m_open(&m_channel) != 0 || !m_channel) {
        m_channel = nullptr;
        unload();
        return;
    }
    m_window = m_owner ? m_owner->main_window() : nullptr;
    m_stop_request.create(nullptr, nullptr);
    m_stop_request.reset();
    m_idle.create(nullptr, nullptr);
    // Idle starts out signalled, so a stop before any speech does not sit through the full wait.
    m_idle.set();
    m_mutex.create(nullptr, nullptr);
    // The blocks are members, not locals, so the addresses given to the plug-in stay valid as long
    // as this object, which cannot be copied.
    m_stop_block = {&m_stop_request, event_set, event_reset, event_wait};
    m_idle_block = {&m_idle, event_set, event_reset, event_wait};
    m_mutex_block = {&m_mutex, mutex_unlock, mutex_none, mutex_lock};
    if (m_set_com(m_channel, m_window, &m_stop_block, &m_idle_block, &m_mutex_block) == 0) {
        m_enabled = true;
    } else {
        // The channel is closed before unload, since m_close points into the library.
        m_close(m_channel);
        m_channel = nullptr;
        unload();
    }
}

SpeechPlugin::~SpeechPlugin()
{
    if (m_enabled) {
        m_stop_request.set();
        // The wait ends after 1500 ms even if the plug-in is still busy. Then the channel is
        // closed, the library unloaded, and the events and mutex go last, because the plug-in
        // holds pointers to them.
        m_clock->wait_one(m_idle.handle(), SPEECH_STOP_WAIT_MS);
        m_close(m_channel);
        m_channel = nullptr;
        m_enabled = false;
        unload();
    }
    m_stop_request.close();
    m_idle.close();
    m_mutex.close();
}

void SpeechPlugin::unload()
{
    platform::unload_library(m_library);
    m_library = nullptr;
    m_open = nullptr;
    m_set = nullptr;
    m_speak = nullptr;
    m_close = nullptr;
    m_set_com = nullptr;
    m_set_read_mode = nullptr;
}

int32_t SpeechPlugin::set_language(int32_t language)
{
    if (!m_enabled)
        return 0;
    return m_set(m_channel, language, 0, 0, 0);
}

bool SpeechPlugin::speak(const String& text)
{
    if (!m_enabled)
        return false;
    // The conversion works on a copy, so the caller's string keeps its encoding. The length is
    // taken after it, in the converted text.
    String wide(text);
    if (!wide.to_utf16())
        return false;
    const char16_t* units = wide.c_wstr();
    if (!units)
        return false;
    return speak(units, wide.char_count());
}

bool SpeechPlugin::speak(const char16_t* text, uint32_t length)
{
    if (!m_enabled || !text)
        return false;
    // Here nonzero means success, unlike the open and set-up calls, where 0 does.
    return m_speak(m_channel, reinterpret_cast<const uint16_t*>(text), int32_t(length)) != 0;
}

bool SpeechPlugin::is_idle()
{
    // A wait of 0 ms only polls the event. Without a plug-in the answer is true, so nobody waits
    // for speech that cannot come.
    return m_enabled ? m_idle.wait(0) : true;
}

void SpeechPlugin::stop()
{
    if (!m_enabled)
        return;
    // The request stays raised after this returns; clear_stop lowers it.
    m_stop_request.set();
    m_clock->wait_one(m_idle.handle(), SPEECH_STOP_WAIT_MS);
}

void SpeechPlugin::request_stop()
{
    if (m_enabled)
        m_stop_request.set();
}

void SpeechPlugin::clear_stop()
{
    if (m_enabled)
        m_stop_request.reset();
}

void SpeechPlugin::set_read_mode(int32_t mode)
{
    if (m_enabled)
        m_set_read_mode(m_channel, mode);
}

void SpeechPlugin::chunk_done()
{
    if (!m_enabled)
        return;
    // The test is for equality before the increment: with a limit of 3 the owner is asked on the
    // fourth call, and not again as the counter moves on. A limit of -1 is not met by a counter
    // that starts at 0.
    if (chunk_counter == chunk_limit && m_owner && !m_owner->may_continue_reading())
        stop();
    ++chunk_counter;
}

} // namespace quil
