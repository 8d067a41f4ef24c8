// GStreamer's initialisation, once per process, for the media platform's
// own files (no GStreamer type crosses this header).
#pragma once

namespace quil::platform {

// False when GStreamer could not be initialised.
bool gstreamer_ready();

} // namespace quil::platform
