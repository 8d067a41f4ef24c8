// Pages of a document as the reader shows them: a book file or an HTML or
// text file opened as layout_column opens it, a page formatter over it with
// the real fonts (or fixed metrics) of a headless window of the page's size,
// and each page drawn by the page drawing into that window, whose surface
// is then saved as a PNG. render_pages is its command; the reference-page
// tests and the paging benchmark use it too. User-interface thread.
#pragma once

#include "layout/book_pictures.h"
#include "layout/content_document.h"
#include "layout/page_drawing.h"
#include "layout/page_formatter.h"
#include "layout/tools/column_input.h"

#include <memory>
#include <string>

namespace quil {

class DocumentSource;
class DrawingSurfaceWindow;
struct Surface;

// The view's base size of the text and the page margin, in pixels.
constexpr int8_t PAGE_TEXT_SIZE = 16;
constexpr int32_t PAGE_MARGIN = 12;

class PageRenderer : private PageDrawingHost {
public:
    // text_size: the view's base size of the text, in pixels.
    PageRenderer(
        int32_t width, int32_t height, bool fixed_metrics, int8_t text_size = PAGE_TEXT_SIZE);
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    // Binds the source (a book makes a book formatter whose pictures are
    // its image records; link, UTF-8, starts their links) and starts the
    // formatter at the first page; false with a message.
    [[nodiscard]] bool open(DocumentSource& source, const BookFileReader* book, std::string& error,
        const std::string& link = {});
    PageFormatter& formatter() { return *m_formatter; }
    // A host for the page's embedded items in place of the book's pictures
    // (a program that also keeps the page's forms); set before open.
    void set_item_host(EmbeddedItemHost* host) { m_item_host = host; }
    // Pages are drawn as those of a document of that link kind (0, the
    // default, draws plain pages; a book opened by its path is kind 1).
    void set_link_kind(int32_t kind);
    // Lays out and draws the current page into the window.
    [[nodiscard]] bool draw_current();
    // The window's pixels.
    const platform::Surface* surface() const;
    [[nodiscard]] bool save_current(const std::string& path);

private:
    DrawingContext* begin_draw() override;
    void end_draw() override;
    Rect view_rect() override { return {0, 0, m_width, m_height}; }
    int8_t font_size_adjustment() override { return m_text_size; }
    uint32_t column_count() override { return m_formatter->column_count(); }
    Rect column_rect(uint32_t index) override { return m_formatter->column_rect(index); }
    int32_t left_margin() override { return m_formatter->left_margin(); }
    int32_t right_margin() override { return m_formatter->right_margin(); }
    int32_t document_link_kind() override { return m_link_kind; }

    int32_t m_width, m_height;
    int8_t m_text_size;
    std::unique_ptr<DrawingSurfaceWindow> m_window;
    std::unique_ptr<MeasuringWidget> m_measuring;
    std::unique_ptr<ContentDocument> m_document;
    std::unique_ptr<BookPictureHost> m_pictures;
    EmbeddedItemHost* m_item_host = nullptr;
    std::unique_ptr<PageFormatter> m_formatter;
    std::unique_ptr<PageDrawing> m_drawing;
    bool m_window_ok = false;
    int32_t m_link_kind = 0;
};

// render_pages as a function (see render_pages.cpp); the exit code.
constexpr int RENDER_OK = 0, RENDER_FAILED = 1, RENDER_USAGE_ERROR = 2;
extern const char RENDER_USAGE[];
int run_render_pages(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace quil
