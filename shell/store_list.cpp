// The list of online stores: stores.xml, the settings entries, the current
// store and the download of a fresh list.
#include "shell/store_list.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "platform/sys/secrets/secrets.h"
#include "services/web_jobs.h"
#include "shell/frame_web_client.h"
#include "shell/main_frame.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"

#include <algorithm>

namespace quil {

namespace {

// Used here for folder paths, password references and the "1" of a default flag, so the callers
// can compare and extend them as std::string.
std::string utf8(const String& text)
{
    return path_to_utf8(text);
}

// Builds two throwaway records so that ids are compared by RetailerRecord::same_store, the rule
// make_current uses too. With a different comparison here, a store could match in the list and
// still miss its settings entry.
bool same_id(const String& a, const String& b)
{
    RetailerRecord x, y;
    x.commerce_id = a;
    y.commerce_id = b;
    return x.same_store(y);
}

// A setting that exists but holds empty text counts as missing, so clearing it brings back the
// fallback instead of an empty address.
String setting_or(const char16_t* key, const char16_t* fallback)
{
    String value;
    if (ReaderSettings::get_string(SECTION_GENERAL, key, value) && !value.is_empty())
        return value;
    return String(fallback);
}

// The text of the element's first child element of that name.
bool child_text(const MarkupDocument& doc, uint32_t element, const char* name, String& out)
{
    // The first element of that name decides. When none matches, out is not touched, so
    // read_settings_entry leaves the record's field as it was.
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, false, element, NODE_ELEMENT); n != NO_NODE;
         n = it.next(false, NODE_ELEMENT))
        if (doc.value_is(doc.node_unchecked(n), name))
            return doc.element_text(doc.node_unchecked(n), out, true);
    return false;
}

bool auto_sign_in()
{
    // Preset for settings that hold no value: passwords are kept unless the setting turns that
    // off.
    bool on = true;
    (void)ReaderSettings::get_bool(SECTION_LOGON, KEY_AUTO_SIGN_IN, on);
    return on;
}

// Removes the kept password of a settings entry, from the Secret Service too.
void drop_kept_password(MarkupDocument& settings, int32_t entry)
{
    uint32_t kept = settings.child_element(uint32_t(entry), String(VALUE_PASSWORD));
    if (kept == NO_NODE)
        return;
    // The reference has to be read before the node is removed, because it is what forget_secret
    // needs to find the stored password. Text that is not a reference has nothing to forget there.
    String reference;
    if (settings.element_text(settings.node_unchecked(kept), reference, true)) {
        std::string text = utf8(reference);
        if (platform::is_secret_reference(text))
            (void)platform::forget_secret(text);
    }
    ReaderSettings::remove_node(int32_t(kept));
}

// The settings entry of the store of that id in section Retailers, or -1.
int32_t find_entry(MarkupDocument& settings, int32_t section, const String& commerce_id)
{
    // The first "retailer" element whose id matches wins. Elements of another name, or without a
    // readable id, are passed over.
    MarkupChildIterator it;
    for (uint32_t n = settings.first_child(it, false, uint32_t(section), NODE_ELEMENT);
         n != NO_NODE; n = it.next(false, NODE_ELEMENT)) {
        String id;
        if (settings.value_is(settings.node_unchecked(n), "retailer")
            && settings.get_attribute(n, String(ITEM_ID), id, true) && same_id(id, commerce_id))
            return int32_t(n);
    }
    return -1;
}

// A downloaded list is taken only when it names a store.
bool names_a_store(const String& path)
{
    // The result of load_file is not looked at, because a file that yields no "retailer" element
    // is refused whatever the reason.
    MarkupDocument doc;
    doc.set_target_code_page(CODEPAGE_UTF16);
    (void)doc.load_file(path, PARSE_XML);
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, true, 0, NODE_ELEMENT); n != NO_NODE;
         n = it.next(true, NODE_ELEMENT))
        if (doc.value_is(doc.node_unchecked(n), "retailer"))
            return true;
    return false;
}

} // namespace

String store_service_base()
{
    return setting_or(KEY_STORE_HOST, STORE_HOST_DEFAULT);
}

String builtin_store_home()
{
    // A start page set by the user wins. Otherwise it is built from store_service_base, so
    // changing the host setting moves the built-in store's start page along with the service.
    String home;
    if (ReaderSettings::get_string(SECTION_GENERAL, KEY_STORE_HOME, home) && !home.is_empty())
        return home;
    return service_address(store_service_base(), STORE_HOME_PATH, u"");
}

