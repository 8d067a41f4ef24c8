// What the page frame's tests stand on: book files written into a scratch
// folder, a reader controller that records its message boxes, the document
// side that opens book links (and tells a missing file and a damaged book
// as the document manager does), and a headless window the frame shows its
// pages in.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/record_database.h"
#include "browser/book_documents.h"
#include "browser/document_manager.h"
#include "browser/frame_documents.h"
#include "browser/page_frame.h"
#include "core/files/path_text.h"
#include "database/page_document.h"
#include "layout/page_formatter.h"
#include "platform/ui/window_system.h"
#include "resources/string_table.h"
#include "testsupport/ascii_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/scratch_path.h"
#include "testsupport/string_table_resources.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/ui_resources.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quil::test {

inline SharedWString wide(const std::string& s)
{
    std::u16string w(s.begin(), s.end());
    return SharedWString(w.c_str(), uint32_t(w.size()));
}

// Installs the string table as the resource source for a test's life.
struct ScopedTableResources {
    TableResources resources;
    ScopedTableResources() { set_resource_source(&resources); }
    ~ScopedTableResources() { set_resource_source(nullptr); }
};

// A message box as the controller was asked for it, its text formatted.
struct ShownMessage {
    int32_t caption;
    uint32_t id;
    int32_t style;
    std::string text;
};

class RecordingController : public FrameController {
public:
    PageFrame* main_frame = nullptr;
    std::vector<ShownMessage> messages;
    std::vector<int32_t> commands;
    std::vector<int32_t> scheduled;
    int library_notices = 0, bookmark_notices = 0, control_refreshes = 0;
    SharedWString book_link;
    bool reopen = true;
    int32_t size = 16;
    int32_t smallest = 10, largest = 30;

    PageFrame* frame() override { return main_frame; }
    bool execute(int32_t command, int32_t) override
    {
        commands.push_back(command);
        return true;
    }
    void schedule_command(int32_t command) override { scheduled.push_back(command); }
    bool message_box(int32_t caption, uint32_t text, int32_t style) override
    {
        return message_box_with_text(caption, text, style, nullptr, 0);
    }
    bool message_box_with_text(int32_t caption, uint32_t text, int32_t style,
        const SharedWString* texts, uint32_t count) override
    {
        const char16_t* format = string_table_text(text);
        SharedWString formatted;
        if (format)
            (void)SharedWString(format).format_args(texts, count, formatted);
        messages.push_back({caption, text, style, narrow(formatted)});
        return true;
    }
    void show_library() override { ++library_notices; }
    void refresh_controls() override { ++control_refreshes; }
    int user_actions = 0;
    void on_user_action(int32_t, int32_t) override { ++user_actions; }
    void show_bookmarks() override { ++bookmark_notices; }
    int popup_closes = 0;
    void close_popups() override { ++popup_closes; }
    // The paths of the books whose library entries were refreshed.
    std::vector<std::string> refreshed;
    void refresh_entry(const OebLink& link) override
    {
        String path;
        link.to_string(path);
        refreshed.push_back(path_to_utf8(path));
    }
    SharedWString current_book_link() override { return book_link; }
    void set_current_book_link(const SharedWString& link) override { book_link = link; }
    bool reopen_last_link() override { return reopen; }
    int32_t text_size() override { return size; }
    bool set_text_size(int32_t s) override
    {
        if (s < smallest || s > largest)
            return false;
        size = s;
        return true;
    }
    int32_t text_size_step() override { return 2; }
    void fill_display_settings(PageDisplaySettings& out) override
    {
        out.horizontal_margin = margin;
        out.vertical_margin = margin;
    }
    int32_t margin = 12;
};

// A scratch folder for book and annotation files.
class BookFolder {
public:
    BookFolder()
        : m_folder(scratch_path("quil-frame"))
    {
        std::filesystem::create_directories(m_folder);
    }
    ~BookFolder() { std::filesystem::remove_all(m_folder); }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    // An HTML book of the text.
    std::string write_book(const std::string& name, const std::string& text) const
    {
        BookBuilder b;
        b.text = text;
        return write(name, b.image().build());
    }

private:
    std::filesystem::path m_folder;
};

// A book text of n paragraphs, each long enough to fill part of a page.
inline std::string long_text(int n)
{
    std::string text = "<html><body>";
    for (int k = 0; k < n; ++k)
        text += "<p>Paragraph " + std::to_string(k)
            + " of the fixture book runs over a few lines so that a small page holds only a "
              "couple of them before the next page begins.</p>";
    return text + "</body></html>";
}

// A book of a few pages with one picture: a red GIF of w x h.
inline Bytes book_with_picture(int w, int h)
{
    BookBuilder b;
    b.text = long_text(30);
    PdbImage image = b.image();
    const uint32_t first = uint32_t(image.records.size() - 1);
    GifSpec spec;
    spec.width = w;
    spec.height = h;
    spec.palette = {255, 0, 0, 0, 0, 0};
    spec.pixels.assign(size_t(w) * size_t(h), 0);
    image.records.back() = make_gif(spec);
    Bytes& head = image.records[0];
    head[108] = head[109] = 0;
    head[110] = uint8_t(first >> 8);
    head[111] = uint8_t(first);
    return image.build();
}

// A frame wired to a manager, the recording controller (as the main frame)
// and the book documents, laid out over the whole of a headless window.
struct FrameRig {
    static constexpr int32_t WIDTH = 240, HEIGHT = 160;

    DocumentManager manager;
    RecordingController controller;
    ControllerMessages messages {controller};
    DrawingSurfaceWindow surface {nullptr, true};
    std::unique_ptr<PageFrame> frame;

    explicit FrameRig(int32_t width = WIDTH, int32_t height = HEIGHT)
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, width, height, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        frame = std::make_unique<PageFrame>();
        manager.attach_session(&messages, String(), nullptr, nullptr, nullptr);
        frame->set_document_manager(&manager);
        frame->set_drawing_context(&surface.root_widget());
        frame->set_reader_controller(&controller);
        controller.main_frame = frame.get();
        (void)frame->set_parent(&surface.root_widget());
        Rect rest;
        frame->layout({0, 0, width, height}, rest);
    }
    ~FrameRig()
    {
        if (frame)
            frame->detach();
    }
    bool open(const std::string& path) { return frame->open_link(wide(path), true); }
};

} // namespace quil::test
