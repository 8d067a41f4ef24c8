// The reader download descriptions: the folders, the safe names, loading
// and refreshing setup.xml, the lookups, the checked downloads, pictures
// and the update check of the desktop reader.
#include "devices/setup_info.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/program/program_folders.h"
#include "core/text/code_page.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "platform/net/net_digest.h"
#include "platform/sys/save_file.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/kit/shell_exec.h"
#include "resources/string_ids.h"
#include "services/web_jobs.h"
#include "services/web_service_client.h"

#include <cctype>
#include <string>

namespace quil {

namespace {

// Keeps a local copy of setup.xml, finds in it the entry that suits a device or the desktop
// reader, and fetches the files and pictures it names. Downloads go through SetupServices into a
// temporary file, are checked, and only then reach the data folder; reads prefer that folder and
// fall back to the program folder. SetupInfo parses the description into m_document, which must be
// loaded before the lookups find anything. A SetupEntry holds just a node number in that document
// and reads it on demand. m_mutex covers replacing and loading the stored description.
std::string utf8(const String& s)
{
    return path_to_utf8(s);
}

String in_folder(const String& folder, const std::string& name)
{
    // The name is appended as it is, so the folder must already end in its separator.
    return path_from_utf8(utf8(folder) + name);
}

bool make_folder(const String& folder)
{
    // The second existence test covers a folder that appeared between the first test and the
    // failed creation.
    return path_exists(folder) || create_directory_tree(folder) || path_exists(folder);
}

// The first existing of the data and program folder's file, else the data one.
String pick(const String& data, const String& program)
{
    // When neither file exists the data path is returned, so callers still have to test the result
    // with path_exists.
    if (path_exists(data) || !path_exists(program))
        return data;
    return program;
}

std::string lower_ascii(std::string s)
{
    // Bytes outside A to Z, including those of UTF-8 sequences, stay as they are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// The element children of parent named name (ASCII case folded).
std::vector<uint32_t> children_named(const MarkupDocument& doc, uint32_t parent, const char* name)
{
    // Matches are gathered in document order, which the lookups rely on for their first match and
    // the file lists for their order.
    std::vector<uint32_t> found;
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, false, parent, NODE_ELEMENT); n != NO_NODE;
         n = it.next(false, NODE_ELEMENT))
        if (doc.value_is(doc.node_unchecked(n), name))
            found.push_back(n);
    return found;
}

uint32_t first_child_named(const MarkupDocument& doc, uint32_t parent, const char* name)
{
    const std::vector<uint32_t> found = children_named(doc, parent, name);
    return found.empty() ? NO_NODE : found.front();
}

// The text of the element's first text child (decoded); empty when none.
String text_of(const MarkupDocument& doc, uint32_t element)
{
    String text(u"");
    if (element != NO_NODE)
        (void)doc.element_text(doc.node_unchecked(element), text, true);
    return string_of(utf16_of(text));
}

bool attribute_of(const MarkupDocument& doc, uint32_t node, const char16_t* name, String& out)
{
    String value;
    // A missing attribute leaves out untouched, so a caller reusing one variable must test the
    // result before reading it.
    if (!doc.get_attribute(node, String(name), value, true))
        return false;
    out = string_of(utf16_of(value));
    return true;
}

// A decimal attribute; 0 when missing, unreadable or past 32 bits.
uint32_t number_attribute(const MarkupDocument& doc, uint32_t node, const char16_t* name)
{
    String value;
    if (!attribute_of(doc, node, name, value))
        return 0;
    uint32_t n = 0;
    return parse_decimal_u32(utf16_of(value), n) ? n : 0;
}

bool starts_with_https(const String& address)
{
    const std::string a = lower_ascii(utf8(address));
    return a.rfind("https://", 0) == 0;
}

// The Download element of a parsed description, NO_NODE when none.
uint32_t download_root(const MarkupDocument& doc)
{
    // Any document without this element, such as an error page sent in place of the description,
    // yields NO_NODE, which is how a bad reply is recognised.
    return first_child_named(doc, 0, "download");
}

String resource(uint32_t id)
{
    return string_of(resource_text(id));
}

} // namespace

// ---- folders and names ----

SetupFolders::SetupFolders(const String& data_setup, const String& program_setup)
    : m_data(data_setup)
    , m_program(program_setup)
{
}

