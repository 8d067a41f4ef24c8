// render_pages and the page renderer behind it.
//
//     render_pages [--fixed-metrics] [--back] [--out DIR] FILE WIDTH HEIGHT [FIRST] [COUNT]
//
// Pages FIRST (1 the first) to FIRST + COUNT - 1 of the document are written
// as DIR/page-NNNN.png (every page from FIRST when COUNT is not given).
// With --back the pages are counted and turned from the end: page 1 is the
// last page, and each page after it is the one before it in the book.
#include "layout/tools/page_renderer.h"

#include "bookfile/book_file_reader.h"
#include "core/text/code_page.h"
#include "layout/tools/column_options.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"

#include <cstdio>
#include <ostream>

namespace quil {

// Draws the pages of a document in a headless window and saves them as PNG files, with a command
// line on top. PageRenderer::open builds a chain of content document, formatter and page drawing
// over a source. run_render_pages turns pages on the formatter, and save_current draws and saves
// the page it has reached. Each link of the chain refers to the one before it, so the drawing is
// dropped first, then the formatter, then the document. The source must stay alive while the
// renderer uses it.
const char RENDER_USAGE[] = "usage: render_pages [--fixed-metrics] [--back] [--out DIR] FILE "
                            "WIDTH HEIGHT [FIRST] [COUNT]";

// The window is made even with fixed metrics, which change only the measuring; the pages are drawn
// in it either way. A window that cannot be created is not reported here: m_window_ok stays false
// and open turns that into a message.
PageRenderer::PageRenderer(int32_t width, int32_t height, bool fixed_metrics, int8_t text_size)
    : m_width(width)
    , m_height(height)
    , m_text_size(text_size)
    , m_window(std::make_unique<DrawingSurfaceWindow>(nullptr, true))
{
    m_window_ok = m_window->create(nullptr, 0, 0, width, height, false);
    if (m_window_ok) {
        platform::show_window(m_window->window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
    }
    if (fixed_metrics)
        m_measuring = std::make_unique<FixedMeasuring>();
    else
        m_measuring = std::make_unique<DrawingContextMeasuring>(m_window->root_widget());
}

// The drawing was given a pointer to the formatter, so it is released first, whatever the order of
// the members.
PageRenderer::~PageRenderer()
{
    m_drawing.reset();
    m_formatter.reset();
}

// With end_draw this forms the host side of PageDrawing, which open hands this object to. Both act
// on the root widget, the same one that measures the real fonts.
DrawingContext* PageRenderer::begin_draw()
{
    return m_window->root_widget().begin_draw(false);
}

void PageRenderer::end_draw()
{
    m_window->root_widget().end_draw();
}

namespace {

// UTF-8 never needs more UTF-16 units than it has bytes, so one unit per byte is room enough: a
// 2-byte character takes one unit, a 4-byte character two. A failed decoding gives an empty
// string.
SharedWString wide_of(const std::string& utf8)
{
    std::u16string wide(utf8.size(), u'\0');
    // Counted in bytes, both as the room given and as the length returned, hence the division
    // below: 6 bytes make 3 units.
    uint32_t size = uint32_t(wide.size() * sizeof(char16_t));
    if (decode_utf8_text(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()),
            CODEPAGE_UTF16, wide.data(), size, nullptr))
        return {};
    return SharedWString(wide.data(), size / uint32_t(sizeof(char16_t)));
}

} // namespace

// Can be called again for another document, replacing what was built on the earlier one. After a
// false return there is no drawing, so draw_current fails as well.
bool PageRenderer::open(
    DocumentSource& source, const BookFileReader* book, std::string& error, const std::string& link)
{
    if (!m_window_ok) {
        error = "no window to draw the pages in";
        return false;
    }
    // The drawing and formatter of an earlier open read the old document.
    m_drawing.reset();
    m_formatter.reset();
    m_document = make_content_document(source, book);
    if (!m_document) {
        error = "not enough memory";
        return false;
    }
    m_document->attach(&source, 0);
    // Cleared for every document, so that HTML opened after a book does not keep that book's
    // picture host.
    m_pictures.reset();
    if (book) {
        m_formatter = std::make_unique<BookFormatter>(*book);
        // The link is used only here, so it has no effect on a source without a book.
        m_pictures = std::make_unique<BookPictureHost>(*book, wide_of(link));
    } else {
        m_formatter = std::make_unique<PageFormatter>();
    }
    PageFormatter& f = *m_formatter;
    f.attach_document(m_document.get());
    // A host in m_item_host takes precedence over the book's own pictures; with neither, the
    // formatter gets null.
    f.set_item_host(m_item_host ? m_item_host : m_pictures.get());
    f.set_measuring_widget(m_measuring.get());
    f.set_view_rect({0, 0, m_width, m_height});
    f.set_columns(1);
    f.set_margins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, false);
    // Uses the kind last given to set_link_kind, which may have been called before any document
    // was open.
    f.set_left_strip(margin_strip_width(m_link_kind, m_text_size));
    f.set_default_style(StyleContext().initial, m_text_size);
    // The size, margins and style are all set before start, and the drawing is made only after it
    // has succeeded.
    if (!f.start()) {
        switch (f.last_error()) {
        case PageFormatter::StartError::NO_CONTENT:
            error = "the document has no content to show";
            break;
        case PageFormatter::StartError::READ_FAILED:
            error = "the document cannot be read";
            break;
        case PageFormatter::StartError::NO_MEMORY:
            error = "not enough memory";
            break;
        default:
            error = "the document cannot be shown";
            break;
        }
        return false;
    }
    f.relayout();
    PageDrawingHost& host = *this;
    m_drawing = std::make_unique<PageDrawing>(host, m_formatter.get());
    return true;
}

