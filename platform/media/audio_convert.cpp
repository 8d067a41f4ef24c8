// The audio converter: filesrc ! decodebin ! audioconvert ! audioresample !
// capsfilter ! vorbisenc ! oggmux ! filesink, built element by element so
// that no path is ever parsed as part of a pipeline description. The caps
// filter is set from the decoded stream's channels and rate within the
// limits; audioconvert mixes down and audioresample resamples to them.
#include "platform/media/audio_convert.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/media/gstreamer_init.h"
#include "platform/sys/save_file.h"

namespace quil::platform {

namespace {

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Link {
    GstElement* convert;
    GstElement* filter;
    AudioLimits limits;
};

// Links decodebin's audio pad to the converter once it appears, with the
// output's channels and rate fixed from the decoded stream's and the limits.
void on_pad_added(GstElement*, GstPad* pad, gpointer data)
{
    Link* link = static_cast<Link*>(data);
    GstPad* sink = gst_element_get_static_pad(link->convert, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s
        = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!gst_pad_is_linked(sink) && s && g_str_has_prefix(gst_structure_get_name(s), "audio/")) {
        int channels = 2;
        int rate = 44100;
        (void)gst_structure_get_int(s, "channels", &channels);
        (void)gst_structure_get_int(s, "rate", &rate);
        int most = link->limits.max_channels == 1 ? 1 : 2;
        channels = channels < 1 ? most : channels > most ? most : channels;
        if (link->limits.max_frequency > 0 && rate > link->limits.max_frequency)
            rate = link->limits.max_frequency;
        GstCaps* out = gst_caps_new_simple(
            "audio/x-raw", "channels", G_TYPE_INT, channels, "rate", G_TYPE_INT, rate, nullptr);
        g_object_set(link->filter, "caps", out, nullptr);
        gst_caps_unref(out);
        (void)gst_pad_link(pad, sink);
    }
    if (caps)
        gst_caps_unref(caps);
    gst_object_unref(sink);
}

class Pipeline {
public:
    Pipeline()
        : m_pipeline(gst_pipeline_new(nullptr))
    {
        gst_object_ref_sink(m_pipeline);
    }
    ~Pipeline()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // A new element added to the pipeline; null (message set) when the
    // factory is missing.
    GstElement* add(const char* factory, std::string& message)
    {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (!element) {
            message = std::string("The GStreamer element ") + factory + " is not installed";
            return nullptr;
        }
        gst_bin_add(GST_BIN(m_pipeline), element);
        return element;
    }

    // Plays to the end; false with GStreamer's message on an error.
    bool play(std::string& message)
    {
        if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // The bus holds the reason when there is one.
            if (!take_error(0, message))
                message = "The audio could not be converted";
            return false;
        }
        return !take_error(GST_CLOCK_TIME_NONE, message);
    }

    GstElement* element() const { return m_pipeline; }

private:
    // True (message set) when an error arrives before the end of stream.
    bool take_error(GstClockTime wait, std::string& message)
    {
        GstBus* bus = gst_element_get_bus(m_pipeline);
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, wait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        bool failed = false;
        if (m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            message = error && error->message ? error->message : "GStreamer error";
            if (error)
                g_error_free(error);
            failed = true;
        }
        if (m)
            gst_message_unref(m);
        gst_object_unref(bus);
        return failed;
    }