SetupFolders SetupFolders::standard()
{
    String data, program;
    app_data_folder(data);
    program_folder(program);
    // The trailing slashes are needed because in_folder only joins the two texts.
    return SetupFolders(in_folder(data, "setup/"), in_folder(program, "setup/"));
}

bool SetupFolders::setup_folder(String& out) const
{
    // The path is set even when the folder cannot be made; the result tells whether it can be
    // used.
    out = m_data;
    return make_folder(m_data);
}

bool SetupFolders::pictures_folder(String& out) const
{
    out = in_folder(m_data, "img/");
    // The data folder is made first, as the pictures folder lies inside it.
    return make_folder(m_data) && make_folder(out);
}

// The choice is made for each file on its own, so a downloaded file hides just the program
// folder's file of the same name.
String SetupFolders::setup_path(const String& name) const
{
    return pick(in_folder(m_data, utf8(name)), in_folder(m_program, utf8(name)));
}

String SetupFolders::picture_path(const String& name) const
{
    return pick(in_folder(m_data, "img/" + utf8(name)), in_folder(m_program, "img/" + utf8(name)));
}

// Takes the last path part of an address as a plain file name. "a/b%2FMy%20App.cab?v=2" loses its
// query, decodes to "a/b/My App.cab" and gives "My App.cab". The name is left alone when the
// result is false.
bool setup_file_name(const String& address, String& name)
{
    std::string text = utf8(address);
    // The query goes before decoding, so an encoded %3F remains part of the name instead of
    // starting a query.
    const size_t query = text.find('?');
    if (query != std::string::npos)
        text.resize(query);
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hexadecimal digits after it is kept literally. Each escape is
        // decoded once: "%252F" becomes "%2F" and not a slash.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1]))
            && std::isxdigit(uint8_t(text[i + 2]))) {
            decoded += char(hex_pair_value(uint8_t(text[i + 1]), uint8_t(text[i + 2])));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    // Only well-formed UTF-8 becomes a name: a lenient decoding of a broken
    // or overlong sequence could make a separator or ".." after the checks.
    bool non_ascii = false;
    if (!is_valid_utf8(
            reinterpret_cast<const uint8_t*>(decoded.data()), uint32_t(decoded.size()), non_ascii))
        return false;
    const std::u16string units = utf16_from_utf8(decoded);
    // Cutting after decoding makes encoded separators count as well, and the backslash counts on
    // every platform.
    const size_t cut = units.find_last_of(u"/\\");
    const std::u16string last = cut == std::u16string::npos ? units : units.substr(cut + 1);
    // An address ending in a separator has no name, and the two dot names would mean a folder.
    if (last.empty() || last == u"." || last == u"..")
        return false;
    // Control characters, NUL among them, are refused in names.
    for (char16_t c : last)
        if (c < 0x20 || c == 0x7F)
            return false;
    name = string_of(last);
    return true;
}

// ---- the program's services ----

WebSetupServices::WebSetupServices(WebServiceClient& client)
    : m_client(client)
{
}

String WebSetupServices::service_host()
{
    return m_client.owner().web_settings().service_base;
}

// On success address holds the final address after redirects, and the caller owns the temporary
// file and must delete it. On failure temp_file is not set.
bool WebSetupServices::request(
    String& address, String& temp_file, ProgressTask* progress, SetupRequest kind)
{
    // Installation files are run on devices: only https, before and after
    // any redirect.
    if (!starts_with_https(address))
        return false;
    // The description is held to the reply limit and other files to the download limit.
    const WebServiceSettings settings = m_client.owner().web_settings();
    WebJob job(m_client,
        kind == SetupRequest::description ? settings.reply_limit : settings.download_limit);
    String type, file;
    if (!job.request(address, file, type, progress))
        return false;
    // The job may have changed address while following redirects, so it is tested again and the
    // file already fetched is dropped if it fails.
    if (!starts_with_https(address)) {
        (void)delete_path(file);
        return false;
    }
    temp_file = file;
    return true;
}

int32_t WebSetupServices::message_box(const String& text, const String& caption, uint32_t style)
{
    // Zero is no button's value, so a box that could not be shown reads as no answer, and
    // check_reader_update does not take it for Yes.
    int32_t pressed = 0;
    (void)m_client.run_on_ui([&] { pressed = m_client.owner().message_box(text, caption, style); });
    return pressed;
}

void WebSetupServices::open_address(const String& address)
{
    (void)platform::open_with_desktop(utf8(address));
}