String downloaded_stores_path()
{
    // The slash is added when the folder lacks one: both "/data/quil" and "/data/quil/" give
    // "/data/quil/stores.xml". An empty folder gives the bare file name.
    String folder;
    app_data_folder(folder);
    std::string path = utf8(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path_from_utf8(path + "stores.xml");
}

StoreList::StoreList(MainFrame* frame)
    : m_frame(frame)
{
    (void)load();
}

StoreList::~StoreList()
{
    // The jobs must end before the save and before the members go, since a job may still call into
    // this list. The cast gives null for a web client of another kind, which is then left alone.
    if (m_frame)
        if (auto* web = dynamic_cast<FrameWebServices*>(m_frame->web_client()))
            web->end_jobs();
    save();
}

bool StoreList::load()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    String path = downloaded_stores_path();
    uint32_t size = 0;
    // get_file_size serves as the test for existence; the size itself is not used. Without a
    // downloaded copy the path is switched to the program folder, and the same test is made again
    // on that path below.
    if (!get_file_size(path, size)) {
        String folder;
        program_folder(folder);
        std::string p = utf8(folder);
        if (!p.empty() && p.back() != '/')
            p += '/';
        path = path_from_utf8(p + "stores.xml");
    }
    bool read = false;
    if (get_file_size(path, size)) {
        read = true;
        MarkupDocument doc;
        doc.set_target_code_page(CODEPAGE_UTF16);
        (void)doc.load_file(path, PARSE_XML);
        doc.remove_xml_declaration();
        // The old records go once a file has been found. When a later load finds neither file, the
        // earlier records stay and the result is false.
        m_records.clear();
        m_current = -1;
        uint32_t list = NO_NODE;
        MarkupChildIterator it;
        for (uint32_t n = doc.first_child(it, true, 0, NODE_ELEMENT); n != NO_NODE;
             n = it.next(true, NODE_ELEMENT))
            if (doc.value_is(doc.node_unchecked(n), "retailers")) {
                list = n;
                break;
            }
        MarkupChildIterator stores;
        // Without a "retailers" element the loop does not run, m_records stays empty and the
        // built-in store is added further down.
        for (uint32_t n
             = list == NO_NODE ? NO_NODE : doc.first_child(stores, false, list, NODE_ELEMENT);
             n != NO_NODE; n = stores.next(false, NODE_ELEMENT)) {
            if (!doc.value_is(doc.node_unchecked(n), "retailer"))
                continue;
            RetailerRecord r;
            (void)child_text(doc, n, "name", r.name);
            (void)child_text(doc, n, "commerceid", r.commerce_id);
            (void)child_text(doc, n, "homeurl", r.home_url);
            String is_default;
            if (child_text(doc, n, "isdefault", is_default))
                r.selected = utf8(is_default) == "1";
            // For the built-in store the address in the file is replaced, so the settings for host
            // and start page apply to it even when stores.xml lists it.
            if (same_id(r.commerce_id, String(BUILTIN_COMMERCE_ID)))
                r.home_url = builtin_store_home();
            // Read after the file's fields, so the settings have the last word: a store with
            // isdefault 1 in stores.xml and 0 in its settings entry ends up not selected.
            read_settings_entry(r);
            m_records.push_back(r);
        }
        // The last selected record becomes the current one: with records 0 and 2 marked, m_current
        // ends as 2. With none marked the first store is taken.
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_records[i].selected)
                m_current = int32_t(i);
        if (m_current < 0 && !m_records.empty())
            m_current = 0;
        // The current store is the one saved as the default.
        if (m_current >= 0)
            m_records[size_t(m_current)].selected = true;
    }
    // Guarantees that a load leaves at least one record and a valid m_current, also on a first run
    // without stores.xml or with a file that lists no store.
    if (m_records.empty()) {
        RetailerRecord builtin;
        builtin.name = String(BUILTIN_STORE_NAME);
        builtin.commerce_id = String(BUILTIN_COMMERCE_ID);
        builtin.home_url = builtin_store_home();
        read_settings_entry(builtin);
        builtin.selected = true;
        m_records.push_back(builtin);
        m_current = 0;
        return true;
    }
    return read;
}

void StoreList::read_settings_entry(RetailerRecord& r)
{
    // Held to the end of the method, because the section and entry are node numbers in the
    // settings document and must not shift while they are used.
    auto hold = ReaderSettings::lock();
    ReaderSettings* settings = ReaderSettings::current();
    r.settings_node = -1;
    if (!settings)
        return;
    // A read does not create the section (false), whereas save passes true. With no section or no
    // entry, settings_node stays -1 and the record keeps what the caller put in it.
    int32_t section = ReaderSettings::find_section(SECTION_RETAILERS, false);
    if (section < 0)
        return;
    int32_t entry = find_entry(*settings, section, r.commerce_id);
    if (entry < 0)
        return;
    uint32_t n = uint32_t(entry);
    r.settings_node = entry;
    (void)child_text(*settings, n, "supporturl", r.support_url);
    (void)child_text(*settings, n, "forgotpasswordurl", r.forgot_password_url);
    (void)child_text(*settings, n, "username", r.username);
    String kept;
    // The element holds the protected form, which unprotect_secret turns into the password in
    // place. The sensitive mark is set after the assignment, so that it applies to the record's
    // own copy.
    if (child_text(*settings, n, "password", kept)) {
        unprotect_secret(kept);
        r.password = kept;
        r.password.set_sensitive(true);
    }
    String is_default;
    if (child_text(*settings, n, "isdefault", is_default))
        r.selected = utf8(is_default) == "1";
}