    GstElement* m_pipeline;
};

// With a bit-rate limit the encoder is managed with that hard maximum;
// without one (or bounded false) it encodes at quality 0.4.
bool encode(const std::string& input, const std::string& output, const AudioLimits& limits,
    bool bounded, std::string& message)
{
    if (!gstreamer_ready()) {
        message = "GStreamer could not be initialised";
        return false;
    }
    Pipeline pipeline;
    GstElement* source = pipeline.add("filesrc", message);
    GstElement* decode = pipeline.add("decodebin", message);
    GstElement* convert = pipeline.add("audioconvert", message);
    GstElement* resample = pipeline.add("audioresample", message);
    GstElement* filter = pipeline.add("capsfilter", message);
    GstElement* encoder = pipeline.add("vorbisenc", message);
    GstElement* mux = pipeline.add("oggmux", message);
    GstElement* sink = pipeline.add("filesink", message);
    if (!source || !decode || !convert || !resample || !filter || !encoder || !mux || !sink)
        return false;
    g_object_set(source, "location", input.c_str(), nullptr);
    g_object_set(sink, "location", output.c_str(), nullptr);
    // (Quality with a hard maximum goes through a deprecated rate-manager
    // call in vorbisenc that reads uninitialised settings and can crash.)
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), "max-bitrate");
    const GParamSpecInt* range
        = spec && G_IS_PARAM_SPEC_INT(spec) ? G_PARAM_SPEC_INT(spec) : nullptr;
    // A limit above the encoder's range bounds nothing quality 0.4 makes.
    if (bounded && limits.max_bit_rate > 0 && range && limits.max_bit_rate <= range->maximum)
        g_object_set(encoder, "managed", TRUE, "max-bitrate", gint(limits.max_bit_rate), nullptr);
    else
        g_object_set(encoder, "quality", gfloat(0.4), nullptr);
    if (!gst_element_link(source, decode)
        || !gst_element_link_many(convert, resample, filter, encoder, mux, sink, nullptr)) {
        message = "The audio conversion pipeline could not be linked";
        return false;
    }
    Link link {convert, filter, limits};
    g_signal_connect(decode, "pad-added", G_CALLBACK(on_pad_added), &link);
    return pipeline.play(message);
}

bool copy_file(const std::string& input, SaveFile& save, std::string& message)
{
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        message = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            message = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!save.write(buffer, size_t(n))) {
            message = "The file could not be written";
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool read_vorbis_info(const std::string& path, VorbisInfo& info)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char page[27 + 255 + 30];
    ssize_t got = ::read(fd, page, sizeof page);
    ::close(fd);
    // The first page holds the identification packet alone.
    if (got < 27 || std::memcmp(page, "OggS", 4) != 0)
        return false;
    size_t packet = 27 + size_t(page[26]);
    if (size_t(got) < packet + 30 || page[packet] != 1
        || std::memcmp(page + packet + 1, "vorbis", 6) != 0)
        return false;
    const unsigned char* p = page + packet + 7;
    info.channels = p[4];
    info.rate = int32_t(le32(p + 5));
    info.bit_rate_maximum = int32_t(le32(p + 9));
    info.bit_rate_nominal = int32_t(le32(p + 13));
    return info.channels > 0 && info.rate > 0;
}

bool vorbis_within_limits(const VorbisInfo& info, const AudioLimits& limits)
{
    if (info.channels > (limits.max_channels == 1 ? 1 : 2))
        return false;
    if (limits.max_frequency > 0 && info.rate > limits.max_frequency)
        return false;
    if (limits.max_bit_rate > 0) {
        // A stream that names no rate at all cannot be known to keep one.
        int32_t rate = info.bit_rate_maximum > 0 ? info.bit_rate_maximum : info.bit_rate_nominal;
        if (rate <= 0 || rate > limits.max_bit_rate)
            return false;
    }
    return true;
}

bool convert_audio_to_ogg(const std::string& input, const std::string& output,
    const AudioLimits& limits, std::string& message)
{
    VorbisInfo info;
    bool pass = limits.ogg_pass_through && read_vorbis_info(input, info)
        && vorbis_within_limits(info, limits);
    SaveFile save;
    if (!save.begin(output)) {
        message = "The file could not be created: " + output;
        return false;
    }
    bool done = pass ? copy_file(input, save, message)
                     : encode(input, save.temporary(), limits, true, message);
    if (!done && !pass && limits.max_bit_rate > 0) {
        // A limit above what the encoder manages for this rate and channel
        // count fails its set-up; quality 0.4 is then used when its nominal
        // rate keeps the limit.
        std::string second;
        VorbisInfo made;
        if (encode(input, save.temporary(), limits, false, second)
            && read_vorbis_info(save.temporary(), made) && made.bit_rate_nominal > 0
            && made.bit_rate_nominal <= limits.max_bit_rate)
            done = true;
    }
    if (!done) {
        save.abandon();
        return false;
    }
    if (!save.commit()) {
        message = "The file could not be saved: " + output;
        return false;
    }
    return true;
}

} // namespace quil::platform
