// The web jobs: requests and replies, signing in, the update check, book
// information with covers, and downloads sorted into their folders.
#include "services/web_jobs.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/temp_files.h"
#include "core/files/win32_file.h"
#include "core/program/program_folders.h"
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "markup/markup_document.h"
#include "platform/ui/kit/kit_types.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "services/web_text.h"
#include "services/web_url.h"

#include <string>
#include <vector>

namespace quil {

namespace {

String table_text(uint32_t id)
{
    // An id the table does not hold gives an empty String, so a null pointer never reaches the
    // constructor.
    const char16_t* text = string_table_text(id);
    return String(text ? text : u"");
}

std::u16string u16(const String& text)
{
    return utf16_from_utf8(web_utf8(text));
}

bool type_is(const String& type, const char* wanted)
{
    // The whole type has to match, ASCII case aside: "text/xml; charset=utf-8" is not "text/xml"
    // here, while type_begins accepts it.
    return ascii_lower(web_utf8(type)) == wanted;
}

bool type_begins(const String& type, const char* wanted)
{
    return starts_with_nocase(web_utf8(type), wanted);
}

// The lower-case extension of an address's file name (query cut).
std::string address_extension(const String& address)
{
    std::string text = web_utf8(address);
    text = text.substr(0, text.find_first_of("?#"));
    size_t slash = text.find_last_of("/\\");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : ascii_lower(name.substr(dot + 1));
}

// The first element of that name (ASCII case folded) below parent.
uint32_t element_named(MarkupDocument& doc, const char* name, uint32_t parent)
{
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, true, parent, NODE_ELEMENT); n != NO_NODE;
         n = it.next(true, NODE_ELEMENT))
        if (doc.value_is(doc.node_unchecked(n), name))
            return n;
    return NO_NODE;
}

} // namespace

// ---- WebJob ----

WebJob::WebJob(WebServiceClient& client, uint64_t body_limit)
    : m_client(client)
    , m_settings(client.owner().web_settings())
    , m_thread(thread_procedure, this)
    , m_progress_owner(client.owner().progress_root())
{
    // The job works on its own copy of the settings, taken when it was made, so a later change in
    // the program reaches only jobs made after it. Without a configured proxy the connector keeps
    // its default.
    if (m_settings.has_proxy)
        (void)m_connector.set_proxy(m_settings.proxy);
    m_connector.set_extra_ca_file(m_settings.extra_ca_file);
    // A body longer than this ends the GET with WEB_FAILED, and 0 means no limit. Each derived job
    // picks the limit that suits what it fetches.
    m_connector.set_body_limit(body_limit);
}

WebJob::~WebJob() = default;

bool WebJob::do_job(ProgressTask*)
{
    return false;
}

uint32_t WebJob::thread_procedure(void* parameter)
{
    auto* job = static_cast<WebJob*>(parameter);
    bool done = job->do_job(job->m_progress_owner);
    // Set only after do_job has returned, since it tells other threads that the work is over. The
    // result is already in a local by then, and the job is not touched again.
    job->m_finished = true;
    return done ? 1 : 0;
}

bool WebJob::request(String& address, String& file, String& content_type, ProgressTask* progress)
{
    // Each request starts with a clean error state, so whatever is left afterwards belongs to this
    // request or to the parsing of its reply.
    m_error_code = 0;
    m_error_text = String();
    if (progress) {
        (void)progress->set_done(0);
        m_connector.set_progress(progress);
    }
    UrlPair url {String(), address};
    Win32File output;
    String resolved, type;
    String agent(WEB_USER_AGENT);
    // META_NEED_TYPE turns a 200 answer without a content type into WEB_NO_HEADER. Callers choose
    // parser and folder by the type, so such a reply is of no use to them.
    int32_t result = m_connector.get(url, output, &resolved, &type, META_NEED_TYPE, nullptr,
        nullptr, &m_job_credentials, &agent, nullptr);
    content_type = type;
    if (progress) {
        (void)progress->finish();
        // The connector holds a bare pointer to the task, so it is taken back before the result is
        // looked at, on success and failure alike.
        m_connector.set_progress(nullptr);
    }
    if (result != WEB_OK) {
        // Only WEB_FAILED gets a code and a text here. Any other failure, such as WEB_NOT_FOUND,
        // leaves the code 0 and the text empty, and the caller supplies its own message.
        if (result == WEB_FAILED) {
            m_error_code = SERVICE_NO_CONNECTION;
            m_error_text = String(TEXT_CANNOT_CONNECT);
        }
        return false;
    }
    String temp;
    if (!temp_file_string(temp, type_is(type, "text/xml") ? u"xml" : u"tmp")
        || !output.copy_to(temp, FILE_CREATE_ALWAYS, nullptr))
        return false;
    // The file and address arguments change only once the copy exists. A caller can therefore take
    // an empty file name as "nothing to delete", as download_covers does. The address becomes the
    // one reached after redirects, so a caller that still needs the original must keep a copy.
    file = temp;
    address = resolved;
    return true;
}