void WebSetupServices::remember_update_date()
{
    m_client.owner().remember_update_date();
}

// ---- the description ----

SetupInfo::SetupInfo(SetupServices& services, SetupFolders folders)
    : m_services(services)
    , m_folders(std::move(folders))
{
}

// The path is in the data folder, where downloads are written; setup_path, used for reading, may
// choose the program folder instead.
bool SetupInfo::setup_xml_path(String& out) const
{
    String folder;
    const bool made = m_folders.setup_folder(folder);
    out = in_folder(folder, utf8(String(SETUP_FILE_NAME)));
    return made;
}

// The stored setup.xml is replaced only after the download has parsed to a download element, so a
// failed request or a wrong reply leaves the old copy in place. m_document is not touched:
// load_setup_xml must follow for the new content to be seen.
bool SetupInfo::download_setup_xml(ProgressTask* progress)
{
    String address = m_services.service_host();
    address.append(String(SETUP_SERVICE_PATH));
    address.select_all();
    String temp;
    if (!m_services.request(address, temp, progress, SetupRequest::description))
        return false;
    bool replaced = false;
    {
        // Only a description replaces the good copy.
        MarkupDocument check;
        (void)check.load_file(temp, PARSE_XML);
        String target;
        {
            if (download_root(check) != NO_NODE && setup_xml_path(target)) {
                // The original bytes are saved, not the parsed document written out again.
                std::string bytes;
                Win32File file;
                if (file.open(temp, OPEN_READ_SHARED, FILE_ATTR_NORMAL)) {
                    char block[65536];
                    for (uint32_t n; (n = file.read(block, sizeof block)) > 0;)
                        bytes.append(block, n);
                    file.close();
                    // The lock is taken only for the save, so a load cannot run while the file is
                    // being replaced, and the network request is made without it.
                    std::lock_guard<std::mutex> hold(m_mutex);
                    replaced = platform::save_file(utf8(target), bytes.data(), bytes.size());
                }
            }
        }
    }
    (void)delete_path(temp);
    // The temporary file is gone by now whether or not it replaced the stored copy.
    return replaced;
}

// Takes m_mutex, which is not recursive, so it must not be called with the lock held. A reload
// resets the document, and node numbers and entries obtained earlier no longer apply.
bool SetupInfo::load_setup_xml()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    String path;
    (void)setup_xml_path(path);
    // The call above serves only to create the data folder; its path is replaced by the one to
    // read from, which may be in the program folder.
    path = m_folders.setup_path(String(SETUP_FILE_NAME));
    m_document.reset();
    m_document.set_target_code_page(CODEPAGE_UTF16);
    // The state is cleared before the file is looked for, so when there is none the lookups find
    // nothing instead of using old node numbers.
    m_loaded = false;
    m_download = NO_NODE;
    if (!path_exists(path))
        return false;
    (void)m_document.load_file(path, PARSE_XML);
    if (m_document.status().error() == 0)
        m_services.remember_update_date();
    m_document.remove_xml_declaration();
    m_download = download_root(m_document);
    // Having a download element, not an error-free parse, is what counts as loaded.
    m_loaded = m_download != NO_NODE;
    return m_loaded;
}

bool SetupInfo::ensure_loaded(bool force, ProgressTask* progress)
{
    // A forced call skips both shortcuts and goes to the network even with a document in memory.
    if (m_loaded && !force)
        return true;
    // An existing copy is loaded without a download, and its result is final: an unusable copy is
    // not fetched again here.
    if (!force && path_exists(m_folders.setup_path(String(SETUP_FILE_NAME))))
        return load_setup_xml();
    (void)download_setup_xml(progress);
    // The download's result is ignored because an older stored copy can still be loaded.
    return load_setup_xml();
}

// The entry refers back to this object, so it must not outlive it, nor be used after the next
// load.
std::unique_ptr<SetupEntry> SetupInfo::entry_of(uint32_t setup)
{
    if (setup == NO_NODE)
        return nullptr;
    return std::make_unique<SetupEntry>(*this, setup);
}

