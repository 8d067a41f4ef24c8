// The handheld device interface: what every reading device the reader can
// talk to offers (a Palm handheld, a Windows Mobile device, a phone, a
// drive), the record of one file on a device, the trivial GenericDevice,
// and the device job's factory that turns a kind and a connection
// parameter into a back-end object.
//
// DeviceDescription is the smaller interface of what a device is; stored
// records implement it too (DeviceRecord), so a live device and a
// remembered one are matched against the download descriptions alike.
//
// Operations report failure by their result; a HandheldDevice keeps the
// reason in last_error (1167 not connected, 233 the reader on the device
// does not answer, 86 the password was refused). A device object belongs
// to the job thread that made it.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "core/time/file_time.h"
#include "devices/device_kinds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class ProgressTask;

// Bits of a device's storage (storage_flags) and the storage kind of one
// location (DeviceFileEntry::storage).
inline constexpr uint32_t STORAGE_MAIN_MEMORY = 1;
inline constexpr uint32_t STORAGE_CONTENT_AREA = 2; // read-only
inline constexpr uint32_t STORAGE_FLASH = 4; // built-in
inline constexpr uint32_t STORAGE_CARD = 8; // removable

// Codes of last_error.
inline constexpr uint32_t DEVICE_ERROR_NOT_CONNECTED = 1167;
inline constexpr uint32_t DEVICE_ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr uint32_t DEVICE_ERROR_PASSWORD_REFUSED = 86;

// A device's identifier: at most 16 bytes, read as NUL-terminated 7-bit text.
using DeviceId = std::array<uint8_t, 16>;

// What a device is. Outputs are replaced by a true result and unspecified
// after a false one.
class DeviceDescription {
public:
    virtual DeviceKind kind() const = 0;
    virtual bool name(String& out) = 0;
    virtual bool device_id(DeviceId& out) = 0;
    // Spelled as the download descriptions' "Cpu" ("ARM", "68000", "x86").
    virtual bool processor(String& out) = 0;
    // Spelled as their "Os" ("Palm", "UIQ.2", "Windows"); false when the
    // device cannot tell.
    virtual bool platform(String& out) = 0;
    virtual bool model(String& out) = 0;
    virtual bool manufacturer(String& out) = 0;
    virtual bool serial_number(String& out) = 0;
    // The version of the reader application on the device.
    virtual bool reader_version(uint32_t& major, uint32_t& minor, uint32_t& build) = 0;

protected:
    // Never deleted through this interface.
    ~DeviceDescription() = default;
};

// One file or folder on a device.
struct DeviceFileEntry {
    uint32_t separator; // joins folder and file names: 92 (backslash), 0 for flat names
    uint32_t storage; // STORAGE_* of the location
    String path;
    FileTime modified;
    uint64_t size = 0;

    DeviceFileEntry(uint32_t separator_char, uint32_t storage_kind);
    // The paths are equal with ASCII case folded.
    bool same_path(const DeviceFileEntry& other) const;
    // The name joined to the path with one separator (it becomes the path
    // when the separator is 0 or the path is empty).
    void append_name(const String& name);
};
using DeviceFileList = std::vector<std::unique_ptr<DeviceFileEntry>>;

class HandheldDevice : public DeviceDescription {
public:
    uint32_t last_error = 0;

    virtual ~HandheldDevice();
    // STORAGE_* bits of the storage the device offers.
    virtual uint32_t storage_flags();
    virtual bool connect() = 0;
    virtual void disconnect() = 0;
    // Measures the device clock against the PC's for list_files' dates.
    virtual bool clock_offset();
    // The annotation file of a book on the device: the book's entry with
    // its extension replaced by "qst".
    virtual std::unique_ptr<DeviceFileEntry> annotation_entry(const DeviceFileEntry& entry);
    // One new entry per storage location: the folder books are kept in.
    virtual void books_folder(DeviceFileList& out) = 0;
    // One new entry per book file of the folder; nothing when skip.
    virtual void list_files(const DeviceFileEntry& folder, DeviceFileList& out, bool skip) = 0;
    virtual bool ensure_folder(const DeviceFileEntry& entry) = 0;
    virtual bool copy_from_device(
        const DeviceFileEntry& source, const String& local_path, ProgressTask* progress)
        = 0;
    virtual bool copy_to_device(
        const String& local_path, const DeviceFileEntry& target, ProgressTask* progress)
        = 0;
    virtual bool delete_file(const DeviceFileEntry& entry, ProgressTask* progress) = 0;
    virtual bool close_reader() = 0;
    virtual bool open_on_device(const DeviceFileEntry& entry) = 0;
    // The installation files in the order the download description lists them.
    virtual bool install_reader(const StringArray& local_files, ProgressTask* progress) = 0;
};