bool WebJob::fetch(String& address, String& file)
{
    String type;
    return request(address, file, type, nullptr);
}

std::unique_ptr<MarkupDocument> WebJob::request_xml(String& address, ProgressTask* progress)
{
    String file, type;
    if (!request(address, file, type, progress))
        return nullptr;
    // A reply of another type, such as an HTML page, gives null with the error code still 0, which
    // LogonJob treats as an unknown server error.
    if (!type_begins(type, "text/xml"))
        return nullptr;
    std::unique_ptr<MarkupDocument> reply = parse_reply(file, true);
    (void)delete_path(file);
    return reply;
}

std::unique_ptr<MarkupDocument> WebJob::parse_reply(const String& file, bool check_errors)
{
    // Code and text go straight into the job's error members, so a reply that arrived well but
    // reports an error looks to the caller like a failed request.
    return parse_service_reply(file, check_errors, m_error_code, m_error_text);
}

std::unique_ptr<MarkupDocument> parse_service_reply(
    const String& file, bool check_errors, int32_t& code, String& text)
{
    auto doc = std::make_unique<MarkupDocument>();
    doc->set_target_code_page(CODEPAGE_UTF16);
    (void)doc->load_file(file, PARSE_XML);
    if (!doc->status().ok()) {
        text = table_text(STR_SERVER_RETURNED_AN_ERROR_PLEASE);
        code = SERVICE_PARSE_FAILED;
        return nullptr;
    }
    // An empty document counts as a reply without an error and is returned as it is.
    if (!check_errors || doc->is_empty())
        return doc;
    // Only what follows the Error element describes the error.
    bool error = false;
    MarkupChildIterator it;
    for (uint32_t n = doc->first_child(it, true, 0, NODE_ELEMENT); n != NO_NODE;
         n = it.next(true, NODE_ELEMENT)) {
        const MarkupNode& node = doc->node_unchecked(n);
        // Elements before the first Error are passed over. For Code 5, Error, Description "x",
        // Code 7 the result is text "x" and code 7; the first Code is ignored. When several
        // follow, the last readable one wins, and with none the caller's values stay as they were.
        if (!error) {
            error = doc->value_is(node, "error");
            continue;
        }
        if (doc->value_is(node, "description")) {
            String description;
            if (doc->element_text(node, description, true))
                text = description;
        } else if (doc->value_is(node, "code")) {
            uint32_t number = 0;
            if (doc->element_int(node, number))
                code = int32_t(number);
        }
    }
    // The error reply's document is dropped here, so callers learn the details only through code
    // and text.
    if (error)
        return nullptr;
    return doc;
}

String reply_token(MarkupDocument& reply)
{
    String token;
    uint32_t n = element_named(reply, "token", 0);
    if (n != NO_NODE)
        (void)reply.element_text(reply.node_unchecked(n), token, true);
    // Marked even when no token was found, so the caller gets the same kind of String either way
    // and tests it with is_empty.
    token.set_sensitive(true);
    return token;
}

std::vector<String> reply_covers(MarkupDocument& reply, const String& base)
{
    std::vector<String> found;
    MarkupChildIterator it;
    for (uint32_t n = reply.first_child(it, true, 0, NODE_ELEMENT); n != NO_NODE;
         n = it.next(true, NODE_ELEMENT)) {
        const MarkupNode& node = reply.node_unchecked(n);
        String text, resolved;
        // An element without text, or whose address does not combine with base, is skipped without
        // failing the rest. Duplicates are kept.
        if (reply.value_is(node, "cover") && reply.element_text(node, text, true)
            && combine_url(UrlPair {base, text}, resolved, false))
            found.push_back(resolved);
    }
    return found;
}

// ---- LogonJob ----

LogonJob::LogonJob(WebServiceClient& client, const RetailerRecord* account)
    : WebJob(client, client.owner().web_settings().reply_limit)
{
    // The record is copied because the job's thread uses it later, when the caller's object may be
    // gone. Without an account the optional stays empty.
    if (account)
        m_account = *account;
}

