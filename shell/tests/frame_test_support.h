// What the tests of the frame's content views share: a web-service client
// that notes the downloads asked of it ("kind address"), the service
// factory that gives it to the frame, and a main frame made on the headless
// display from a settings file with the given attributes of section
// General.
#pragma once

#include "core/text/text_boundary.h"
#include "platform/ui/window_system.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/main_frame_parts.h"
#include "shell/startup.h"
#include "shell/tests/shell_test_text.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quil::test {

class RecordingWeb : public FrameWebClient {
public:
    explicit RecordingWeb(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    void check_update(bool) override { }
    void add_to_library() override { }
    void start_download(const String& address, DownloadKind kind) override
    {
        m_log.push_back(std::to_string(int(kind)) + " " + utf8(address));
    }

private:
    std::vector<std::string>& m_log;
};

class RecordingServices : public FrameServiceFactory {
public:
    explicit RecordingServices(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    std::unique_ptr<FrameWebClient> make_web_client(MainFrame&) override
    {
        return std::make_unique<RecordingWeb>(m_log);
    }

private:
    std::vector<std::string>& m_log;
};

// The settings file in folder (OnStart 1, no automatic update check, and
// general's attributes) and a frame over it with its window made.
inline std::unique_ptr<MainFrame> make_test_frame(FrameServiceFactory& services,
    const std::filesystem::path& folder, const std::string& general = "")
{
    platform::init_window_system();
    platform::set_default_work_area(platform::IntRect {0, 0, 1024, 768});
    install_process_services();
    std::filesystem::create_directories(folder / "docs");
    const std::filesystem::path settings = folder / "quilreader.xml";
    std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
                               "<General OnStart=\"1\" AutoUpdate=\"0\" "
                            << general << "/></Settings>\n";
    auto frame = std::make_unique<MainFrame>(
        services, default_frame_parts(), string_of(settings.u16string()));
    if (!frame->create_window())
        return nullptr;
    platform::pump_messages();
    return frame;
}

} // namespace quil::test
