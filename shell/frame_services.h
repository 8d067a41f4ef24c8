// The services the main frame builds and owns: the device manager, the
// news manager, the list of online stores, the web-service client and the
// converter manager. Each is reached through the small interface below;
// where a service's own subsystem is not in the program yet, the frame gets
// an absent implementation that does nothing and, when a command needs the
// service, says so (report_absent_service) instead of failing silently.
//
// The frame builds them through a FrameServiceFactory, so that tests hand
// it fakes that record what the frame asks and when it destroys them.
//
// Runs on the user-interface thread, except where an operation says it is
// also called from a start-action thread.
#pragma once

#include "core/text/string.h"
#include "platform/ui/kit/menu_model.h"
#include "services/web_service_client.h"
#include "shell/main_window_protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class MainFrame;
class NewsManager;
struct NewsDevice;

// The device manager: device watching, the record of this computer, and
// the news synchronisation jobs of "/sync" starts.
class FrameDeviceManager : public DeviceEvents {
public:
    // Starts watching for devices.
    virtual void start() = 0;
    // Whether this computer is in the reading device list.
    virtual bool has_local_record() = 0;
    // Whether a Vorazoza UA device is known (the toolbar gets its button).
    virtual bool knows_vorazoza_device() = 0;
    // Start-action thread: runs the news synchronisation for the device
    // kind of that name (target may be empty); false when the name is not
    // a device kind.
    virtual bool run_news_sync(const String& kind_name, const String& target) = 0;
    // Any thread: running jobs stop at their next step.
    virtual void cancel_jobs() = 0;
    // The "Send to handheld" popup: the known devices and drives (commands
    // 1500 to 2000); none without the device list.
    virtual void send_to_menu(platform::Menu&) { }
    // The device installations: one item per back-end that can install.
    virtual void install_menu(platform::Menu&) { }
    // Sends a library book (its path and key) to the device of a drive;
    // whether the device took it.
    virtual bool send_book(const String&, const String&, int32_t) { return false; }
    // The registered devices of a kind for the sync plan; none without the
    // device list.
    virtual std::vector<NewsDevice> news_devices(int32_t kind);
    // The news update's end: the eNews books go to the connected devices
    // (nothing without the device list).
    virtual void sync_enews(NewsManager&) { }
};

// The news manager.
class FrameNewsManager : public NewsActions {
public:
    // Start-action thread: updates every subscription and returns when the
    // update has finished (or was stopped).
    virtual void update_all_and_wait() = 0;
    // The subscriptions; null while the program has none to keep.
    virtual NewsManager* news() { return nullptr; }
};

// The list of online stores (read from "stores.xml").
class FrameStoreList {
public:
    virtual ~FrameStoreList() = default;
    // The stores' names in their order.
    virtual std::vector<std::u16string> names() { return {}; }
    // The index of the store chosen (0 when none is).
    virtual uint32_t selected() { return 0; }
    virtual void select(uint32_t) { }
    // The stores as items CMD_FIRST_STORE onwards with their names, the
    // radio mark on the chosen one, a separator while there are fewer
    // than two.
    void fill_menu(platform::Menu& popup);
};

// What a download of the web-service client fetches, DownloadKind, is
// declared with the client (services/web_service_client.h).

// The web-service client.
class FrameWebClient : public DownloadActions {
public:
    // The update check; automatic: the quiet form of the start-up.
    virtual void check_update(bool automatic) = 0;
    // Fetches the address on a thread of its own (the view of the kind gets
    // the file when it is there).
    virtual void start_download(const String& address, DownloadKind kind) = 0;
    // The online account: whether the client holds a sign-in token; the
    // sign-in with the current store on a thread of its own (it asks
    // through the logon dialog when it needs to); the current store's user
    // name; signing out forgets the token and the store's password.
    virtual bool signed_in() { return false; }
    virtual void sign_in() { }
    virtual String user_name() { return String(u""); }
    virtual void sign_out() { }
    // Book information for the query (the library's entries), on a thread
    // of its own; quiet: no message when nothing is found.
    virtual void request_book_information(const String&, bool) { }
};

// The converter manager (office documents into books).
class FrameConverterManager {
public:
    virtual ~FrameConverterManager() = default;
};

// Builds the services, each with the frame that owns it. A null result
// fails the building of the window where the frame requires the service.
class FrameServiceFactory {
public:
    virtual ~FrameServiceFactory() = default;
    virtual std::unique_ptr<FrameDeviceManager> make_device_manager(MainFrame& frame);
    virtual std::unique_ptr<FrameNewsManager> make_news_manager(
        MainFrame& frame, FrameDeviceManager& devices);
    virtual std::unique_ptr<FrameStoreList> make_store_list(MainFrame& frame);
    virtual std::unique_ptr<FrameWebClient> make_web_client(MainFrame& frame);
    virtual std::unique_ptr<FrameConverterManager> make_converter_manager(MainFrame& frame);
};

// The factory of the services this build has.
FrameServiceFactory& default_frame_services();

// A tick of background work: the frame's tray icon blinks while the
// setting "ShowSysTrayIcon" (section "General", default true) is on, and
// is taken out of the notification area while it is off.
void blink_tray_icon(MainFrame& frame);
// The work ended: the icon leaves the notification area.
void restore_tray_icon(MainFrame& frame);

// Tells the user that a command needs a service this build lacks. The
// text says which and what would have happened.
void report_absent_service(const char16_t* text);
// Where reports go (tests catch them); null restores the default, a line
// on the standard error stream.
void set_absent_service_reporter(std::function<void(const String&)> reporter);

} // namespace quil
