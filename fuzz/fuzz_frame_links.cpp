// Fuzz target for the page frame: arbitrary link texts opened in a frame
// over a fixture book, each followed by page moves, back and forward
// through the history. Nothing may crash or hang, and the history keeps
// its limit. The book is copied into a scratch folder first, and the frame
// opens no file outside that folder (its annotation file is made there).
//
// Input: texts separated by line feeds (at most eight). Each byte is one
// UTF-16 unit, except that 0xFF takes the next two bytes (low first) as one
// unit. Odd texts are opened as they are, even ones resolved against the
// page shown.
#include "browser/page_frame.h"
#include "core/files/path_text.h"
#include "fuzz/fuzz_text_input.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_surface_window.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quil;

namespace {

constexpr uint32_t MAX_TEXTS = 8;

class QuietController : public FrameController {
public:
    PageFrame* main = nullptr;
    PageFrame* frame() override { return main; }
    int32_t text_size() override { return 12; }
};

// A text opened as it is stays inside the scratch folder (texts resolved
// against the page are kept inside the book's folder by the resolve).
bool stays_inside(const SharedWString& text, const std::string& folder)
{
    OebLink link;
    if (!link.parse(text, true))
        return true;
    if (link.kind != LINK_FILE && link.kind != LINK_BOOK_PART && link.kind != LINK_OBJECT_DATABASE)
        return true;
    String path;
    link.to_string(path);
    const std::string p = path_to_utf8(path);
    return p.compare(0, folder.size(), folder) == 0 && p.find("..") == std::string::npos;
}

struct Rig {
    std::string folder, book;
    DocumentManager manager;
    QuietController controller;
    DrawingSurfaceWindow surface {nullptr, true};
    bool ok = false;

    Rig()
    {
        namespace fs = std::filesystem;
        folder = (fs::temp_directory_path() / ("quil-fuzz-frame-" + std::to_string(::getpid())))
                     .string()
            + "/";
        book = folder + "book.prc";
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::copy_file(QUIL_FRAME_FUZZ_BOOK, book, fs::copy_options::overwrite_existing, ec);
        manager.set_databases_folder(path_from_utf8(folder + "database"));
        ok = !ec && surface.create(nullptr, 0, 0, 200, 150, false);
        if (ok)
            platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    }
};

// Made once and kept (windows outlive no platform state at exit); its
// scratch folder goes when the program ends.
std::string g_scratch;

void remove_scratch()
{
    std::error_code ec;
    std::filesystem::remove_all(g_scratch, ec);
}

Rig& rig()
{
    static Rig* made = [] {
        Rig* r = new Rig();
        g_scratch = r->folder;
        std::atexit(remove_scratch);
        return r;
    }();
    return *made;
}

std::vector<SharedWString> texts_of(const uint8_t* data, size_t size)
{
    return fuzz::texts_of_lines<SharedWString>(data, size, MAX_TEXTS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& r = rig();
    if (!r.ok)
        return 0;
    PageFrame frame;
    frame.set_document_manager(&r.manager);
    frame.set_drawing_context(&r.surface.root_widget());
    frame.set_reader_controller(&r.controller);
    r.controller.main = &frame;
    (void)frame.set_parent(&r.surface.root_widget());
    Rect rest;
    frame.layout({0, 0, 200, 150}, rest);
    (void)frame.start(true);
    // Opening may fail on any input: the fuzzer looks for crashes, not answers.
    (void)frame.open_link(SharedWString::from_bytes(r.book.data(), uint32_t(r.book.size())), true);

    const std::vector<SharedWString> texts = texts_of(data, size);
    for (size_t i = 0; i < texts.size(); ++i) {
        const bool as_is = i % 2 == 1;
        if (!as_is || stays_inside(texts[i], r.folder))
            (void)frame.open_link(texts[i], as_is); // may fail, as above
        (void)frame.move(MOVE_NEXT);
        frame.paint(nullptr);
        (void)frame.back(false);
        (void)frame.forward();
        if (frame.history().count() > HISTORY_LIMIT)
            std::abort();
    }
    while (frame.back(false)) { }
    frame.close_document();
    frame.detach();
    r.controller.main = nullptr;
    return 0;
}
