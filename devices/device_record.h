// Device records: every reading device the user installed the reader on,
// remembered in section DeviceList of the settings file (one Device element
// per record, the values as child elements), one record always standing for
// this computer. A record is a DeviceDescription over its stored values, so
// it is matched against the download descriptions like a live device.
//
// DeviceList holds the records the device manager keeps, with its list
// lock and its current device (this computer's record); it works on the
// settings document it is given (the reader's settings file in the reader)
// and saves through the function it is given. The lock guards the list;
// callers that change the settings document hold the document's own lock.
#pragma once

#include "core/text/string.h"
#include "core/time/date_time.h"
#include "devices/device_list_keys.h"
#include "devices/handheld_device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quil {

class DeviceList;
class MarkupDocument;

// Where books go on a handheld (DeviceRecord::m_preferred_location).
inline constexpr int32_t LOCATION_BEST = 0;
inline constexpr int32_t LOCATION_MAIN_MEMORY = 1;
inline constexpr int32_t LOCATION_CARD = 2;

class DeviceRecord final : public DeviceDescription {
public:
    explicit DeviceRecord(DeviceList* manager);

    DeviceKind kind() const override { return m_kind; }
    bool name(String& out) override;
    bool device_id(DeviceId& out) override;
    bool processor(String& out) override;
    bool platform(String& out) override;
    bool model(String& out) override;
    bool manufacturer(String& out) override;
    bool serial_number(String& out) override;
    bool reader_version(uint32_t& major, uint32_t& minor, uint32_t& build) override;

    // Writes the sixteen values into the record's Device element under the
    // list element (made on the first save); false when it cannot be made.
    bool save_to(MarkupDocument& settings, uint32_t device_list);
    // Reads the values of a Device element; children it does not know are
    // left alone. Always true.
    bool load_from(const MarkupDocument& settings, uint32_t device);
    // Takes what a live device says of itself.
    void fill_from_device(HandheldDevice& device, const String& picture);
    // The record's element of the device list page's array: thirteen
    // values, texts quoted and escaped, the flags bare.
    void device_array_text(String& out, bool is_this_pc) const;

    String m_name; // "Name"
    DeviceKind m_kind = DeviceKind::none; // "ConnectionType", as the software's name
    String m_model; // "Model"
    String m_manufacturer; // "Manufacturer"
    String m_serial_number; // "Identifier"
    String m_identifier; // "PID": the device_id as text
    String m_profile; // "Profile": the user name, for this computer only
    String m_processor; // "CPU"
    String m_platform; // "OS"
    int32_t m_preferred_location = LOCATION_BEST; // "PreferredEBooksLocation"
    String m_image; // "Image": the picture's path
    bool m_sync_annotations = true; // "SyncAnnotations"
    bool m_sync_enews = true; // "SyncENews"
    DateTime m_last_sync; // not saved
    bool m_connected = false; // not saved
    uint32_t m_version[3] = {0, 0, 0}; // "MajorVersion", "MinorVersion", "BuildNumber"
    int32_t m_settings_element = -1;
    DeviceList* m_manager;
};

// The identifier of any description as text: its device_id up to the first
// NUL (at most 16 bytes) as 7-bit ASCII; the call's result.
bool identifier_text(DeviceDescription& device, String& out);

// The picture file's name of a kind ("pc.jpg", "default.jpg", ...).
const char16_t* kind_picture_name(DeviceKind kind);
// That picture's path in the pictures folder of the download descriptions.
void kind_picture(DeviceKind kind, String& out);

// This computer's identifier: the first 16 characters of the machine id,
// empty when unknown.
String this_pc_identifier();

// The manager's list of records.
class DeviceList {
public:
    // save_settings writes the settings document to its file.
    DeviceList(MarkupDocument& settings, std::function<bool()> save_settings);
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // Appends the record and saves the list.
    DeviceRecord* register_device(std::unique_ptr<DeviceRecord> record);
    // Every record into the section, then the settings file; false when
    // the file could not be written.
    bool save_list();
    // The DeviceList element, made when missing (with the Settings root of
    // an empty document); -1 when it cannot be made.
    int32_t section();

    MarkupDocument& settings() { return m_settings; }
    std::mutex list_lock;
    std::vector<std::unique_ptr<DeviceRecord>> records;
    // This computer's record; null when the computer has no identifier.
    DeviceRecord* current_device = nullptr;

private:
    MarkupDocument& m_settings;
    std::function<bool()> m_save;
};

// A new record of this computer (kind 14) with the identifier, registered
// with the list.
DeviceRecord* this_pc_record(DeviceList& list, const String& pc_identifier);
// Reads the records of the settings' DeviceList and finds (or makes) this
// computer's record.
void load_device_list(DeviceList& list, const String& pc_identifier);

} // namespace quil
