// The drive watcher's least form.
#include "devices/drive_watcher.h"

#include "core/files/path_text.h"
#include "platform/sys/volume_sys.h"

#include <mutex>
#include <string>
#include <vector>

namespace quil {

namespace {

// Turns paths into small drive numbers by looking up each path's mount point in g_drives under
// g_lock and appending it when new; entries are only added, so an index once given stays valid.
std::mutex g_lock;
std::vector<std::string> g_drives;

} // namespace

int32_t DriveWatcher::drive_index_of_path(const String& path)
{
    // The lookup uses nothing that g_lock guards, so it runs before the lock is taken.
    std::string point = platform::mount_point_of(path_to_utf8(path));
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t i = 0; i < g_drives.size(); ++i)
        if (g_drives[i] == point)
            return int32_t(i);
    // Drives already in the table are still found when it is full; only a new one gets -1.
    if (g_drives.size() >= size_t(MAX_DRIVES))
        return -1;
    g_drives.push_back(point);
    return int32_t(g_drives.size() - 1);
}

int32_t DriveWatcher::drive_kind(int32_t)
{
    return DRIVE_KIND_NONE;
}

uint32_t DriveWatcher::device_drive_mask(int32_t drive)
{
    // Drive 3 gives 8. The range check keeps the shift within 0 to 31, as shifting a 32-bit value
    // further is undefined.
    return drive >= 0 && drive < MAX_DRIVES ? 1u << drive : 0;
}

} // namespace quil
