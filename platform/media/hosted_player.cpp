// The hosted media player over GStreamer: one playbin per control, its
// "uri" set from the control's "URL" property, the outputs made from the
// process-wide descriptions, and the bus read for the playback's events.
#include "platform/media/hosted_player.h"

#include "platform/media/gstreamer_init.h"

#include <gst/gst.h>

#include <deque>
#include <mutex>

namespace quil::platform {

namespace {

std::mutex g_outputs_lock;
std::string g_audio_output;
std::string g_video_output;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_without_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Elements come floating from their factories.
void drop_element(GstElement* element)
{
    if (element)
        gst_object_unref(gst_object_ref_sink(element));
}

// An output element from its description; the fallback factory when the
// description is empty.
GstElement* make_output(const std::string& description, const char* fallback)
{
    if (description.empty())
        return gst_element_factory_make(fallback, nullptr);
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (error) {
        g_error_free(error);
        drop_element(bin);
        return nullptr;
    }
    return bin;
}

// The address playbin is given for a URL: addresses as they are, paths
// made absolute file addresses.
std::string uri_of(const std::string& url)
{
    if (gst_uri_is_valid(url.c_str()))
        return url;
    gchar* uri = gst_filename_to_uri(url.c_str(), nullptr);
    if (!uri)
        return std::string();
    std::string out(uri);
    g_free(uri);
    return out;
}

class PlaybinPlayer final : public HostedPlayer {
public:
    explicit PlaybinPlayer(GstElement* playbin)
        : m_playbin(playbin)
        , m_bus(gst_element_get_bus(playbin))
    {
        g_signal_connect(
            playbin, "about-to-finish", G_CALLBACK(&PlaybinPlayer::about_to_finish), this);
    }
    ~PlaybinPlayer() override
    {
        // Stopped first: no streaming thread calls back after this.
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        g_signal_handlers_disconnect_by_data(m_playbin, this);
        gst_object_unref(m_bus);
        gst_object_unref(m_playbin);
    }

    bool set_property(std::string_view name, std::string_view value) override
    {
        if (!same_without_case(name, "URL"))
            return false;
        stop();
        if (value.empty())
            return true;
        std::string uri = playable_uri(value);
        return !uri.empty() && start({}, uri);
    }

    bool play_list(const std::vector<std::string>& urls) override
    {
        stop();
        std::deque<std::string> uris;
        for (const std::string& url : urls) {
            std::string uri = playable_uri(url);
            if (!uri.empty())
                uris.push_back(std::move(uri));
        }
        if (uris.empty())
            return false;
        std::string first = std::move(uris.front());
        uris.pop_front();
        return start(std::move(uris), first);
    }

    void stop() override
    {
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        drop_queue();
        // What the last media left on the bus is not the next one's.
        gst_bus_set_flushing(m_bus, TRUE);
        gst_bus_set_flushing(m_bus, FALSE);
    }

    PlayerEvent next_event(int32_t timeout_ms) override
    {
        const GstClockTime wait = timeout_ms > 0 ? GstClockTime(timeout_ms) * GST_MSECOND : 0;
        const auto kinds = GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS
            | GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_STREAM_START);
        while (GstMessage* message = gst_bus_timed_pop_filtered(m_bus, wait, kinds)) {
            PlayerEvent event = PlayerEvent::none;
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR:
                event = PlayerEvent::failed;
                break;
            case GST_MESSAGE_EOS:
                event = PlayerEvent::finished;
                break;
            case GST_MESSAGE_STREAM_START:
                // Every media begins a stream; after the first, a queued one.
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin) && m_streams++ > 0)
                    event = PlayerEvent::next;
                break;
            case GST_MESSAGE_STATE_CHANGED:
                if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin) && !m_started) {
                    GstState now;
                    gst_message_parse_state_changed(message, nullptr, &now, nullptr);
                    if (now == GST_STATE_PLAYING) {
                        m_started = true;
                        event = PlayerEvent::playing;
                    }
                }
                break;
            default:
                break;
            }
            gst_message_unref(message);
            if (event != PlayerEvent::none)
                return event;
        }
        return PlayerEvent::none;
    }

private:
    // Plays the address, the queue after it (the player is stopped).
    bool start(std::deque<std::string> queue, const std::string& uri)
    {
        {
            std::lock_guard<std::mutex> hold(m_queue_lock);
            m_queue = std::move(queue);
        }
        g_object_set(m_playbin, "uri", uri.c_str(), nullptr);
        m_started = false;
        m_streams = 0;
        return gst_element_set_state(m_playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    void drop_queue()
    {
        std::lock_guard<std::mutex> hold(m_queue_lock);
        m_queue.clear();
    }
    // The address of a URL the player plays; empty for any other.
    static std::string playable_uri(std::string_view value)
    {
        std::string url(value);
        return is_playable_media_url(url) ? uri_of(url) : std::string();
    }
    // On a streaming thread, as the media nears its end: the next queued
    // one follows it.
    static void about_to_finish(GstElement* playbin, gpointer data)
    {
        auto* self = static_cast<PlaybinPlayer*>(data);
        std::string next;
        {
            std::lock_guard<std::mutex> hold(self->m_queue_lock);
            if (self->m_queue.empty())
                return;
            next = std::move(self->m_queue.front());
            self->m_queue.pop_front();
        }
        g_object_set(playbin, "uri", next.c_str(), nullptr);
    }

    GstElement* m_playbin;
    GstBus* m_bus;
    bool m_started = false;
    uint32_t m_streams = 0;
    std::mutex m_queue_lock;
    std::deque<std::string> m_queue;
};

} // namespace

void set_media_outputs(const std::string& audio, const std::string& video)
{
    std::lock_guard<std::mutex> hold(g_outputs_lock);
    g_audio_output = audio;
    g_video_output = video;
}

bool is_playable_media_url(std::string_view url)
{
    if (url.empty() || url.find('\0') != std::string_view::npos)
        return false;
    size_t colon = url.find(':');
    size_t slash = url.find('/');
    // No scheme before the first separator: a path.
    if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon))
        return true;
    std::string_view scheme = url.substr(0, colon);
    return same_without_case(scheme, "file") || same_without_case(scheme, "http")
        || same_without_case(scheme, "https");
}

std::unique_ptr<HostedPlayer> create_hosted_player(std::string_view prog_id, bool shown)
{
    if (!same_without_case(prog_id, MEDIA_PLAYER_PROG_ID) || !gstreamer_ready())
        return nullptr;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin)
        return nullptr;
    gst_object_ref_sink(playbin);
    std::string audio, video;
    {
        std::lock_guard<std::mutex> hold(g_outputs_lock);
        audio = g_audio_output;
        video = g_video_output;
    }
    GstElement* audio_sink = make_output(audio, "autoaudiosink");
    // A hidden host shows no picture.
    GstElement* video_sink = make_output(shown ? video : "fakesink", "autovideosink");
    if (!audio_sink || !video_sink) {
        drop_element(audio_sink);
        drop_element(video_sink);
        drop_element(playbin);
        return nullptr;
    }
    g_object_set(playbin, "audio-sink", audio_sink, "video-sink", video_sink, nullptr);
    return std::make_unique<PlaybinPlayer>(playbin);
}

} // namespace quil::platform
