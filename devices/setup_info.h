// The reader download descriptions, "setup.xml": for each device platform
// the version of the reader application, the addresses of its installation
// files (each with its SHA-256 in a "Sha256" attribute) and the device
// models it fits with their pictures; the Windows entry describes the
// desktop reader itself. The installer leaves a copy in "setup" beside the
// program; the reader refreshes it from the download service into "setup"
// of its data folder and reads that copy first.
//
// Downloaded files are checked before they are used: an installation file
// whose digest differs from its Sha256 (or that has none) is deleted and the
// preparation fails; a downloaded setup.xml replaces the good copy only when
// it parses and has its Download root; a stored name never leaves its
// folder. InfoUrl is opened only when it is an https address.
//
// SetupInfo is owned by the device manager; lookups and downloads run on
// device job threads and the update check's thread. Its mutex guards the
// document while it is replaced and loaded; lookups read it without it.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "devices/device_record.h"
#include "markup/markup_document.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace quil {

class ProgressTask;
class SetupEntry;
class WebServiceClient;

// The desktop reader's own version, compared with the Windows entry's.
inline constexpr uint32_t READER_VERSION_MAJOR = 5;
inline constexpr uint32_t READER_VERSION_MINOR = 0;
inline constexpr uint32_t READER_VERSION_BUILD = 524;

// The path of the download service on the settings' service host.
inline constexpr char16_t SETUP_SERVICE_PATH[] = u"/webservices/download/reader.asp";
inline constexpr char16_t SETUP_FILE_NAME[] = u"setup.xml";
inline constexpr char16_t TEXT_READER_UP_TO_DATE[] = u"Your Quillstone Reader version is uptodate.";

// The two setup folders: "setup" of the data folder, where downloads go,
// and "setup" beside the program, the installer's copies. Folder texts end
// with a separator.
class SetupFolders {
public:
    SetupFolders(const String& data_setup, const String& program_setup);
    static SetupFolders standard();
    // The data folder's setup and pictures folders, made when missing;
    // false when they cannot be.
    bool setup_folder(String& out) const;
    bool pictures_folder(String& out) const;
    // A file by its stored name: the data folder's when it exists there,
    // else the program folder's when that exists, else the data folder's.
    String setup_path(const String& name) const;
    String picture_path(const String& name) const;

private:
    String m_data;
    String m_program;
};

// The stored name of a download address: cut at its first "?",
// percent-decoded, the last segment after "/" or "\"; false (nothing
// stored) for an empty name, "." or ".." or one with a control character.
bool setup_file_name(const String& address, String& name);

// What a request of the download descriptions fetches.
enum class SetupRequest { description, file };

// What the download descriptions need of the program.
class SetupServices {
public:
    virtual ~SetupServices() = default;
    // The download service's "https://host[:port]".
    virtual String service_host() = 0;
    // One web request into a new temporary file (the caller removes it);
    // a description is held to the size of a service reply, a file to the
    // size of a download.
    virtual bool request(
        String& address, String& temp_file, ProgressTask* progress, SetupRequest kind)
        = 0;
    // A message box over the main window (run on its thread).
    virtual int32_t message_box(const String& text, const String& caption, uint32_t style) = 0;
    // Opens an address with the desktop's opener.
    virtual void open_address(const String& address) = 0;
    // "LastUpdateDate" of section "General" becomes now.
    virtual void remember_update_date() = 0;
};

// The program's services: the web-service client's jobs and main window.
class WebSetupServices : public SetupServices {
public:
    explicit WebSetupServices(WebServiceClient& client);
    String service_host() override;
    bool request(
        String& address, String& temp_file, ProgressTask* progress, SetupRequest kind) override;
    int32_t message_box(const String& text, const String& caption, uint32_t style) override;
    void open_address(const String& address) override;
    void remember_update_date() override;

private:
    WebServiceClient& m_client;
};

class SetupInfo {
public:
    explicit SetupInfo(SetupServices& services, SetupFolders folders = SetupFolders::standard());
    SetupInfo(const SetupInfo&) = delete;
    SetupInfo& operator=(const SetupInfo&) = delete;

    // The data folder's setup.xml; false when its folder cannot be made.
    bool setup_xml_path(String& out) const;
    // Refreshes setup.xml from the download service; true when a good
    // description replaced it.
    bool download_setup_xml(ProgressTask* progress);
    // Parses setup.xml (the data folder's, else the installer's); true when
    // it has its Download root.
    bool load_setup_xml();
    // Loaded already (unless forced), else the local file (unless forced),
    // else downloaded and loaded.
    bool ensure_loaded(bool force, ProgressTask* progress);
    bool loaded() const { return m_loaded; }

    std::unique_ptr<SetupEntry> find_setup(DeviceDescription& device);
    std::unique_ptr<SetupEntry> find_setup_for_platform(const String& os, const String& cpu);
    std::unique_ptr<SetupEntry> find_setup_for_model(
        const String& manufacturer, const String& model);
    bool image_for_model(const String& model, String& address);

    bool prepare_setup_files(SetupEntry& entry, ProgressTask* progress, StringArray& files);
    // The device's reader is at least the entry's version (its record's
    // version stands in for a 0.0.0 the device reports).
    bool is_up_to_date(SetupEntry& entry, HandheldDevice& device, DeviceRecord& record);
    // The model's picture (downloaded when needed), else the kind's.
    void device_picture(DeviceDescription& device, String& out);
    // Offers a newer desktop reader; says "up to date" unless quiet.
    void check_reader_update(bool quiet, ProgressTask* progress);

    void set_int_attribute(uint32_t node, const String& name, int32_t value);
    uint32_t add_flagged_element(uint32_t node, const String& name);

    const MarkupDocument& document() const { return m_document; }
    const SetupFolders& folders() const { return m_folders; }
    SetupServices& services() { return m_services; }

private:
    // A downloaded file checked and copied into folder under its stored
    // name; false (and nothing stored) when anything fails.
    bool store_download(const String& temp, const String& folder, const String& name,
        const String& digest, String& stored);
    std::unique_ptr<SetupEntry> entry_of(uint32_t setup);

    SetupServices& m_services;
    SetupFolders m_folders;
    std::mutex m_mutex;
    MarkupDocument m_document;
    bool m_loaded = false;
    uint32_t m_download = NO_NODE;

    friend class SetupEntry;
};

// One Setup element of a SetupInfo.
class SetupEntry {
public:
    SetupEntry(SetupInfo& info, uint32_t setup);
    uint32_t index() const { return m_setup; }
    // 0, or -1 when there is no Version (the numbers stay 0).
    int32_t version(uint32_t& major, uint32_t& minor, uint32_t& build) const;
    void version_text(String& out) const;
    void info_url(String& out) const;
    // The installation files as they lie in the setup folders, each with
    // its digest; false when one is missing or differs, or there are none.
    bool local_files(StringArray& out) const;
    // Downloads every installation file; false at the first that fails
    // its request or its digest.
    bool download_files(ProgressTask* progress, StringArray& out);

private:
    // The entry's Filename elements in order.
    std::vector<uint32_t> file_elements() const;

    SetupInfo& m_info;
    uint32_t m_setup;
};

} // namespace quil
