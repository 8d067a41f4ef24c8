// The default bodies of the device interface, file entries, GenericDevice
// and the device factory.
#include "devices/handheld_device.h"

#include "core/text/text_boundary.h"

#include <string>

namespace quil {

namespace {

// Back into the code page the path had (UTF-16 stays as it is).
String in_code_page_of(const std::u16string& units, const String& model)
{
    String out = string_of(units);
    // An empty model has no text whose code page must be kept, so the result then stays in UTF-16.
    // The conversion's result is ignored.
    if (model.code_page() != CODEPAGE_UTF16 && !model.is_empty())
        (void)out.convert_to(model.code_page());
    out.select_all();
    return out;
}

} // namespace

DeviceFileEntry::DeviceFileEntry(uint32_t separator_char, uint32_t storage_kind)
    : separator(separator_char)
    , storage(storage_kind)
{
}

// Only the paths count: entries with different separators or storage kinds can still be equal.
bool DeviceFileEntry::same_path(const DeviceFileEntry& other) const
{
    return same_text_ascii_nocase(path, other.path);
}

// With separator 92, "\Books" and "a.pdb" give "\Books\a.pdb", and "\Books\" gives the same
// because no second separator is added. An empty path gets no leading separator.
void DeviceFileEntry::append_name(const String& name)
{
    // Flat names have no folder part, so the old path is dropped instead of extended.
    if (separator == 0) {
        path = name;
        return;
    }
    std::u16string joined = utf16_of(path);
    // An 8-bit path's last byte meets the separator's low byte: the same
    // for the ASCII separators devices use.
    if (!joined.empty() && joined.back() != char16_t(separator & 0xFFFF))
        joined += char16_t(separator & 0xFFFF);
    joined += utf16_of(name);
    // The old path is still the model here: it is read for its code page before the result is
    // assigned over it.
    path = in_code_page_of(joined, path);
}

HandheldDevice::~HandheldDevice() = default;

// The default offers main memory and a card (1 | 8 = 9), without the content area or built-in
// flash.
uint32_t HandheldDevice::storage_flags()
{
    return STORAGE_MAIN_MEMORY | STORAGE_CARD;
}

bool HandheldDevice::clock_offset()
{
    return false;
}

std::unique_ptr<DeviceFileEntry> HandheldDevice::annotation_entry(const DeviceFileEntry& entry)
{
    // The copy keeps the book's separator, storage, date and size; only the path is changed below.
    auto annotation = std::make_unique<DeviceFileEntry>(entry);
    std::u16string path = utf16_of(entry.path);
    // The extension is what follows the last dot of the last name.
    size_t name_start = 0;
    // With separator 0 the whole path is the name, so name_start stays 0 and any dot in it may
    // begin the extension.
    if (entry.separator != 0) {
        size_t cut = path.find_last_of(char16_t(entry.separator & 0xFFFF));
        name_start = cut == std::u16string::npos ? 0 : cut + 1;
    }
    size_t dot = path.find_last_of(u'.');
    // A dot in a folder name must not cut the path. In "\v1.2\book" the last dot is at 3 and the
    // name starts at 6, so nothing is cut and the result is "\v1.2\book.qst"; "\v1.2\book.prc"
    // gives the same.
    if (dot != std::u16string::npos && dot >= name_start)
        path.resize(dot);
    path += u".qst";
    annotation->path = in_code_page_of(path, entry.path);
    return annotation;
}

GenericDevice::GenericDevice(DeviceKind kind, const String& name)
    : m_kind(kind)
    , m_name(name)
{
}

// Apart from the kind, the name is the one thing this device can tell about itself.
bool GenericDevice::name(String& out)
{
    out = m_name;
    return true;
}

std::unique_ptr<HandheldDevice> make_bookman_device()
{
    if (!bookman_desktop_present())
        return nullptr;
    return std::make_unique<GenericDevice>(DeviceKind::bookman, String(u"Vorazoza Bookman"));
}

std::unique_ptr<HandheldDevice> make_palm_os_device()
{
    if (!palm_desktop_present())
        return nullptr;
    return std::make_unique<GenericDevice>(DeviceKind::palm, String(u"Palm OS"));
}

// The defaults answer null, which create_device hands on unchanged, so a derived class overrides
// just the families it can make.
std::unique_ptr<HandheldDevice> DeviceBackends::blackberry(const String&)
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::casio_be300()
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::ebookman()
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::psion()
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::symbian(const String&)
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::nokia(const String&)
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::siemens_sx1()
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::watched_device(DeviceKind, const String&)
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::usb_drive(char16_t)
{
    return nullptr;
}
std::unique_ptr<HandheldDevice> DeviceBackends::windows_ce()
{
    return nullptr;
}

// The back-ends are held by reference and must outlive the job.
DeviceJob::DeviceJob(DeviceKind kind, const String& parameter, DeviceBackends& backends)
    : m_kind(kind)
    , m_parameter(parameter)
    , m_backends(backends)
{
}

// Nothing to uninitialise here; a Windows build would call CoUninitialize
// only after COM_OK or COM_FALSE.
DeviceJob::~DeviceJob() = default;

bool DeviceJob::initialise_com()
{
    // The result is stored on the first call and reused afterwards, so calling this before several
    // back-ends is harmless.
    if (m_com_result == COM_NOT_TRIED)
        m_com_result = COM_OK;
    // A changed mode counts as success because it means the thread already has a COM apartment,
    // though of another kind.
    return m_com_result == COM_OK || m_com_result == COM_FALSE || m_com_result == COM_CHANGED_MODE;
}

// Works from its arguments, not from m_kind and m_parameter; the overload without arguments passes
// those in. The caller owns the result and must test it for null.
std::unique_ptr<HandheldDevice> DeviceJob::create_device(DeviceKind kind, const String& parameter)
{
    // In UTF-16 the length test and the drive letter below do not depend on the parameter's code
    // page.
    const std::u16string text = utf16_of(parameter);
    switch (kind) {
    case DeviceKind::blackberry:
        (void)initialise_com();
        return m_backends.blackberry(parameter);
    case DeviceKind::casio_be300:
        return m_backends.casio_be300();
    case DeviceKind::ebookman:
        return m_backends.ebookman();
    case DeviceKind::psion:
        (void)initialise_com();
        return m_backends.psion();
    case DeviceKind::symbian:
        // An IMEI has 15 digits; anything else was announced by a watcher.
        if (text.empty() || text.size() == 15) {
            (void)initialise_com();
            return m_backends.symbian(parameter);
        }
        // A text that is neither empty nor 15 units long is taken as a watcher's identifier, and
        // COM is not initialised for it.
        return m_backends.watched_device(kind, parameter);
    case DeviceKind::nokia:
        return m_backends.nokia(parameter);
    case DeviceKind::palm:
    case DeviceKind::vorazoza_ua:
        return m_backends.watched_device(kind, parameter);
    case DeviceKind::siemens:
        (void)initialise_com();
        return m_backends.siemens_sx1();
    case DeviceKind::removable_drive:
        // This guard must come before text[0] is read as the drive letter.
        if (text.empty())
            return nullptr;
        // Only the first unit is used, so "E:" and "E" name the same drive.
        return m_backends.usb_drive(text[0]);
    case DeviceKind::windows_mobile:
        return m_backends.windows_ce();
    default:
        return nullptr;
    }
}

} // namespace quil
