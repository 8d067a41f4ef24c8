// The frame's news service: the one NewsManager of the program, with what
// it needs of the main window (messages posted to it, its progress display,
// timer 123, the settings' proxy) and of the device manager.
//
// The update thread only posts: the message boxes of an update, the timer
// and the refreshes run on the user-interface thread when the main window
// takes the posted messages (on_news_message).
#pragma once

#include "services/news/news_manager.h"
#include "shell/frame_services.h"

#include <memory>
#include <mutex>

namespace quil {

class FrameNews : public FrameNewsManager, public NewsOwner, public NewsDevices {
public:
    FrameNews(MainFrame& frame, FrameDeviceManager& devices);
    ~FrameNews() override;

    // ---- the frame's commands ----
    bool is_updating() override;
    void stop_update() override;
    void update_all() override;
    void update_sync_plan() override;
    void update_all_and_wait() override;
    NewsManager* news() override { return m_manager.get(); }
    bool on_news_message(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

    // ---- NewsOwner (the update thread) ----
    void request_refresh(bool refresh) override;
    void news_books_changed() override;
    void show_error(uint32_t text_id, const String& detail) override;
    ProgressTask* begin_task() override;
    void end_task(ProgressTask* task) override;
    void start_update_timer() override;
    void stop_update_timer() override;
    bool read_proxy(ProxySettings& out) override;

    // ---- NewsDevices ----
    std::vector<NewsDevice> devices_of_kind(int32_t kind) override;
    void sync_enews() override;

private:
    // The settings' proxy, read on the user-interface thread before an
    // update starts.
    void take_proxy();

    MainFrame& m_frame;
    FrameDeviceManager& m_devices;
    std::mutex m_proxy_lock;
    bool m_has_proxy = false;
    ProxySettings m_proxy;
    std::unique_ptr<NewsManager> m_manager;
};

} // namespace quil
