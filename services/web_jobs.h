// The web jobs: each runs one task of the web-service client on a named
// thread of its own with a connector of its own. WebJob is their base: a
// request that leaves the reply in a temporary file of its own, the reply
// parsed as XML with the service's error convention, the error code and
// text of the last failure.
//
// A job is made by one of the client's start operations, which hands it to
// the client; the client keeps it until its thread has ended.
#pragma once

#include "core/text/string.h"
#include "core/thread/thread_object.h"
#include "services/retailer_record.h"
#include "services/web_connector.h"
#include "services/web_service_client.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quil {

class MarkupDocument;
class ProgressTask;

// Texts of the jobs, as the system writes them.
inline constexpr char16_t TEXT_CANNOT_CONNECT[]
    = u"Cannot connect to the Internet. Please check your network connection";
inline constexpr char16_t TEXT_UNKNOWN_SERVER_ERROR[]
    = u"An unkown error occured when contacting the server. Please try again later";
inline constexpr char16_t TEXT_NO_ONLINE_ACCOUNT[] = u"This retailer does not support Online "
                                                     u"Account feature. Please go directly to his "
                                                     u"web site.";
inline constexpr char16_t TEXT_ERROR[] = u"Error";
inline constexpr char16_t TEXT_CONTACTING_SERVER[] = u"contacting Server....";
inline constexpr char16_t TEXT_DOWNLOADING_FILE[] = u"Downloading file...";
inline constexpr char16_t TEXT_SUBSCRIBING[] = u"Subscribing to eNews...";
inline constexpr char16_t TEXT_DOWNLOADING_COVER[] = u"Downloading Cover image";

// Content types of the program's own downloads.
inline constexpr char EBOOK_CONTENT_TYPE[] = "application/x-quillstone-ebook";
inline constexpr char SUBSCRIPTION_CONTENT_TYPE[] = "application/x-quillstone-subscription";

class WebJob {
public:
    WebJob(WebServiceClient& client, uint64_t body_limit);
    virtual ~WebJob();
    WebJob(const WebJob&) = delete;
    WebJob& operator=(const WebJob&) = delete;

    virtual bool do_job(ProgressTask* progress_owner);

    // GET address into a new temporary file (extension "xml" for a
    // text/xml reply, else "tmp"); address becomes the resolved one.
    bool request(String& address, String& file, String& content_type, ProgressTask* progress);
    std::unique_ptr<MarkupDocument> request_xml(String& address, ProgressTask* progress);
    std::unique_ptr<MarkupDocument> parse_reply(const String& file, bool check_errors);
    bool fetch(String& address, String& file);

    int32_t error_code() const { return m_error_code; }
    const String& error_text() const { return m_error_text; }
    WebConnector& connector() { return m_connector; }
    ThreadObject& thread() { return m_thread; }
    bool finished() const { return m_finished; }
    // The thread's procedure: do_job, then the job counts as finished.
    static uint32_t thread_procedure(void* job);

protected:
    WebServiceClient& m_client;
    WebServiceSettings m_settings;
    ThreadObject m_thread;
    WebConnector m_connector;
    CredentialsRecord m_job_credentials;
    ProgressTask* m_progress_owner = nullptr;
    int32_t m_error_code = 0;
    String m_error_text;
    std::atomic<bool> m_finished {false};
};

class LogonJob : public WebJob {
public:
    LogonJob(WebServiceClient& client, const RetailerRecord* account);
    bool do_job(ProgressTask* progress_owner) override;

private:
    void show_error();
    bool ask_credentials();

    std::optional<RetailerRecord> m_account;
    String m_book_list_file;
    String m_token;
};

class CheckUpdateJob : public WebJob {
public:
    CheckUpdateJob(WebServiceClient& client, bool silent);
    bool do_job(ProgressTask* progress_owner) override;

private:
    bool m_silent;
};

class BookInformationJob : public WebJob {
public:
    BookInformationJob(WebServiceClient& client, const String& query, bool silent);
    bool do_job(ProgressTask* progress_owner) override;

private:
    bool download_covers(MarkupDocument& reply, const String& address, ProgressTask* covers);

    String m_query;
    bool m_silent;
};

class DownloadFileJob : public WebJob {
public:
    DownloadFileJob(WebServiceClient& client, const String& address, DownloadKind kind);
    bool do_job(ProgressTask* progress_owner) override;

private:
    String m_address;
    DownloadKind m_kind;
};

// A reply of the store service read as XML (UTF-16 texts). With
// check_errors, a reply that holds an element "Error" is an error reply:
// the texts of "Description" and the number of "Code" elements after it
// go to text and code, and the result is none. A file that does not load
// gives none with SERVICE_PARSE_FAILED and string 5435.
std::unique_ptr<MarkupDocument> parse_service_reply(
    const String& file, bool check_errors, int32_t& code, String& text);
// The text of the reply's first "Token" element (empty when none).
String reply_token(MarkupDocument& reply);
// The addresses of the reply's "Cover" elements resolved against base, in
// document order.
std::vector<String> reply_covers(MarkupDocument& reply, const String& base);

// The file name a download address gives: percent-decoded, cut at its
// first '?', its last path component; separators, ".." and control
// characters removed ("download" when nothing is left).
String download_file_name(const String& address);
// Copies the temporary file into folder under the address's file name;
// an existing file is replaced only when replace, else the name gets a
// number ("book (2).prc"). The destination, or false.
bool save_download(const String& temp_file, const String& folder, const String& address,
    bool replace, String& destination);

} // namespace quil