void LogonJob::show_error()
{
    WebServiceHost& host = m_client.owner();
    // Copied before the switch to the UI thread, so the box shows this failure's text.
    String text = m_error_text;
    (void)m_client.run_on_ui([&] {
        (void)host.message_box(text, String(TEXT_ERROR), platform::MB_OK | platform::MB_ICONERROR);
        host.broadcast_refresh();
    });
}

bool LogonJob::ask_credentials()
{
    WebServiceHost& host = m_client.owner();
    bool confirmed = false;
    RetailerRecord chosen;
    String message = m_error_text;
    const RetailerRecord* account = m_account ? &*m_account : nullptr;
    // The lambda fills confirmed and chosen by reference, and both are read right after the call.
    // It must therefore have run to its end before run_on_ui returns true.
    if (!m_client.run_on_ui([&] {
            String left;
            confirmed = host.ask_logon(account, message, chosen, left);
            if (confirmed)
                return;
            // The dialog was left without signing in: it either names a store page to open
            // instead, or the views are only refreshed.
            if (!left.is_empty())
                host.show_store_page(left);
            else
                host.broadcast_refresh();
        }))
        return false;
    if (!confirmed)
        return false;
    if (StoreAccounts* stores = host.store_list())
        stores->make_current(chosen);
    return true;
}

bool LogonJob::do_job(ProgressTask* owner)
{
    WebServiceHost& host = m_client.owner();
    StoreAccounts* stores = host.store_list();
    if (!stores)
        return false;
    // The password and the token travel only encrypted.
    if (!is_https_address(m_settings.service_base)) {
        m_error_text = String(TEXT_UNKNOWN_SERVER_ERROR);
        show_error();
        return false;
    }
    // Both children are added before the first request, with equal weights, so signing in and
    // loading the list each fill half of the owner's progress. Without an owner they stay null and
    // every use below tests for that.
    ProgressTask* sign_in = owner ? owner->add_child(100, 1.0, 0) : nullptr;
    ProgressTask* book_list = owner ? owner->add_child(100, 1.0, 0) : nullptr;
    if (owner) {
        (void)owner->set_done(0);
        owner->post_status(STR_LOGGING_TO_YOUR_ONLINE_ACCOUNT);
    }
    RetailerRecord current;
    String address;
    bool need_dialog = true;
    // The dialog is skipped only if automatic sign-in is on, a current account exists, it belongs
    // to the store asked for (if one was) and it yields an address. The order matters:
    // current_account fills the record that the later terms use, and logon_address fills the
    // address for the first pass.
    if (m_settings.auto_sign_in && stores->current_account(current)
        && (!m_account || m_account->same_store(current))
        && current.logon_address(m_settings.service_base, address))
        need_dialog = false;
    // Each pass makes one sign-in attempt. It ends with a token, a cancelled dialog or an error
    // that asking again cannot cure; a refused login or a missing token leads back to the dialog.
    for (;;) {
        if (need_dialog) {
            if (!ask_credentials())
                return false;
            // The address is built anew after each dialog, since the account may have changed and
            // request_xml may have replaced the old address with a redirected one.
            if (!stores->current_account(current)
                || !current.logon_address(m_settings.service_base, address)) {
                m_error_text = String();
                continue;
            }
        }
        if (sign_in)
            sign_in->post_status(STR_VALIDATING_YOUR_LOGIN_INFORMATION);
        m_token = String();
        std::unique_ptr<MarkupDocument> reply = request_xml(address, sign_in);
        // Marked after the request because a successful one assigns the resolved address to this
        // variable.
        address.set_sensitive(true);
        if (!reply) {
            switch (m_error_code) {
            case SERVICE_NO_ONLINE_ACCOUNT:
                m_error_text = String(TEXT_NO_ONLINE_ACCOUNT);
                return false;
            case SERVICE_MESSAGE:
            case SERVICE_NO_CONNECTION:
                show_error();
                return false;
            case SERVICE_WRONG_LOGIN:
                // The refused password is forgotten so that it is not offered again. m_error_text
                // keeps the service's description, which ask_credentials shows as the dialog's
                // message on the next pass.
                stores->forget_current_password();
                need_dialog = true;
                continue;
            // Parse failures, replies of the wrong type and codes not listed above end here, and
            // the general text replaces whatever they had set.
            default:
                m_error_text = String(TEXT_UNKNOWN_SERVER_ERROR);
                show_error();
                return false;
            }
        }
        m_token = reply_token(*reply);
        if (!m_token.is_empty())
            break;
        // A well-formed reply without a token counts as a refused login, but there is no
        // description to show with the dialog.
        stores->forget_current_password();
        need_dialog = true;
    }
    m_client.set_token(m_token);
    if (owner)
        owner->post_status(STR_LOGON_SUCCESSFULL);
    if (book_list)
        book_list->post_status(STR_DOWNLOADING_USER_BOOK_LIST);
    String list_address;
    if (!m_client.book_list_url(list_address))
        return false;
    // The request works on a copy, so the library is told the list's original address and not the
    // one a redirect led to.
    String requested = list_address, type;
    if (!request(requested, m_book_list_file, type, book_list)) {
        // The account view gets a list only when there is one.
        if (m_error_text.is_empty())
            m_error_text = String(TEXT_UNKNOWN_SERVER_ERROR);
        show_error();
        return false;
    }
    m_client.add_to_library(DownloadKind::account_list, m_book_list_file, list_address);
    return true;
}

