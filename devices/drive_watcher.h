// The drive watcher's least form: drives are the mount points met so far
// (an index each, at most 32), every drive is its own device, and no drive
// is a handheld's (kind 0). The watcher that follows devices arriving and
// leaving replaces it; until then the library copies no book off a mount
// on account of its kind and the left pane groups no drives.
//
// Any thread: the table of drives has a lock of its own.
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

class DriveWatcher {
public:
    static constexpr int32_t MAX_DRIVES = 32;
    // A handheld device's drive (its memory card mounted on the computer).
    static constexpr int32_t DRIVE_KIND_NONE = 0;

    // The index of the drive (the mount point) that holds the path; -1
    // when the table is full.
    static int32_t drive_index_of_path(const String& path);
    // The kind of device the drive belongs to; DRIVE_KIND_NONE here.
    static int32_t drive_kind(int32_t drive);
    // The drives of the device that the drive belongs to: the drive alone here.
    static uint32_t device_drive_mask(int32_t drive);
};

} // namespace quil
