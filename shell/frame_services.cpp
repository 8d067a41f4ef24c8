// The frame's services: the list of stores and the web-service client, and
// the absent ones the frame gets for a service whose subsystem is not in
// the program yet.
#include "shell/frame_services.h"

#include "core/text/text_boundary.h"
#include "services/news/news_manager.h"
#include "shell/frame_news.h"
#include "shell/frame_web_client.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/store_list.h"
#include "shell/string_text.h"
#include "shell/top_bar_frame.h"
#include "shell/tray_icon.h"
#include "shell/ui_helpers.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace quil {

namespace {

// Supplies the main frame's services through a factory whose make methods each return a new object
// owned by the caller. News, stores and the web client get working classes, while the device and
// converter managers are absent ones; the device manager's calls mostly do nothing or give a fixed
// answer, and its news sync goes to report_absent_service. That function hands the text to the
// reporter set for the program, or prints it to stderr. The reporter is shared, so this lock is
// held whenever it is read or replaced.
std::mutex g_reporter_lock;
// The function-local static is built on first use, so it is ready even for a call made while other
// static objects are still being set up. The reference carries no protection of its own: callers
// hold g_reporter_lock while they use it.
std::function<void(const String&)>& reporter()
{
    static std::function<void(const String&)> r;
    return r;
}

class AbsentDeviceManager : public FrameDeviceManager {
public:
    explicit AbsentDeviceManager(MainFrame& frame)
        : m_frame(frame)
    {
    }
    void start() override { }
    // Without the device list every computer counts as a reader of its own
    // books: books open.
    bool has_local_record() override { return true; }
    bool knows_vorazoza_device() override { return false; }
    bool run_news_sync(const String&, const String&) override
    {
        report_absent_service(u"Synchronising eNews with a reading device needs the device "
                              u"manager, which this build of the reader does not have yet.");
        return false;
    }
    void cancel_jobs() override { }
    void on_hotsync_started() override { }
    void on_hotsync_ended() override { }
    void on_conduit_ready(const PalmSyncInfo&) override { }
    void signal_conduit_ended() override { }
    // The transfers' timer blinks the tray icon (no transfer of this build
    // sets it).
    bool on_timer(uintptr_t id) override
    {
        // False leaves any other timer for the caller to handle.
        if (id != TIMER_DEVICE_TRANSFER)
            return false;
        blink_tray_icon(m_frame);
        return true;
    }
    bool on_device_change(uintptr_t, intptr_t) override { return false; }
    void on_registered_message(uint32_t, uintptr_t, intptr_t) override { }

private:
    MainFrame& m_frame;
};

class AbsentConverterManager : public FrameConverterManager { };

} // namespace

std::unique_ptr<FrameDeviceManager> FrameServiceFactory::make_device_manager(MainFrame& frame)
{
    return std::make_unique<AbsentDeviceManager>(frame);
}

std::unique_ptr<FrameNewsManager> FrameServiceFactory::make_news_manager(
    MainFrame& frame, FrameDeviceManager& devices)
{
    return std::make_unique<FrameNews>(frame, devices);
}

// The answer of a manager that does not override this, as the absent one does not:
// FrameNews::devices_of_kind then passes on an empty list.
std::vector<NewsDevice> FrameDeviceManager::news_devices(int32_t)
{
    return {};
}

std::unique_ptr<FrameStoreList> FrameServiceFactory::make_store_list(MainFrame& frame)
{
    return std::make_unique<StoreList>(&frame);
}

std::unique_ptr<FrameWebClient> FrameServiceFactory::make_web_client(MainFrame& frame)
{
    return std::make_unique<FrameWebServices>(frame);
}

std::unique_ptr<FrameConverterManager> FrameServiceFactory::make_converter_manager(MainFrame&)
{
    return std::make_unique<AbsentConverterManager>();
}

// One factory serves the whole program. It is built on the first call and returned by reference,
// so callers must not delete it.
FrameServiceFactory& default_frame_services()
{
    static FrameServiceFactory factory;
    return factory;
}

void FrameStoreList::fill_menu(platform::Menu& popup)
{
    std::vector<std::u16string> stores = names();
    for (uint32_t i = 0; i < stores.size(); ++i)
        popup.append(CMD_FIRST_STORE + i, stores[i]);
    // The selected index is clamped to the last store: with 3 stores and an index of 7, min(7, 2)
    // marks the third. The empty test has to come first, because size() - 1 would wrap around for
    // an empty list.
    if (!stores.empty())
        (void)menu_radio(popup,
            CMD_FIRST_STORE + std::min<uint32_t>(selected(), uint32_t(stores.size() - 1)),
            CMD_FIRST_STORE, CMD_FIRST_STORE + uint32_t(stores.size()) - 1);
    if (stores.size() < 2)
        popup.append_separator();
}

void blink_tray_icon(MainFrame& frame)
{
    bool shown = true;
    (void)ReaderSettings::get_bool(SECTION_GENERAL, KEY_SHOW_SYS_TRAY_ICON, shown);
    if (TrayIcon* tray = tray_icon_of(frame.tray_icon()))
        tray->blink(shown);
}

// Passes false whatever the tray icon setting says, and does nothing when there is no tray icon.
// FrameNews calls it when the update timer stops.
void restore_tray_icon(MainFrame& frame)
{
    if (TrayIcon* tray = tray_icon_of(frame.tray_icon()))
        tray->blink(false);
}

void report_absent_service(const char16_t* text)
{
    String message(text);
    message.select_all();
    // The reporter is copied under the lock and called after its release. Called under the lock, a
    // reporter that itself sets a new one would deadlock, since std::mutex is not recursive; the
    // copy also stays valid if another thread replaces the original meanwhile.
    std::function<void(const String&)> to;
    {
        std::lock_guard<std::mutex> hold(g_reporter_lock);
        to = reporter();
    }
    if (to) {
        to(message);
        return;
    }
    std::fprintf(stderr, "reader: %s\n", utf8_bytes(message).c_str());
}

// An empty function removes the reporter, and later reports go to stderr again.
void set_absent_service_reporter(std::function<void(const String&)> r)
{
    std::lock_guard<std::mutex> hold(g_reporter_lock);
    reporter() = std::move(r);
}

} // namespace quil