// ---- CheckUpdateJob ----

CheckUpdateJob::CheckUpdateJob(WebServiceClient& client, bool silent)
    : WebJob(client, client.owner().web_settings().reply_limit)
    , m_silent(silent)
{
}

bool CheckUpdateJob::do_job(ProgressTask* owner)
{
    WebServiceHost& host = m_client.owner();
    if (StoreAccounts* stores = host.store_list())
        (void)stores->download_list(*this, owner);
    host.check_reader_update(m_silent, owner);
    host.remember_update_date();
    return true;
}

// ---- BookInformationJob ----

BookInformationJob::BookInformationJob(WebServiceClient& client, const String& query, bool silent)
    : WebJob(client, client.owner().web_settings().reply_limit)
    , m_query(query)
    , m_silent(silent)
{
}

bool BookInformationJob::download_covers(
    MarkupDocument& reply, const String& address, ProgressTask* covers)
{
    // The base is the address the reply finally came from, so relative cover addresses still
    // resolve after a redirect.
    std::vector<String> found = reply_covers(reply, address);
    String folder;
    bool have_folder = covers_folder(folder);
    for (String& cover : found) {
        ProgressTask* task = covers ? covers->add_child(100, 1.0, 0) : nullptr;
        String file, type, requested = cover;
        String saved;
        // The request may rewrite requested, while the file is named after cover, the address
        // given in the reply. With replace set, looking the same book up again overwrites its
        // picture instead of adding "name (2).jpg".
        if (request(requested, file, type, task) && have_folder)
            (void)save_download(file, folder, cover, true, saved);
        if (!file.is_empty())
            (void)delete_path(file);
    }
    // True means that the reply named at least one cover, not that one was saved; a failed
    // download or a missing folder does not change it.
    return !found.empty();
}

bool BookInformationJob::do_job(ProgressTask* owner)
{
    WebServiceHost& host = m_client.owner();
    String address
        = service_address(m_settings.service_base, BOOK_DETAILS_PATH, u"?" + u16(m_query));
    // Added before the request so that the reply and its covers each count for half, whatever
    // number of covers turns up later.
    ProgressTask* details = owner ? owner->add_child(100, 50.0, 0) : nullptr;
    ProgressTask* covers = owner ? owner->add_child(100, 50.0, 0) : nullptr;
    web_debug_line("BookInformation::do_job URL : " + loggable_address(address) + "\n");
    String file, type, requested = address;
    bool found = false;
    if (request(requested, file, type, details) && type_begins(type, "text/xml")) {
        // Error elements are not looked for: a reply counts as book information if it parses and
        // names a cover.
        if (std::unique_ptr<MarkupDocument> reply = parse_reply(file, false))
            found = download_covers(*reply, requested, covers);
    }
    if (found) {
        // The temporary file itself is handed over, so it is not deleted on this path.
        m_client.add_to_library(DownloadKind::book_information, file, String());
        return true;
    }
    if (!m_silent) {
        (void)m_client.run_on_ui([&] {
            (void)host.message_box(table_text(STR_NO_BOOK_INFORMATION_FOUND_FOR),
                table_text(STR_ERROR), platform::MB_OKCANCEL);
        });
    }
    return false;
}

// ---- DownloadFileJob ----

// Feeds and the eNewsstand's lists are read whole into memory: they are held
// to the reply limit, files to the download limit.
DownloadFileJob::DownloadFileJob(WebServiceClient& client, const String& address, DownloadKind kind)
    : WebJob(client,
        kind == DownloadKind::feed || kind == DownloadKind::newsstand_results
            ? client.owner().web_settings().reply_limit
            : client.owner().web_settings().download_limit)
    , m_address(address)
    , m_kind(kind)
{
}

