// The main frame's web-service client: the services' WebServiceClient with
// the main window as its host. Jobs reach the user-interface thread through
// a hidden child window of the main window (a posted message the job waits
// for); finished downloads come back through WM_APP+27, which the frame's
// window procedure hands to add_to_library.
//
// Made by the frame's service factory on the user-interface thread; lives
// as long as the main window.
#pragma once

#include "core/thread/progress_task.h"
#include "devices/setup_info.h"
#include "platform/loop/window.h"
#include "services/web_service_client.h"
#include "shell/frame_services.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quil {

class MainFrame;

class FrameWebServices : public FrameWebClient, public WebServiceHost {
public:
    explicit FrameWebServices(MainFrame& frame);
    ~FrameWebServices() override;

    WebServiceClient& client() { return *m_client; }
    // Every job stops; the jobs' threads are waited for (the store list
    // calls this before it goes, as the jobs use it).
    void end_jobs();

    // ---- FrameWebClient ----
    void check_update(bool automatic) override;
    void start_download(const String& address, DownloadKind kind) override;
    bool signed_in() override { return m_client->has_token(); }
    void sign_in() override { (void)m_client->start_logon(nullptr); }
    String user_name() override;
    void sign_out() override { m_client->sign_out(); }
    void request_book_information(const String& query, bool quiet) override
    {
        (void)m_client->start_book_information(query, quiet);
    }
    // WM_APP+27: the oldest finished job's file is delivered.
    void add_to_library() override;

    // ---- WebServiceHost ----
    ProgressTask* progress_root() override { return &m_progress; }
    StoreAccounts* store_list() override;
    WebServiceSettings web_settings() override;
    void post_delivery() override;
    bool post_ui_call(std::function<void()> call) override;
    int32_t message_box(const String& text, const String& caption, uint32_t style) override;
    void broadcast_refresh() override;
    void show_store_page(const String& address) override;
    bool ask_logon(const RetailerRecord* account, const String& message, RetailerRecord& chosen,
        String& message_left) override;
    void check_reader_update(bool silent, ProgressTask* progress) override;
    void remember_update_date() override;
    void open_book(const String& file) override;
    bool add_and_open(const String& file) override;
    void add_subscription(const String& file) override;
    void take_book_information(const String& file) override;
    void load_book_list(const String& file, const String& address) override;
    void load_web_view(int32_t which, const String& file, const String& address) override;
    void refresh_store_view() override;
    void refresh_library_view() override;

private:
    static intptr_t proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void run_posted_calls();

    MainFrame& m_frame;
    ProgressRoot m_progress;
    platform::WindowHandle m_calls_window = nullptr;
    std::mutex m_calls_lock;
    std::deque<std::function<void()>> m_calls;
    std::unique_ptr<WebServiceClient> m_client;
    // The download descriptions that the update check reads, over this
    // client's jobs; the device manager will own them once it is in the
    // program.
    std::unique_ptr<WebSetupServices> m_setup_services;
    std::unique_ptr<SetupInfo> m_setup;
};

} // namespace quil
