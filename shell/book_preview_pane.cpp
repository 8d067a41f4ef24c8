// The book preview pane: its controls, its layout and its cover.
#include "shell/book_preview_pane.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "markup/markup_document.h"
#include "platform/gfx/gradient_brush.h"
#include "platform/image/picture.h"
#include "platform/sys/file_kind.h"
#include "platform/ui/window_system.h"
#include "shell/main_frame.h"
#include "shell/ui_helpers.h"

#include <memory>
#include <string>

namespace quil {

using namespace platform;

namespace {

// Left around the cover and the texts. The 60 in preview_cover_box is 2 * 3 * MARGIN written out,
// so the two must change together.
constexpr int32_t MARGIN = 10;
constexpr int32_t TEXT_LINE = 30;
constexpr int32_t TITLE_FONT_HEIGHT = 20;
constexpr int32_t TEXT_FONT_HEIGHT = 15;
constexpr int32_t BOTTOM_COVER_WIDTH = 170;

std::u16string decoded(const String& text)
{
    String in = text;
    in.select_all();
    String out;
    (void)decode_char_references(in, out, false);
    out.select_all();
    return utf16_of(out);
}

// Goes by the name alone; the file is not opened.
bool is_cover_extension(const std::u16string& path)
{
    size_t dot = path.rfind(u'.');
    size_t slash = path.find_last_of(u"/\\");
    // A dot before the last separator belongs to a folder: "covers.v2/scan" has no extension.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return false;
    std::u16string ext = path.substr(dot + 1);
    for (char16_t& ch : ext)
        ch = char16_t(ascii_lower(ch));
    return ext == u"gif" || ext == u"jpg" || ext == u"jpeg" || ext == u"png";
}

// The file-name part of a cover value: a path or an address, with either
// separator.
std::u16string file_name_part(const std::u16string& cover)
{
    std::u16string name = cover;
    // The query goes first because it may hold separators itself: "img/a.jpg?src=x/y" gives
    // "a.jpg", where a search for the last slash alone would give "y".
    size_t cut = name.find_first_of(u"?#");
    if (cut != std::u16string::npos)
        name.resize(cut);
    size_t slash = name.find_last_of(u"/\\");
    // A value that ends in a separator gives an empty name, which show_row takes as no cover.
    return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

} // namespace

// At the bottom the width is fixed and the height follows the pane: 140 gives 170 x 120. At the
// right the box is 2:3 within the margins: 170 gives 150 x 225.
IntPoint preview_cover_box(int32_t full_size, bool bottom)
{
    if (bottom)
        return {BOTTOM_COVER_WIDTH, full_size - 2 * MARGIN};
    return {full_size - 2 * MARGIN, (3 * full_size - 60) / 2};
}

// Centres the picture in its box, but at the right only across, since the texts start just below
// it. An 80 x 120 cover in a bottom pane of 140 lands at left 55, top 10, right 135, bottom 130.
IntRect preview_cover_rect(int32_t full_size, bool bottom, int32_t width, int32_t height)
{
    IntPoint box = preview_cover_box(full_size, bottom);
    int32_t left = (box.x - width) / 2 + MARGIN;
    int32_t top = bottom ? (box.y - height) / 2 + MARGIN : MARGIN;
    return {left, top, left + width, top + height};
}

std::u16string preview_abstract_text(const String& abstract_text)
{
    String text = abstract_text;
    text.select_all();
    text.to_utf16();
    text.select_all();
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    (void)doc.parse(text);
    // Well-formed only: a parse that read on past malformed markup shows the
    // abstract as it was written.
    if (!doc.ok() || (doc.condition() != 0 && doc.condition() != MARKUP_COND_NO_ENCODING))
        return utf16_of(abstract_text);
    String content;
    // Asks for UTF-16, as the text was converted to it before the parse. If no text can be taken
    // out, the abstract is shown as written, with its references undecoded.
    if (!doc.inner_text(0, content, CODEPAGE_UTF16, true))
        return utf16_of(abstract_text);
    content.select_all();
    return decoded(content);
}

BookPreviewPane::BookPreviewPane()
{
    m_title_font = make_font(String(u"Arial"), TITLE_FONT_HEIGHT, true, false, false);
    m_text_font = make_font(String(u"Arial"), TEXT_FONT_HEIGHT, false, false, false);
}

BookPreviewPane::~BookPreviewPane() = default;

bool BookPreviewPane::create(WindowHandle main_window)
{
    if (!PaneWindow::create(main_window, 0, 0, 0, 0, false))
        return false;
    // Applies the place already held in m_bottom, so the background is set even if the frame never
    // chose a layout.
    set_bottom_layout(m_bottom);
    return true;
}

void BookPreviewPane::create_children()
{
    add_text_control(PREVIEW_TITLE_ID, m_title_font, true);
    add_text_control(PREVIEW_AUTHOR_ID, m_text_font, false);
    add_text_control(PREVIEW_ABSTRACT_ID, m_text_font, false);
    if (WindowHandle cover = add_picture_control(PREVIEW_COVER_ID))
        (void)show_window(cover, SW_HIDE);
}

// May be called before create. Only the background changes here: the texts move at the next
// lay_out_texts, and the cover is fitted to the new box by the next show_row.
void BookPreviewPane::set_bottom_layout(bool bottom)
{
    m_bottom = bottom;
    set_background(bottom
            ? make_gradient_brush(PANE_DARK_GREY, PANE_LIGHT_GREY_BROWN, PREVIEW_EXTENT_BOTTOM)
            : Brush::solid(PANE_DARK_GREY));
    if (PaneWindow::window())
        (void)invalidate_rect(PaneWindow::window(), nullptr, true);
}

void BookPreviewPane::show_row(const PreviewRow* row)
{
    if (!row || row->abstract_text.is_empty()) {
        if (PaneWindow::is_visible())
            slide(false, true);
        return;
    }
    std::u16string abstract_text = preview_abstract_text(row->abstract_text);
    std::u16string name = decoded(row->name);
    std::u16string author = decoded(row->author);
    // A row without an author leaves the line blank instead of showing a lone "By ".
    if (!author.empty())
        author = u"By " + author;

    m_has_cover = false;
    // Only the file name of the row's cover value counts; whatever folder or address it came with,
    // the file is looked for directly in the covers folder.
    std::u16string file = file_name_part(utf16_of(row->cover));
    String folder;
    if (!file.empty() && covers_folder(folder)) {
        folder.select_all();
        String path = string_of(utf16_of(folder) + u"/" + file);
        m_has_cover = show_cover(path);
    } else {
        (void)show_cover(String(u""));
    }

    // Must come after show_cover, because the texts are placed against the m_cover it leaves.
    lay_out_texts();
    set_control_text(PREVIEW_TITLE_ID, string_of(name));
    set_control_text(PREVIEW_AUTHOR_ID, string_of(author));
    set_control_text(PREVIEW_ABSTRACT_ID, string_of(abstract_text));
    // Also true while the pane is only partly open, so a row chosen during a closing slide opens
    // it again. A fully open pane just changes its contents.
    if (shown_size() < full_size() || !PaneWindow::is_visible())
        slide(true, true);
}

bool BookPreviewPane::show_cover(const String& path)
{
    WindowHandle picture = control(PREVIEW_COVER_ID);
    // Every failure ends here. The zeroed m_cover lets lay_out_texts give the cover's room to the
    // texts, which then start at MARGIN.
    auto hide = [&] {
        if (picture)
            (void)show_window(picture, SW_HIDE);
        set_control_picture(PREVIEW_COVER_ID, nullptr);
        m_cover = {0, 0, 0, 0};
        return false;
    };
    std::u16string wide = utf16_of(path);
    if (wide.empty() || !is_cover_extension(wide) || !is_regular_file(path_to_utf8(path)))
        return hide();
    IntPoint box = preview_cover_box(full_size(), m_bottom);
    // A full size of 20 or less leaves no room inside the margins.
    if (box.x <= 0 || box.y <= 0)
        return hide();
    Picture cover;
    if (load_picture_into_box(path_to_utf8(path), box.x, box.y, cover) != PictureError::NONE
        || !cover.is_valid())
        return hide();
    // Taken before the pixels are moved into the shared surface below, since their size is read
    // from them.
    m_cover
        = preview_cover_rect(full_size(), m_bottom, cover.pixels.width(), cover.pixels.height());
    set_control_picture(PREVIEW_COVER_ID, std::make_shared<Surface>(std::move(cover.pixels)));
    if (picture) {
        (void)move_window(
            picture, m_cover.left, m_cover.top, m_cover.width(), m_cover.height(), true);
        (void)show_window(picture, SW_SHOWNA);
    }
    return true;
}

void BookPreviewPane::layout(int32_t, int32_t, int32_t, int32_t)
{
    // The texts follow the pane's width (the main window was resized).
    lay_out_texts();
}

// Across the direction of the slide the texts use the full size, not the client area, so they keep
// their shape while the pane slides; the other direction follows the window. In a bottom pane of
// 140 with a cover ending at 135, they start at x 145: title 10 to 40, author 40 to 70, abstract
// 70 to 130.
void BookPreviewPane::lay_out_texts()
{
    const int32_t full = full_size();
    int32_t left, top, right, abstract_bottom;
    IntRect client;
    (void)get_client_rect(PaneWindow::window(), client);
    if (m_bottom) {
        left = m_cover.right + MARGIN;
        top = MARGIN;
        right = client.right;
        abstract_bottom = full - MARGIN;
    } else {
        left = MARGIN;
        top = m_cover.bottom + MARGIN;
        right = full - MARGIN;
        abstract_bottom = client.bottom;
    }
    auto place = [&](uint32_t id, int32_t y, int32_t bottom) {
        if (WindowHandle h = control(id))
            (void)move_window(h, left, y, right - left, bottom - y, true);
    };
    place(PREVIEW_TITLE_ID, top, top + TEXT_LINE);
    place(PREVIEW_AUTHOR_ID, top + TEXT_LINE, top + 2 * TEXT_LINE);
    place(PREVIEW_ABSTRACT_ID, top + 2 * TEXT_LINE, abstract_bottom);
}

} // namespace quil
