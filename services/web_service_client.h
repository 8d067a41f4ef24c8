// WebServiceClient: the reader's side of the online store's services. It
// signs the user in to a store's account and fetches the account's book
// list, looks up book information with covers, checks for updates of the
// list of stores and of the reader, and downloads the files the user picks
// in the web views. Each task is a web job on a named thread of its own;
// jobs hand their finished files over through add_to_library, and the
// main window's WM_APP+27 has deliver run them on the user-interface
// thread, one delivery a message, in the order they finished.
//
// A job never shows a window from its own thread: its message boxes and
// the logon dialog run on the user-interface thread through run_on_ui,
// and the job waits for them. When the client goes (with the main window)
// it shuts every job's connector down, releases the jobs that wait for
// the user-interface thread and waits for their threads.
//
// Owned by the main frame's web-client service; made and destroyed on the
// user-interface thread.
#pragma once

#include "core/text/string.h"
#include "services/proxy_settings.h"
#include "services/retailer_record.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quil {

class ProgressTask;
class WebJob;

// What a download or a delivery is: the kind decides where the file goes
// and which handler of deliver takes it.
enum class DownloadKind : int32_t {
    none = 0,
    open_book = 1, // the main window opens the file as a book
    book = 2, // a bought book or a sample: into the library, then opened
    subscription = 3, // an eNews subscription file
    book_information = 4, // the reply of a book-information look-up
    account_list = 5, // the online account's book list
    newsstand_results = 6, // a page for the first web view
    store_results = 7, // a page for the second web view (the store's)
    cover = 8, // a cover image: the store view, when loaded, shows it
    library_refresh = 9, // the library view refreshes its list
    feed = 10, // a news feed for the third web view (the feeds view's list)
};

// Error codes of the store service's replies and of the jobs.
inline constexpr int32_t SERVICE_PARSE_FAILED = 1;
inline constexpr int32_t SERVICE_NO_ONLINE_ACCOUNT = 3;
inline constexpr int32_t SERVICE_MESSAGE = 4;
inline constexpr int32_t SERVICE_WRONG_LOGIN = 5;
inline constexpr int32_t SERVICE_NO_CONNECTION = 99;

// The settings the jobs read (the shell's settings file), any thread.
struct WebServiceSettings {
    // The store service: "https://host[:port]".
    String service_base;
    // A file of certificate authorities trusted beside the system's.
    std::string extra_ca_file;
    // The most bytes of a service reply and of a download.
    uint64_t reply_limit = 16u << 20;
    uint64_t download_limit = uint64_t(4) << 30;
    bool auto_sign_in = true;
    bool has_proxy = false;
    ProxySettings proxy;
};

// What the client needs of the main window. Marked operations run on the
// user-interface thread (inside run_on_ui or deliver); the others on any.
class WebServiceHost {
public:
    virtual ~WebServiceHost() = default;
    // The progress root of the jobs (the preview pane's).
    virtual ProgressTask* progress_root() = 0;
    virtual StoreAccounts* store_list() = 0;
    virtual WebServiceSettings web_settings() = 0;
    // Posts WM_APP+27 to the main window.
    virtual void post_delivery() = 0;
    // Posts call to the user-interface thread; false when it cannot run
    // there (the window is gone).
    virtual bool post_ui_call(std::function<void()> call) = 0;
    // User-interface thread: a message box over the main window.
    virtual int32_t message_box(const String& text, const String& caption, uint32_t style) = 0;
    // User-interface thread.
    virtual void broadcast_refresh() = 0;
    // Later, on the user-interface thread: the eBookstore view shows the
    // page (the forgotten-password page a cancelled logon leaves).
    virtual void show_store_page(const String& address) = 0;
    // User-interface thread: the logon dialog as the page of a wizard,
    // filled with the account (or none) and the message; true when the
    // user confirmed, with the account chosen; message_left is what the
    // dialog leaves to show after a cancel.
    virtual bool ask_logon(const RetailerRecord* account, const String& message,
        RetailerRecord& chosen, String& message_left)
        = 0;
    // The job's thread: the check for a newer reader (the device manager's).
    virtual void check_reader_update(bool silent, ProgressTask* progress) = 0;
    // "LastUpdateDate" of section "General" becomes today.
    virtual void remember_update_date() = 0;

    // ---- the handlers of deliver (user-interface thread) ----
    virtual void open_book(const String& file) = 0;
    // True when the file went into the library (the frame then opens it).
    virtual bool add_and_open(const String& file) = 0;
    virtual void add_subscription(const String& file) = 0;
    virtual void take_book_information(const String& file) = 0;
    virtual void load_book_list(const String& file, const String& address) = 0;
    virtual void load_web_view(int32_t which, const String& file, const String& address) = 0;
    virtual void refresh_store_view() = 0;
    virtual void refresh_library_view() = 0;
};

class WebServiceClient {
public:
    explicit WebServiceClient(WebServiceHost& owner);
    ~WebServiceClient();
    WebServiceClient(const WebServiceClient&) = delete;
    WebServiceClient& operator=(const WebServiceClient&) = delete;

    bool start_logon(const RetailerRecord* account);
    bool start_check_update(bool silent);
    bool start_book_information(const String& query, bool silent);
    // ThreadObject's sense: false when the job runs.
    bool start_download(const String& address, DownloadKind kind);

    // Any thread: queues the delivery and posts WM_APP+27.
    void add_to_library(DownloadKind kind, const String& file, const String& address);
    // User-interface thread, at WM_APP+27: the oldest delivery's handler.
    void deliver();
    bool book_list_url(String& out);
    // Whether the client holds a sign-in token (the user is signed in).
    bool has_token();
    void current_user_name(String& out);
    void sign_out();

    // ---- for the jobs ----
    WebServiceHost& owner() { return m_owner; }
    void set_token(const String& token);
    // Runs call on the user-interface thread and waits for it; false when
    // it did not run (the client is closing, or the window is gone).
    bool run_on_ui(const std::function<void()>& call);
    // How many jobs have not ended yet.
    size_t running_jobs();

private:
    struct Delivery {
        DownloadKind kind = DownloadKind::none;
        String file;
        String address;
    };
    struct UiCall;
    bool start_job(std::unique_ptr<WebJob> job, const char* thread_name);
    void reap_jobs(bool all);

    WebServiceHost& m_owner;
    std::mutex m_lock;
    String m_token;
    std::deque<Delivery> m_pending;
    std::vector<std::unique_ptr<WebJob>> m_jobs;
    std::vector<std::shared_ptr<UiCall>> m_ui_calls;
    bool m_closing = false;
};

} // namespace quil