bool DownloadFileJob::do_job(ProgressTask* owner)
{
    String file, type;
    if (!request(m_address, file, type, owner))
        return false;
    // m_address now holds the resolved address. The extension, the saved file's name and the
    // address given to the library all follow the redirect's target.
    std::string ext = address_extension(m_address);
    auto status = [owner](const char16_t* text) {
        if (owner)
            owner->post_message(0, String(text));
    };
    // A feed is read from its temporary file whatever its address ends in:
    // it never becomes a book, a subscription or a cover.
    if (type_is(type, "text/xml") || m_kind == DownloadKind::feed) {
        status(TEXT_CONTACTING_SERVER);
    } else {
        String folder, saved;
        bool kept = false, known = true;
        // The extension or the type is enough, and the branches are tried in order: an address
        // ending in ".prc" is a book even if the server sends the subscription type.
        if (ext == "prc" || type_is(type, EBOOK_CONTENT_TYPE)) {
            status(TEXT_DOWNLOADING_FILE);
            kept = library_folder(folder) && save_download(file, folder, m_address, false, saved);
        } else if (ext == "enews" || type_is(type, SUBSCRIPTION_CONTENT_TYPE)) {
            status(TEXT_SUBSCRIBING);
            kept = news_folder(folder) && save_download(file, folder, m_address, false, saved);
        } else if (ext == "gif" || ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp") {
            status(TEXT_DOWNLOADING_COVER);
            kept = covers_folder(folder) && save_download(file, folder, m_address, true, saved);
        } else {
            known = false;
        }
        // For a known kind the temporary copy has served its purpose whether or not saving worked.
        // An unknown kind skips this and reaches the library as the temporary file.
        if (known) {
            (void)delete_path(file);
            if (!kept)
                return false;
            file = saved;
        }
    }
    m_client.add_to_library(m_kind, file, m_address);
    return true;
}

// ---- saving downloads ----

String download_file_name(const String& address)
{
    String decoded;
    // Decoding comes before the cut into components, so an encoded separator counts as a real one:
    // "x%2F..%2Fbook.prc" gives "book.prc". Text that does not decode is used as it stands.
    if (!percent_code_string(address, decoded, false))
        decoded = address;
    std::u16string text = u16(decoded);
    text = text.substr(0, text.find(u'?'));
    size_t slash = text.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? text : text.substr(slash + 1);
    std::u16string clean;
    for (char16_t c : name)
        if (c >= 0x20 && c != 0x7F && c != u'/' && c != u'\\' && c != u':')
            clean.push_back(c);
    // This has to follow the character filter, which can bring dots together: ".:." becomes ".."
    // and is then removed. The search restarts after each removal, so "a....b" shrinks to "a..b"
    // and then to "ab".
    for (size_t at; (at = clean.find(u"..")) != std::u16string::npos;)
        clean.erase(at, 2);
    // Leading dots and spaces go as well, so a name like ".profile" is saved as "profile".
    while (!clean.empty() && (clean.front() == u'.' || clean.front() == u' '))
        clean.erase(0, 1);
    if (clean.empty())
        clean = u"download";
    return String(clean.c_str());
}

bool save_download(const String& temp_file, const String& folder, const String& address,
    bool replace, String& destination)
{
    std::u16string name = u16(download_file_name(address));
    std::u16string base = u16(folder);
    // An empty folder is refused: there would be no last character to test below, and the added
    // slash would turn the target into a path at the root.
    if (base.empty())
        return false;
    if (base.back() != u'/' && base.back() != u'\\')
        base.push_back(u'/');
    String target = String((base + name).c_str());
    if (!replace) {
        size_t dot = name.find_last_of(u'.');
        // Only the last dot splits the name, so "a.tar.gz" is numbered "a.tar (2).gz". A name
        // without a dot gets its number at the end.
        std::u16string stem = dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
        std::u16string ext = stem.size() == name.size() ? std::u16string() : name.substr(dot);
        // Numbers start at 2 because the plain name counts as the first copy. If that and all of "
        // (2)" to " (9999)" exist, the download is given up.
        for (int n = 2; path_exists(target); ++n) {
            if (n > 9999)
                return false;
            std::u16string numbered
                = stem + u" (" + utf16_from_utf8(std::to_string(n)) + u")" + ext;
            target = String((base + numbered).c_str());
        }
    }
    // The library and the news folder are watched: the download appears whole or not at all.
    if (!copy_file_into_place(temp_file, target, replace))
        return false;
    // Set only after the copy is in place, so on failure the caller's value stays as it was. The
    // temporary file is left for the caller to delete.
    destination = target;
    return true;
}

} // namespace quil
