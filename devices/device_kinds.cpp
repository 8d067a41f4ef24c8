// The kinds table, its lookups and the presence checks over the registry store.
#include "devices/device_kinds.h"

#include "core/files/path_text.h"
#include "core/program/registry.h"
#include "core/text/text_boundary.h"
#include "platform/sys/registry_store.h"

#include <string>

namespace quil {

// Translates between device kinds and their names from one constant table, and probes the registry
// store for vendors' desktop software. The name lookups go through row_of (kind to row) or kind_of
// (text to kind), which scan the rows in order. A kind's number is not its row index:
// windows_mobile is 13 but stands at index 11, so the table must be searched and not indexed. The
// presence checks do not use this table; each asks for a fixed key under the current user or the
// local machine and keeps no result between calls.
const DeviceKindRow DEVICE_KIND_TABLE[DEVICE_KIND_ROWS] = {
    {DeviceKind::blackberry, u"RIM BlackBerry", u"RIM BlackBerry", u"rim_blackberry"},
    {DeviceKind::bookman, u"Vorazoza Bookman", u"Vorazoza Bookman", u"bookman"},
    {DeviceKind::casio_be300, u"Casio BE300", u"Casio BE300", u"casio_be300"},
    {DeviceKind::ebookman, u"Vorazoza eBookman", u"Vorazoza eBookman", u"ebookman"},
    {DeviceKind::psion, u"EPOC Connect R5", u"Psion", u"epocr5"},
    {DeviceKind::symbian, u"EPOC Connect R6", u"Symbian Smartphone", u"epocr6"},
    {DeviceKind::nokia, u"Nokia PC Suite", u"Nokia", u"nokia"},
    {DeviceKind::palm, u"Palm HotSync", u"Palm OS", u"palm"},
    {DeviceKind::siemens, u"Siemens", u"Siemens Smartphone", u"siemens"},
    {DeviceKind::removable_drive, nullptr, u"Removable Storage", nullptr},
    {DeviceKind::vorazoza_ua, u"Vorazoza UA", u"Vorazoza Handheld", u"vorazoza_ua"},
    {DeviceKind::windows_mobile, u"Microsoft ActiveSync", u"Windows Mobile", u"wince"},
    {DeviceKind::this_pc, u"PC", u"PC", u"pc"},
};

namespace {

// Null for a kind without a row, such as none; the three getters below test for it before they
// read a text.
const DeviceKindRow* row_of(DeviceKind kind)
{
    for (const DeviceKindRow& row : DEVICE_KIND_TABLE)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

// The column is a pointer to member, so one scan serves both the software and the key lookup. A
// null text is skipped before the comparison, because comparing a string with a null pointer is
// undefined; removable_drive has null in both columns and so is not found by either. Case counts:
// "Palm HotSync" gives palm, "palm hotsync" gives none.
DeviceKind kind_of(const String& text, const char16_t* DeviceKindRow::*column)
{
    const std::u16string wanted = utf16_of(text);
    for (const DeviceKindRow& row : DEVICE_KIND_TABLE)
        if (row.*column && wanted == row.*column)
            return row.kind;
    return DeviceKind::none;
}

bool key_present(platform::RegistryRoot root, const char* path)
{
    return platform::registry_key_exists(root, path);
}

struct SymbianSuite {
    const char* key;
    uint32_t bits;
};
// The bits of the installed suites are joined with OR, so they must not overlap between rows. A
// row may own more than one bit: the N-GageQD suite sets 0x30, and together with the 3650 suite
// (0x1) the mask becomes 0x31.
const SymbianSuite SYMBIAN_SUITES[] = {
    {"SOFTWARE\\Nokia\\PCSuiteForNokia3650", 0x1},
    {"SOFTWARE\\Nokia\\PCSuiteForNokia6600", 0x2},
    {"SOFTWARE\\Nokia\\PCSuiteForNokia7650", 0x4},
    {"SOFTWARE\\Nokia\\PCSuiteForNokiaN-Gage", 0x8},
    {"SOFTWARE\\Nokia\\PCSuiteForNokiaN-GageQD", 0x30},
    {"SOFTWARE\\Nokia\\NokiaConnect6", 0x40},
    {"SOFTWARE\\Sony Ericsson\\PC Suite for P800", 0x80},
    {"SOFTWARE\\Motorola\\A920 Desktop Suite", 0x100},
    {"SOFTWARE\\Symbian\\EPOCConnect6", 0x200},
    {"SOFTWARE\\Symbian\\EPOCConnect7", 0x400},
};

} // namespace

const char16_t* software_of_kind(DeviceKind kind)
{
    const DeviceKindRow* row = row_of(kind);
    return row ? row->software : nullptr;
}

const char16_t* family_of_kind(DeviceKind kind)
{
    const DeviceKindRow* row = row_of(kind);
    return row ? row->family : nullptr;
}

const char16_t* key_of_kind(DeviceKind kind)
{
    const DeviceKindRow* row = row_of(kind);
    return row ? row->key : nullptr;
}

DeviceKind kind_of_software(const String& text)
{
    return kind_of(text, &DeviceKindRow::software);
}

DeviceKind kind_of_key(const String& text)
{
    return kind_of(text, &DeviceKindRow::key);
}

bool read_palm_desktop_path(String& out)
{
    RegistryKey key;
    String folder;
    if (!open_registry_key(
            platform::RegistryRoot::CURRENT_USER, path_from_utf8(PALM_DESKTOP_KEY), false, key)
        || !read_registry_string(key, path_from_utf8(PALM_DESKTOP_VALUE), folder))
        return false;
    // Assigned only after both the key and the value were read, so a failed call leaves the
    // caller's string as it was.
    out = folder;
    return true;
}

// Needs the folder value to be readable, unlike the checks below, which are content with the key
// alone.
bool palm_desktop_present()
{
    String folder;
    return read_palm_desktop_path(folder);
}

bool activesync_present()
{
    return key_present(
        platform::RegistryRoot::CURRENT_USER, "Software\\Microsoft\\Windows CE Services\\Partners");
}

bool casio_connect_present()
{
    return key_present(
        platform::RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\CASIO\\PC Connect for CASSIOPEIA");
}

bool psion_connect_present()
{
    return key_present(platform::RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\Psion\\Prc32");
}

bool symbian_suites_present(uint32_t* mask)
{
    // Cleared before the first probe, so a caller that ignores the result still reads 0 when no
    // suite is found.
    if (mask)
        *mask = 0;
    bool any = false;
    for (const SymbianSuite& suite : SYMBIAN_SUITES) {
        if (!key_present(platform::RegistryRoot::LOCAL_MACHINE, suite.key))
            continue;
        // Without a mask the first suite found settles the answer; with one, the loop has to go on
        // through the whole table to collect the bits.
        if (!mask)
            return true;
        *mask |= suite.bits;
        any = true;
    }
    return any;
}

// This key is not among SYMBIAN_SUITES, so finding it here says nothing about the result of
// symbian_suites_present, and the other way round.
bool nokia_suite_present()
{
    return key_present(platform::RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\Nokia\\PCSuite");
}

bool blackberry_desktop_present()
{
    return key_present(
        platform::RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\Research In Motion\\BlackBerry");
}

bool bookman_desktop_present()
{
    return key_present(platform::RegistryRoot::CURRENT_USER,
        "Software\\Vorazoza Electronic Publishers\\BOOKMAN Desktop\\1.0\\Config");
}

bool ebookman_desktop_present()
{
    return key_present(
        platform::RegistryRoot::CURRENT_USER, "Software\\Vorazoza Electronic Publishers\\eBookman");
}

} // namespace quil