void StoreList::save()
{
    // The list's lock is taken before the settings lock, the same order as load followed by
    // read_settings_entry. Taking them the other way round elsewhere could deadlock with the
    // update check's worker.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto settings_hold = ReaderSettings::lock();
    ReaderSettings* settings = ReaderSettings::current();
    if (!settings)
        return;
    int32_t section = ReaderSettings::find_section(SECTION_RETAILERS, true);
    if (section < 0)
        return;
    const bool keep_password = auto_sign_in();
    for (RetailerRecord& r : m_records) {
        // The entry is searched by id again instead of using the number kept from the load, since
        // adding and removing nodes may have changed the document since then. A store without an
        // entry gets one.
        r.settings_node = find_entry(*settings, section, r.commerce_id);
        if (r.settings_node < 0)
            r.settings_node
                = ReaderSettings::add_element_with_id(section, ITEM_RETAILER, r.commerce_id);
        if (r.settings_node < 0)
            continue;
        ReaderSettings::set_child_text(r.settings_node, VALUE_NAME, r.name);
        ReaderSettings::set_child_text(r.settings_node, VALUE_HOME_URL, r.home_url);
        ReaderSettings::set_child_text(r.settings_node, VALUE_SUPPORT_URL, r.support_url);
        ReaderSettings::set_child_text(
            r.settings_node, VALUE_FORGOT_PASSWORD_URL, r.forgot_password_url);
        ReaderSettings::set_child_text(r.settings_node, VALUE_USERNAME, r.username);
        // A fresh reference each save: the old one is removed first.
        drop_kept_password(*settings, r.settings_node);
        // The kept password is already gone at this point, so with sign-in off, or after
        // forget_current_password, the entry simply stays without one.
        if (keep_password && !r.password.is_empty()) {
            String kept = r.password;
            protect_secret(kept);
            // An empty result from protect_secret means there is nothing to keep, so no password
            // element is written.
            if (!kept.is_empty())
                ReaderSettings::set_child_text(r.settings_node, VALUE_PASSWORD, kept);
        }
        ReaderSettings::set_child_int(r.settings_node, VALUE_IS_DEFAULT, r.selected ? 1 : 0);
    }
    (void)settings->save();
}

size_t StoreList::count()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_records.size();
}

bool StoreList::record(size_t index, RetailerRecord& out)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (index >= m_records.size())
        return false;
    out = m_records[index];
    return true;
}

void StoreList::set_current(size_t index)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (index >= m_records.size())
        return;
    // m_current and the selected flags change together: the flag is what save writes as the
    // default, while the index is what the account methods use.
    if (m_current >= 0)
        m_records[size_t(m_current)].selected = false;
    m_current = int32_t(index);
    m_records[index].selected = true;
}

std::vector<std::u16string> StoreList::names()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The order is that of m_records, so a position in this result can be handed to select.
    std::vector<std::u16string> out;
    for (const RetailerRecord& r : m_records)
        out.push_back(utf16_of(r.name));
    return out;
}

uint32_t StoreList::selected()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Takes the last marked record, as load does, and gives 0 when none is marked.
    uint32_t last = 0;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].selected)
            last = uint32_t(i);
    return last;
}

void StoreList::select(uint32_t index)
{
    set_current(index);
}

std::vector<RetailerRecord> StoreList::records()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_records;
}

void StoreList::set_current_page(StorePage page, const String& address)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_current < 0)
        return;
    // Changes the record in memory; the address reaches the settings file at the next save.
    RetailerRecord& r = m_records[size_t(m_current)];
    (page == StorePage::support ? r.support_url : r.forgot_password_url) = address;
}

bool StoreList::current_account(RetailerRecord& out)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_current < 0)
        return false;
    out = m_records[size_t(m_current)];
    return true;
}

void StoreList::make_current(const RetailerRecord& account)
{
    // The lock is recursive, which lets set_current take it again below. Only the account's user
    // name and password are copied, so the store's own addresses stay. An account whose store is
    // not in the list changes nothing.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].same_store(account)) {
            m_records[i].username = account.username;
            m_records[i].password = account.password;
            m_records[i].password.set_sensitive(true);
            set_current(i);
            return;
        }
}

void StoreList::forget_current_password()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_current >= 0)
        m_records[size_t(m_current)].password = String();
}

bool StoreList::download_list(WebJob& job, ProgressTask* progress)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    String address = service_address(store_service_base(), STORE_LIST_PATH, u"");
    String file, type;
    if (!job.request(address, file, type, progress))
        return false;
    // The check runs before the copy, so a reply that names no store, such as an error page, does
    // not replace the earlier downloaded list. The fetched file is deleted in both cases, and the
    // list is loaded again only after a successful copy.
    bool copied = names_a_store(file) && copy_path(file, downloaded_stores_path());
    (void)delete_path(file);
    return copied && load();
}

} // namespace quil