// A device that only knows its kind and name; it connects to nothing.
class GenericDevice : public HandheldDevice {
public:
    GenericDevice(DeviceKind kind, const String& name);
    DeviceKind kind() const override { return m_kind; }
    bool name(String& out) override;
    bool device_id(DeviceId&) override { return false; }
    bool processor(String&) override { return false; }
    bool platform(String&) override { return false; }
    bool model(String&) override { return false; }
    bool manufacturer(String&) override { return false; }
    bool serial_number(String&) override { return false; }
    bool reader_version(uint32_t&, uint32_t&, uint32_t&) override { return false; }
    bool connect() override { return false; }
    void disconnect() override { }
    void books_folder(DeviceFileList&) override { }
    void list_files(const DeviceFileEntry&, DeviceFileList&, bool) override { }
    bool ensure_folder(const DeviceFileEntry&) override { return false; }
    bool copy_from_device(const DeviceFileEntry&, const String&, ProgressTask*) override
    {
        return false;
    }
    bool copy_to_device(const String&, const DeviceFileEntry&, ProgressTask*) override
    {
        return false;
    }
    bool delete_file(const DeviceFileEntry&, ProgressTask*) override { return false; }
    bool close_reader() override { return false; }
    bool open_on_device(const DeviceFileEntry&) override { return false; }
    bool install_reader(const StringArray&, ProgressTask*) override { return false; }

private:
    DeviceKind m_kind;
    String m_name;
};

// A GenericDevice of kind 2 "Vorazoza Bookman" when its desktop software is
// present, of kind 8 "Palm OS" when the Palm Desktop is; null otherwise.
// Nothing in the reader selects them.
std::unique_ptr<HandheldDevice> make_bookman_device();
std::unique_ptr<HandheldDevice> make_palm_os_device();

// The back-ends the factory creates, one maker per family; each answers
// null while its family's back-end is not in the program (the defaults).
class DeviceBackends {
public:
    virtual ~DeviceBackends() = default;
    // pin: the BlackBerry PIN in hexadecimal, or empty for any device.
    virtual std::unique_ptr<HandheldDevice> blackberry(const String& pin);
    virtual std::unique_ptr<HandheldDevice> casio_be300();
    virtual std::unique_ptr<HandheldDevice> ebookman();
    virtual std::unique_ptr<HandheldDevice> psion();
    virtual std::unique_ptr<HandheldDevice> symbian(const String& imei);
    virtual std::unique_ptr<HandheldDevice> nokia(const String& serial);
    virtual std::unique_ptr<HandheldDevice> siemens_sx1();
    // The drive watcher's device of this kind whose identifier text is id.
    virtual std::unique_ptr<HandheldDevice> watched_device(DeviceKind kind, const String& id);
    virtual std::unique_ptr<HandheldDevice> usb_drive(char16_t drive_letter);
    virtual std::unique_ptr<HandheldDevice> windows_ce();
};

// The COM apartment rule of a device job's thread. Linux has no COM, so
// initialising does nothing; the once-per-thread hook and its remembered
// result stay for the back-ends that want to know.
inline constexpr uint32_t COM_NOT_TRIED = 0x80004001u; // E_NOTIMPL, before the first try
inline constexpr uint32_t COM_OK = 0; // S_OK
inline constexpr uint32_t COM_FALSE = 1; // S_FALSE: initialised before
inline constexpr uint32_t COM_CHANGED_MODE = 0x80010106u; // RPC_E_CHANGED_MODE

// The part of a device job that makes its device: the kind, the connection
// parameter and the back-ends of the owning device manager.
class DeviceJob {
public:
    DeviceJob(DeviceKind kind, const String& parameter, DeviceBackends& backends);
    ~DeviceJob();
    DeviceJob(const DeviceJob&) = delete;
    DeviceJob& operator=(const DeviceJob&) = delete;

    // A new back-end object of the kind, or null (kinds 2, 12, 14 and any
    // other without a back-end, or a family whose software is absent).
    std::unique_ptr<HandheldDevice> create_device(DeviceKind kind, const String& parameter);
    std::unique_ptr<HandheldDevice> create_device() { return create_device(m_kind, m_parameter); }
    // Initialises COM on the thread once (only while the remembered result
    // is COM_NOT_TRIED); true when the result counts as success.
    bool initialise_com();
    uint32_t com_result() const { return m_com_result; }

private:
    DeviceKind m_kind;
    String m_parameter;
    DeviceBackends& m_backends;
    uint32_t m_com_result = COM_NOT_TRIED;
};

} // namespace quil