// Tries for a fresh description first but goes on with the stored copy when that fails. The match
// by platform and processor comes before the one by manufacturer and model.
std::unique_ptr<SetupEntry> SetupInfo::find_setup(DeviceDescription& device)
{
    (void)download_setup_xml(nullptr);
    if (!path_exists(m_folders.setup_path(String(SETUP_FILE_NAME))) || !load_setup_xml())
        return nullptr;
    // These start empty because the calls below may fail; an empty processor then matches an entry
    // for any processor.
    String manufacturer(u""), model(u""), processor(u""), platform(u"");
    (void)device.manufacturer(manufacturer);
    (void)device.model(model);
    (void)device.processor(processor);
    std::unique_ptr<SetupEntry> found;
    if (device.platform(platform))
        found = find_setup_for_platform(platform, processor);
    // Reached both when the device cannot tell its platform and when no entry suits it.
    if (!found)
        found = find_setup_for_model(manufacturer, model);
    return found;
}

std::unique_ptr<SetupEntry> SetupInfo::find_setup_for_platform(const String& os, const String& cpu)
{
    if (m_download == NO_NODE)
        return nullptr;
    // The first fitting entry in document order wins, so a specific entry has to stand before a
    // general one.
    for (uint32_t setup : children_named(m_document, m_download, "setup")) {
        String value;
        if (!attribute_of(m_document, setup, u"Os", value) || !same_text_ascii_nocase(value, os))
            continue;
        // With a processor given, an entry lacking "Cpu" is passed over: "Palm" with "68000" needs
        // both attributes. An empty processor skips this test.
        if (!cpu.is_empty()
            && (!attribute_of(m_document, setup, u"Cpu", value)
                || !same_text_ascii_nocase(value, cpu)))
            continue;
        return entry_of(setup);
    }
    return nullptr;
}

std::unique_ptr<SetupEntry> SetupInfo::find_setup_for_model(
    const String& manufacturer, const String& model)
{
    if (m_download == NO_NODE)
        return nullptr;
    // Unlike the platform match, this comparison is exact, including case.
    const std::u16string want_model = utf16_of(model), want_maker = utf16_of(manufacturer);
    for (uint32_t setup : children_named(m_document, m_download, "setup"))
        for (uint32_t device : children_named(m_document, setup, "device")) {
            String a, b;
            // Both attributes must be present and equal on the same device element; the enclosing
            // setup element is what is returned.
            if (attribute_of(m_document, device, u"Model", a) && utf16_of(a) == want_model
                && attribute_of(m_document, device, u"Manufacturer", b)
                && utf16_of(b) == want_maker)
                return entry_of(setup);
        }
    return nullptr;
}

bool SetupInfo::image_for_model(const String& model, String& address)
{
    // Loads on demand, downloading only when there is no stored copy in either folder.
    if (!m_loaded) {
        if (!path_exists(m_folders.setup_path(String(SETUP_FILE_NAME))))
            (void)download_setup_xml(nullptr);
        (void)load_setup_xml();
    }
    if (model.is_empty() || m_download == NO_NODE)
        return false;
    // Only the model is compared here, not the manufacturer.
    const std::u16string wanted = utf16_of(model);
    for (uint32_t setup : children_named(m_document, m_download, "setup"))
        for (uint32_t device : children_named(m_document, setup, "device")) {
            String value;
            if (!attribute_of(m_document, device, u"Model", value) || utf16_of(value) != wanted)
                continue;
            const uint32_t image = first_child_named(m_document, device, "image");
            // The first device element with this model decides; later ones are not searched for an
            // image.
            if (image == NO_NODE)
                return false;
            address = text_of(m_document, image);
            return !address.is_empty();
        }
    return false;
}

// Moves a finished download into the folder under the given name. The temporary file is deleted in
// every case, and stored is set only on success.
bool SetupInfo::store_download(const String& temp, const String& folder, const String& name,
    const String& digest, String& stored)
{
    bool kept = false;
    const String target = in_folder(folder, utf8(name));
    // An empty digest means there is nothing to compare with, as for pictures. Otherwise both
    // sides are compared in lower case, so the description may spell its digest in capitals.
    if (digest.is_empty() || platform::sha256_file_hex(utf8(temp)) == lower_ascii(utf8(digest))) {
        Win32File file;
        platform::SaveFile save;
        if (file.open(temp, OPEN_READ_SHARED, FILE_ATTR_NORMAL) && save.begin(utf8(target))) {
            char block[65536];
            bool written = true;
            // Testing written first stops the copying at the first failed write.
            for (uint32_t n; written && (n = file.read(block, sizeof block)) > 0;)
                written = save.write(block, n);
            file.close();
            // The target is committed only when every write succeeded.
            kept = written && save.commit();
        }
    }
    (void)delete_path(temp);
    if (kept)
        stored = target;
    return kept;
}

