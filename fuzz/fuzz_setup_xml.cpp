// Fuzz target: the input is taken as the installer's setup.xml. It is
// loaded and looked up for devices by platform and by model, each entry's
// version, page, files and pictures are read, and the input's lines are
// turned into stored file names, which must never leave their folder.
#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "devices/setup_info.h"
#include "fuzz/fuzz_scratch.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace quil;

// Both statics are set up on the first call only, the folder before the subfolder that needs its
// path. The folder object lives until the process exits, and its destructor then removes
// everything below it.
std::filesystem::path setup_scratch()
{
    static const fuzz::ScratchFolder folder("quil-fuzz-setup");
    static const bool made = std::filesystem::create_directories(folder.path() / "program/setup");
    (void)made;
    return folder.path();
}

// Nothing reaches a network: every request fails.
struct OfflineServices : SetupServices {
    String service_host() override { return String(u"https://offline.invalid"); }
    bool request(String&, String&, ProgressTask*, SetupRequest) override { return false; }
    int32_t message_box(const String&, const String&, uint32_t) override { return 0; }
    void open_address(const String&) override { }
    void remember_update_date() override { }
};

// A device that answers from three given strings. The model text also serves as the manufacturer.
struct Described : GenericDevice {
    Described(const std::string& os, const std::string& cpu, const std::string& model_name)
        : GenericDevice(DeviceKind::symbian, String(u"device"))
        , m_os(os)
        , m_cpu(cpu)
        , m_model(model_name)
    {
    }
    bool platform(String& out) override
    {
        out = path_from_utf8(m_os);
        // An empty system name counts as no answer, unlike the other getters, which return true
        // even for empty text. The second device below relies on this to be a device without a
        // platform.
        return !m_os.empty();
    }
    bool processor(String& out) override
    {
        out = path_from_utf8(m_cpu);
        return true;
    }
    bool model(String& out) override
    {
        out = path_from_utf8(m_model);
        return true;
    }
    bool manufacturer(String& out) override
    {
        out = path_from_utf8(m_model);
        return true;
    }
    std::string m_os, m_cpu, m_model;
};

// A refused address is fine; only accepted names are checked. A name that is empty, "." or ".."
// would mean the folder itself or its parent, and either kind of slash could lead into another
// folder.
void check_stored_name(const String& address)
{
    String name;
    if (!setup_file_name(address, name))
        return;
    const std::u16string n = utf16_of(name);
    if (n.empty() || n == u"." || n == u".." || n.find(u'/') != std::u16string::npos
        || n.find(u'\\') != std::u16string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path root = setup_scratch();
    // Files stored for the previous input would otherwise change how this one runs. Only "data"
    // goes: "program/setup" is made once per process and must stay.
    std::filesystem::remove_all(root / "data");
    {
        // The block closes the stream, so the whole file is on disk before SetupInfo is built.
        // Truncating drops the tail of a longer earlier input.
        std::ofstream out(root / "program/setup/setup.xml", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    OfflineServices services;
    SetupInfo info(services,
        SetupFolders(path_from_utf8((root / "data/setup/").string()),
            path_from_utf8((root / "program/setup/").string())));
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The bound applies to where a line starts, so the last one taken may run past 4096. With
    // "a\n" the second round starts at 2, equal to the size, and checks an empty name.
    for (size_t at = 0; at <= input.size() && at < 4096;) {
        const size_t end = input.find('\n', at);
        check_stored_name(
            path_from_utf8(input.substr(at, end == std::string::npos ? end : end - at)));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // The last model is the first 16 bytes of the input, so an input can hold an entry that
    // matches its own text.
    const Described devices[] = {{"UIQ.2", "ARM", "P900"}, {"", "", "P900"}, {"Windows", "", ""},
        {"Palm", "68000", input.substr(0, 16)}};
    for (const Described& model : devices) {
        // The array is const and the getters are not, so each lookup works on a copy.
        Described device = model;
        std::unique_ptr<SetupEntry> entry = info.find_setup(device);
        if (!entry)
            continue;
        uint32_t a, b, c;
        (void)entry->version(a, b, c);
        String text;
        entry->version_text(text);
        entry->info_url(text);
        StringArray files;
        (void)entry->local_files(files);
        (void)info.prepare_setup_files(*entry, nullptr, files);
        DeviceRecord record(nullptr);
        (void)info.is_up_to_date(*entry, device, record);
        info.device_picture(device, text);
    }
    // Outside the loop, so it runs even when no device found an entry.
    info.check_reader_update(false, nullptr);
    return 0;
}
