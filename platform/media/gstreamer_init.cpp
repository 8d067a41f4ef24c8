// GStreamer's initialisation, once per process.
#include "platform/media/gstreamer_init.h"

#include <gst/gst.h>

#include <mutex>

namespace quil::platform {

bool gstreamer_ready()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr); });
    return ready;
}

} // namespace quil::platform