bool SetupInfo::prepare_setup_files(SetupEntry& entry, ProgressTask* progress, StringArray& files)
{
    if (progress)
        progress->post_status(STR_PREPARING_THE_SETUP_FILES);
    // Local copies are the fallback when a download fails. Both calls reset the list, so files
    // gathered before the failure do not mix with the local ones.
    if (entry.download_files(progress, files) || entry.local_files(files))
        return true;
    (void)m_services.message_box(resource(STR_ERROR_WHILE_DOWNLOADING),
        String(u"Quillstone Reader"), platform::MB_ICONERROR);
    return false;
}

// Also brings the record up to date with the version the device reports. False is returned both
// for an older reader and for a device that cannot answer.
bool SetupInfo::is_up_to_date(SetupEntry& entry, HandheldDevice& device, DeviceRecord& record)
{
    // An entry without a version stays 0.0.0, which no installed version is below, so the device
    // then counts as up to date.
    uint32_t want[3] = {0, 0, 0};
    (void)entry.version(want[0], want[1], want[2]);
    uint32_t have[3] = {0, 0, 0};
    if (!device.reader_version(have[0], have[1], have[2]))
        return false;
    // An answer of 0.0.0 carries no version, so the one remembered in the record is used instead
    // of being overwritten.
    if (have[0] != 0 || have[1] != 0 || have[2] != 0) {
        for (int i = 0; i < 3; ++i)
            record.m_version[i] = have[i];
    } else {
        (void)record.reader_version(have[0], have[1], have[2]);
    }
    // True when the wanted version is at most the installed one, compared from the major number
    // down: wanted 2.1.0 against installed 2.0.9 is decided by 1 over 0 and gives false.
    return std::lexicographical_compare(want, want + 3, have, have + 3)
        || std::equal(want, want + 3, have);
}

void SetupInfo::device_picture(DeviceDescription& device, String& out)
{
    String model(u""), address, name;
    // The name is taken before the request, which may rewrite address after a redirect; the same
    // model therefore finds its stored picture next time.
    if (device.model(model) && image_for_model(model, address) && setup_file_name(address, name)) {
        const String local = m_folders.picture_path(name);
        if (path_exists(local)) {
            out = local;
            return;
        }
        String temp, folder, stored;
        if (m_folders.pictures_folder(folder)
            && m_services.request(address, temp, nullptr, SetupRequest::file)
            && store_download(temp, folder, name, String(), stored)) {
            out = stored;
            return;
        }
    }
    // Every failure above ends here, with the picture for the device's kind; its existence is not
    // tested.
    out = m_folders.picture_path(String(kind_picture_name(device.kind())));
}

void SetupInfo::check_reader_update(bool quiet, ProgressTask* progress)
{
    if (progress)
        progress->post_status(STR_CHECKING_FOR_AVAILABLE_UPDATES);
    // A failed download ends the check only when there is no stored description to compare with.
    if (!download_setup_xml(progress)
        && !path_exists(m_folders.setup_path(String(SETUP_FILE_NAME))))
        return;
    (void)load_setup_xml();
    // The empty processor accepts the first Windows entry whatever its "Cpu" is.
    std::unique_ptr<SetupEntry> entry = find_setup_for_platform(String(u"Windows"), String(u""));
    if (!entry)
        return;
    uint32_t major = 0, minor = 0, build = 0;
    (void)entry->version(major, minor, build);
    // A lower number counts only when the higher ones are equal: 3.0.0 is newer than 2.9.9, while
    // 2.9.9 is not newer than 3.0.0.
    const bool newer = major > READER_VERSION_MAJOR
        || (major == READER_VERSION_MAJOR && minor > READER_VERSION_MINOR)
        || (major == READER_VERSION_MAJOR && minor == READER_VERSION_MINOR
            && build > READER_VERSION_BUILD);
    const String caption = resource(STR_QUILLSTONE_READER);
    if (newer) {
        String version;
        entry->version_text(version);
        String text = resource(STR_A_NEW_VERSION_OF_QUILLSTONE);
        (void)text.replace_all(String(u"%s"), version);
        text.select_all();
        // The offer is shown even in a quiet check; quiet suppresses just the message that nothing
        // is newer.
        if (m_services.message_box(text, caption, platform::MB_YESNO | platform::MB_ICONINFORMATION)
            == int32_t(platform::IDYES)) {
            String address;
            entry->info_url(address);
            // The address comes from a downloaded file: only https is opened.
            if (starts_with_https(address))
                m_services.open_address(address);
        }
    } else if (!quiet) {
        (void)m_services.message_box(
            String(TEXT_READER_UP_TO_DATE), caption, platform::MB_ICONINFORMATION);
    }
}

