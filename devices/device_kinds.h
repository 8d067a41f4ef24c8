// Device kinds: the small numbers that say which family a device belongs to
// and so which vendor software reaches it, with the names the settings file
// and the start modes use for them, and the checks that tell whether a
// family's desktop software is installed on this computer.
//
// The checks look for the vendors' keys in the registry store (no such
// desktop software exists for Linux, so on a real desktop they answer
// false; tests make the keys in a private store). Any thread.
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

enum class DeviceKind : int32_t {
    none = 0, // no kind found
    blackberry = 1,
    bookman = 2,
    casio_be300 = 3,
    ebookman = 4,
    psion = 5,
    symbian = 6,
    nokia = 7,
    palm = 8,
    siemens = 9,
    removable_drive = 10, // a USB drive without a device behind it
    vorazoza_ua = 11,
    windows_mobile = 13,
    this_pc = 14,
};

// One row of the kinds table; a text of none is null.
struct DeviceKindRow {
    DeviceKind kind;
    const char16_t* software; // the connection software's name (settings "ConnectionType")
    const char16_t* family;
    const char16_t* key; // the name of the kind in a "/sync" start
};
inline constexpr int32_t DEVICE_KIND_ROWS = 13;
// Searched from the first row to the last.
extern const DeviceKindRow DEVICE_KIND_TABLE[DEVICE_KIND_ROWS];

// The row's texts of a kind; null when no row has the kind or the row has none.
const char16_t* software_of_kind(DeviceKind kind);
const char16_t* family_of_kind(DeviceKind kind);
const char16_t* key_of_kind(DeviceKind kind);
// The kind of the first row whose text equals the text exactly; none when
// no row has it.
DeviceKind kind_of_software(const String& text);
DeviceKind kind_of_key(const String& text);

// The Palm Desktop's folder ("DesktopPath" under this key of the current
// user); false when Palm Desktop is absent.
inline constexpr char PALM_DESKTOP_KEY[] = "Software\\U.S. Robotics\\Pilot Desktop\\Core";
inline constexpr char PALM_DESKTOP_VALUE[] = "DesktopPath";
bool read_palm_desktop_path(String& out);

// Whether each family's desktop software is installed.
bool palm_desktop_present();
bool activesync_present();
bool casio_connect_present();
bool psion_connect_present();
// With a mask: set to the bits of every Symbian desktop suite installed
// (0 for none); the bits choose the suites the Symbian back-end tries.
bool symbian_suites_present(uint32_t* mask = nullptr);
bool nokia_suite_present();
bool blackberry_desktop_present();
bool bookman_desktop_present();
bool ebookman_desktop_present();

} // namespace quil