// The kind is remembered even without a document, for open to use later. With one open, the
// changed strip calls for a new layout.
void PageRenderer::set_link_kind(int32_t kind)
{
    m_link_kind = kind;
    if (m_formatter) {
        m_formatter->set_left_strip(margin_strip_width(kind, m_text_size));
        m_formatter->relayout();
    }
}

// False until an open has succeeded, since there is no drawing before that.
bool PageRenderer::draw_current()
{
    return m_drawing && m_drawing->show_current(false);
}

const platform::Surface* PageRenderer::surface() const
{
    return m_window_ok ? platform::window_surface(m_window->window_handle()) : nullptr;
}

bool PageRenderer::save_current(const std::string& path)
{
    const platform::Surface* s = surface();
    // The surface holds whatever was drawn last, so the current page must be drawn before saving.
    // If drawing fails, no file is written.
    return s && draw_current() && platform::save_png(*s, path);
}

namespace {

struct RenderOptions {
    std::string file, out = ".";
    int32_t width = 0, height = 0;
    // A count of -1 means no limit. The parser takes only 1 and up, so it cannot be typed in.
    int64_t first = 1, count = -1;
    bool back = false, fixed_metrics = false;
};

// The most pages a run turns before it gives up.
constexpr int64_t MAX_PAGES = 10000000;

// Sets only what the arguments name and does not reset out first, so it expects fresh
// RenderOptions.
bool parse_render_options(
    const std::vector<std::string>& args, RenderOptions& out, std::string& error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--back") {
            out.back = true;
        } else if (a == "--fixed-metrics") {
            out.fixed_metrics = true;
        } else if (a == "--out" && i + 1 < args.size()) {
            // Takes the folder's argument along with the option. An --out with nothing after it
            // does not get here: it is an unknown option, or a positional argument if one came
            // before.
            out.out = args[++i];
        } else if (a.size() > 1 && a[0] == '-' && positional.empty()) {
            error = "unknown option \"" + a + "\"\n" + RENDER_USAGE;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 3 || positional.size() > 5) {
        error = RENDER_USAGE;
        return false;
    }
    out.file = positional[0];
    if (!parse_side(positional[1], "WIDTH", out.width, error)
        || !parse_side(positional[2], "HEIGHT", out.height, error))
        return false;
    if (positional.size() > 3
        && !parse_whole_number(positional[3], "FIRST", 1, MAX_PAGES, "pages", out.first, error))
        return false;
    if (positional.size() > 4
        && !parse_whole_number(positional[4], "COUNT", 1, MAX_PAGES, "pages", out.count, error))
        return false;
    return true;
}

// Pads to at least four digits: page 7 becomes page-0007.png and page 12345 becomes
// page-12345.png.
std::string page_name(const std::string& folder, int64_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "page-%04lld.png", static_cast<long long>(n));
    return folder + "/" + name;
}

} // namespace

int run_render_pages(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    RenderOptions options;
    std::string error;
    if (!parse_render_options(args, options, error)) {
        err << error << "\n";
        return RENDER_USAGE_ERROR;
    }
    ColumnInput input;
    if (!input.open(options.file, error)) {
        err << "render_pages: " << error << "\n";
        return RENDER_FAILED;
    }
    PageRenderer renderer(options.width, options.height, options.fixed_metrics);
    if (!renderer.open(*input.source(), input.book(), error, options.file)) {
        err << "render_pages: " << options.file << ": " << error << "\n";
        return RENDER_FAILED;
    }
    PageFormatter& f = renderer.formatter();
    const int move = options.back ? MOVE_PREVIOUS : MOVE_NEXT;
    if (options.back && !f.go_to_page(-1)) {
        err << "render_pages: the last page cannot be found\n";
        return RENDER_FAILED;
    }
    // Pages before FIRST are turned, not drawn.
    for (int64_t n = 1; n < options.first; ++n) {
        // n is the page the formatter stands on, so when no further turn is possible it is also
        // the page count: with FIRST 5 and three pages, the loop stops at n = 3.
        if (!f.can_move(move) || !f.move(move)) {
            err << "render_pages: the document has " << n << " pages\n";
            return RENDER_FAILED;
        }
    }
    int64_t written = 0;
    // n numbers the pages and written counts the files: FIRST 3 with COUNT 2 writes pages 3 and 4.
    // Without a count, only a failed turn or a failed save ends the loop.
    for (int64_t n = options.first; options.count < 0 || written < options.count; ++n) {
        const std::string path = page_name(options.out, n);
        if (!renderer.save_current(path)) {
            err << "render_pages: page " << n << " cannot be written to " << path << "\n";
            return RENDER_FAILED;
        }
        // The offset is read before the turn below, so it belongs to the page just saved.
        out << path << " " << f.current_page_offset() << "\n";
        ++written;
        // Running out of pages is a normal end here, unlike before FIRST: COUNT 10 on a document
        // of three pages writes three files and returns RENDER_OK.
        if (!f.can_move(move) || !f.move(move))
            break;
    }
    return RENDER_OK;
}

} // namespace quil