void SetupInfo::set_int_attribute(uint32_t node, const String& name, int32_t value)
{
    (void)m_document.set_attribute(node, name, number_string(value), true);
}

uint32_t SetupInfo::add_flagged_element(uint32_t node, const String& name)
{
    const uint32_t made = m_document.add_closed_element(node, name);
    // Adding can fail, and NO_NODE must not be used as an index.
    if (made != NO_NODE)
        m_document.node(made).mark = 1;
    return made;
}

// ---- one entry ----

SetupEntry::SetupEntry(SetupInfo& info, uint32_t setup)
    : m_info(info)
    , m_setup(setup)
{
}

int32_t SetupEntry::version(uint32_t& major, uint32_t& minor, uint32_t& build) const
{
    // The outputs are cleared first, so callers that ignore the result read 0.0.0 when there is no
    // version element.
    major = minor = build = 0;
    const MarkupDocument& doc = m_info.m_document;
    const uint32_t version = first_child_named(doc, m_setup, "version");
    if (version == NO_NODE)
        return -1;
    major = number_attribute(doc, version, u"Major");
    minor = number_attribute(doc, version, u"Minor");
    build = number_attribute(doc, version, u"Build");
    return 0;
}

void SetupEntry::version_text(String& out) const
{
    uint32_t major = 0, minor = 0, build = 0;
    (void)version(major, minor, build);
    const std::string text
        = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    // The numbers are not padded: 2, 0 and 15 give "2.0.15".
    out = path_from_utf8(text);
}

void SetupEntry::info_url(String& out) const
{
    // Without an infourl element the text is empty, which check_reader_update then does not open.
    out = text_of(m_info.m_document, first_child_named(m_info.m_document, m_setup, "infourl"));
}

std::vector<uint32_t> SetupEntry::file_elements() const
{
    return children_named(m_info.m_document, m_setup, "filename");
}

// The list is fit for use only after a true result: a path is added even when its file is missing
// or its digest differs. An entry that names no files gives false.
bool SetupEntry::local_files(StringArray& out) const
{
    out.reset(4);
    const std::vector<uint32_t> files = file_elements();
    if (files.empty())
        return false;
    bool all = true;
    for (uint32_t file : files) {
        String name, digest;
        if (!setup_file_name(text_of(m_info.m_document, file), name)
            || !attribute_of(m_info.m_document, file, u"Sha256", digest)) {
            // The loop goes on after a failure, but one bad file makes the whole result false.
            all = false;
            continue;
        }
        // Each file may come from the data or the program folder, and is checked wherever it lies.
        const String path = m_info.m_folders.setup_path(name);
        // A copy that is not the described file is not handed to an installer.
        if (!path_exists(path)
            || platform::sha256_file_hex(utf8(path)) != lower_ascii(utf8(digest)))
            all = false;
        (void)out.append(path);
    }
    return all;
}

// Succeeds only when every file was fetched and stored. After a failure the files stored so far
// stay in the folder, where local_files can find them.
bool SetupEntry::download_files(ProgressTask* progress, StringArray& out)
{
    // The order of the elements is kept in out, and it is the order the files are installed in.
    const std::vector<uint32_t> files = file_elements();
    if (files.empty())
        return false;
    if (progress)
        progress->post_status(STR_DOWNLOADING_SETUP_FILES_FROM_THE);
    out.reset(4);
    String folder;
    if (!m_info.m_folders.setup_folder(folder))
        return false;
    for (uint32_t file : files) {
        // The address is a fresh copy for each file, so a redirect followed by the request does
        // not change the description.
        String address = text_of(m_info.m_document, file), name, digest(u""), temp, stored;
        // A file without its digest is not downloaded at all: it could not be checked.
        if (!setup_file_name(address, name)
            || !attribute_of(m_info.m_document, file, u"Sha256", digest) || digest.is_empty()
            || !m_info.m_services.request(address, temp, progress, SetupRequest::file)
            || !m_info.store_download(temp, folder, name, digest, stored))
            return false;
        (void)out.append(stored);
    }
    return true;
}

} // namespace quil
