// The reader controller's dialogs and helpers: message boxes, popups and
// flash messages, the file and page dialogs, the note dialog, the
// clipboard, web addresses, programs, media links, the book's audio tracks
// and the recorder; and the desktop's ControllerUi.
#include "readerctl/controller_dialogs.h"

#include "browser/browser_frame.h"
#include "browser/file_locations.h"
#include "browser/media_host.h"
#include "browser/rich_text_list.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/program/program_folders.h"
#include "core/text/text_utils.h"
#include "layout/link_action.h"
#include "platform/sys/file_kind.h"
#include "platform/sys/save_file.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/modal_dialog.h"
#include "platform/ui/kit/shell_exec.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_system.h"
#include "readerctl/reader_controller.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <cstdlib>

namespace quil {

namespace {

// Only A to Z change; other letters stay as they are. That is enough for the file extensions and
// address schemes compared here.
std::u16string lower(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

std::u16string extension_of(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"/\\");
    const size_t dot = path.find_last_of(u'.');
    // A dot before the last separator belongs to a folder: "a.b/song" has no extension, while
    // "a.b/Song.WMA" gives "wma".
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return {};
    return lower(path.substr(dot + 1));
}

std::string utf8(const std::u16string& s)
{
    return path_to_utf8(s.c_str());
}

std::u16string replace_arguments(std::u16string text, const SharedWString* texts, uint32_t count)
{
    // "%1" to "%9" take the texts in order; a mark without its text stays.
    std::u16string out;
    // One pass that writes into out, so a "%1" inside an inserted text is not replaced in turn.
    // With the single text "A", "%1 of %2" becomes "A of %2".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const uint32_t n = uint32_t(text[i + 1] - u'1');
            if (n < count) {
                out += utf16_of(texts[n]);
                // Steps over the digit; the loop's own step takes the "%".
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Extensions of files the desktop runs rather than shows.
constexpr const char16_t* RUNNABLE[] = {u"exe", u"com", u"bat", u"cmd", u"scr", u"pif", u"msi",
    u"sh", u"bash", u"csh", u"ksh", u"zsh", u"desktop", u"run", u"bin", u"appimage", u"jar", u"py",
    u"pl", u"rb", u"js", u"vbs", u"wsf", u"ps1", u"elf", u"so"};

} // namespace

// A number that is no known message style is shown as information.
uint32_t message_box_type(int32_t style)
{
    return platform::message_box_flags(
        platform::is_message_style(style) ? MessageStyle(style) : MESSAGE_INFORMATION);
}

// Splits "name#track,track;track". "book#3,-4;x" gives the name "book" and the tracks 3, -4 and 0.
// Without a "#" the whole text is the name and there are no tracks, and "#5" gives an empty name,
// which build_audio_playlist takes as the document shown.
TrackList parse_track_list(const std::u16string& text)
{
    TrackList out;
    const size_t hash = text.find(u'#');
    out.name = text.substr(0, hash);
    if (hash == std::u16string::npos)
        return out;
    size_t i = hash + 1;
    while (i <= text.size()) {
        size_t end = text.find_first_of(u";,", i);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string part = text.substr(i, end - i);
        // Two separators in a row or one at the end make an empty part, which adds no track:
        // "#1,,2," gives 1 and 2.
        if (!part.empty()) {
            // The C library's decimal reading: leading digits, else 0.
            int64_t value = 0;
            size_t k = 0;
            while (k < part.size() && (part[k] == u' ' || part[k] == u'\t'))
                ++k;
            bool negative = k < part.size() && part[k] == u'-';
            if (k < part.size() && (part[k] == u'-' || part[k] == u'+'))
                ++k;
            // Held at INT32_MAX after each digit, so the 64-bit product cannot overflow however
            // many digits follow, and the negated value still fits 32 bits.
            for (; k < part.size() && part[k] >= u'0' && part[k] <= u'9'; ++k)
                value = std::min<int64_t>(value * 10 + (part[k] - u'0'), INT32_MAX);
            out.tracks.push_back(int32_t(negative ? -value : value));
        }
        i = end + 1;
    }
    return out;
}

namespace {

// A path as the value of a quoted attribute.
std::string attribute_text(const std::string& path)
{
    String escaped;
    return xml_escape(path_from_utf8(path), escaped, true) ? path_to_utf8(escaped) : path;
}

} // namespace

// Writes one Ref element with a quoted href for each track, in the order given. asx_entries reads
// the same shape back when the desktop plays the list.
std::string asx_playlist(const std::vector<std::string>& track_paths)
{
    std::string out = "<Asx>";
    for (const std::string& path : track_paths)
        out += "<Entry>\n<Ref href=\"" + attribute_text(path) + "\" />\n</Entry>\n";
    out += "</Asx>";
    return out;
}

std::string pocket_playlist(const std::vector<std::string>& track_paths)
{
    std::string out = "[Pocket WMP Playlist File v1.0]\r\n[Tracks]\r\n";
    for (const std::string& path : track_paths) {
        // Only the file name is listed, so the playlist has to lie in the folder of its tracks;
        // build_audio_playlist puts both in the pages folder.
        const size_t slash = path.find_last_of("/\\");
        out += (slash == std::string::npos ? path : path.substr(slash + 1)) + "\r\n";
    }
    out += "[Settings]\r\nCurrentTrack=0\r\n";
    return out;
}

namespace {

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool starts_without_case(std::string_view text, size_t at, std::string_view word)
{
    // at must not lie beyond the end of text, or the unsigned subtraction would wrap. The callers
    // pass at most one past a valid index. word has to be in lower case already, since only text
    // is lowered.
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(text[at + i]) != word[i])
            return false;
    return true;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// An attribute value with its character entities decoded.
std::string decode_entities(std::string_view value)
{
    static constexpr std::pair<std::string_view, char> ENTITIES[]
        = {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    // Each entity is decoded once, from left to right, and its result is not looked at again:
    // "&amp;lt;" becomes "&lt;", not "<". Anything outside the table, such as "&#65;", is copied
    // as it stands.
    for (size_t i = 0; i < value.size();) {
        bool decoded = false;
        for (const auto& [entity, c] : ENTITIES)
            if (value.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                decoded = true;
                break;
            }
        if (!decoded)
            out += value[i++];
    }
    return out;
}

// The value of the attribute in the tag's text (between its name and its
// ">"); false without one.
bool attribute_value(std::string_view tag, std::string_view name, std::string& out)
{
    for (size_t i = 0; i < tag.size(); ++i) {
        // The name counts only after white space, so "xhref" is not taken for "href". The "=" test
        // below passes over longer names such as "hrefs" in the same way.
        if (!is_space(tag[i]) || !starts_without_case(tag, i + 1, name))
            continue;
        size_t k = i + 1 + name.size();
        while (k < tag.size() && is_space(tag[k]))
            ++k;
        if (k >= tag.size() || tag[k] != '=')
            continue;
        ++k;
        while (k < tag.size() && is_space(tag[k]))
            ++k;
        if (k >= tag.size())
            return false;
        size_t end;
        // A quoted value ends at the same kind of quote, so the other kind may stand inside it. A
        // quote that is never closed gives no value.
        if (tag[k] == '"' || tag[k] == '\'') {
            end = tag.find(tag[k], k + 1);
            if (end == std::string_view::npos)
                return false;
            ++k;
        } else {
            // Without quotes the value runs to the next white space or to the end of the tag.
            end = k;
            while (end < tag.size() && !is_space(tag[end]))
                ++end;
            // The "/" of an element closed in its own tag ends no path.
            if (end == tag.size() && end > k && tag[end - 1] == '/')
                --end;
        }
        out = decode_entities(tag.substr(k, end - k));
        return true;
    }
    return false;
}

} // namespace

std::vector<std::string> asx_entries(std::string_view text)
{
    std::vector<std::string> out;
    // Goes from one "<" to the next without checking how elements are nested. A comment or tag
    // that is never closed ends the scan, and the entries found before it are kept.
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (text.substr(at, 4) == "<!--") {
            const size_t end = text.find("-->", at + 4);
            if (end == std::string_view::npos)
                break;
            // Leaves at on the ">" of "-->", so the search goes on behind the comment and a Ref
            // inside it is not taken.
            at = end + 2;
            continue;
        }
        // The character after the name must end it, so that "<Reference" is not taken for "<Ref".
        // The length is tested before that character is read.
        if (!starts_without_case(text, at + 1, "ref") || at + 4 >= text.size()
            || !(is_space(text[at + 4]) || text[at + 4] == '/' || text[at + 4] == '>'))
            continue;
        const size_t end = text.find('>', at);
        if (end == std::string_view::npos)
            break;
        std::string href;
        // The tag's text starts right behind "<Ref" and so keeps the white space that
        // attribute_value needs before a name: for <Ref href="a.wma" /> it is everything from the
        // blank before href up to the slash.
        if (attribute_value(text.substr(at + 4, end - at - 4), "href", href) && !href.empty())
            out.push_back(std::move(href));
        at = end;
    }
    return out;
}

// Goes by the extension alone, in either case. Whatever is not listed is a document, which
// open_media_link still tests with file_would_run before it opens it.
MediaLinkKind media_link_kind(const std::u16string& path)
{
    const std::u16string ext = extension_of(path);
    if (ext == u"swf")
        return MediaLinkKind::flash;
    if (ext == u"wma" || ext == u"avi" || ext == u"mpg" || ext == u"mpeg" || ext == u"wmv")
        return MediaLinkKind::media_player;
    if (ext == u"exe")
        return MediaLinkKind::program;
    return MediaLinkKind::document;
}

bool file_would_run(const std::string& path)
{
    const std::u16string ext = extension_of(utf16_from_utf8(path));
    for (const char16_t* e : RUNNABLE)
        if (ext == e)
            return true;
    // A file without a listed extension can still be a program, so the platform is asked about the
    // file itself.
    return platform::is_executable_file(path);
}

// ---- message boxes ----

bool ReaderController::show_message(int32_t caption, const std::u16string& text, int32_t style)
{
    // A caption of -1 means an empty title; it is caught before the cast to a string number.
    const std::u16string title
        = caption == -1 ? std::u16string() : resource_text(uint32_t(caption));
    // True only when the box ends with BOX_OK, which confirm_program takes as the user's
    // agreement.
    return m_ui.message_box(text, title, message_box_type(style)) == BOX_OK;
}

bool ReaderController::message_box(int32_t caption, uint32_t text, int32_t style)
{
    return show_message(caption, resource_text(text), style);
}

bool ReaderController::message_box_with_text(
    int32_t caption, uint32_t text, int32_t style, const SharedWString* texts, uint32_t count)
{
    return show_message(caption, replace_arguments(resource_text(text), texts, count), style);
}

// Takes the text before the caption, the reverse of the overload it calls, so the two numbers
// change places here.
void ReaderController::message_box(uint32_t text_id, uint32_t caption_id, uint32_t style)
{
    (void)message_box(int32_t(caption_id), text_id, int32_t(style));
}

// ---- popups and flash messages ----

bool ReaderController::show_text_popup(
    const SharedWString& text, int32_t placement, const Point& at)
{
    Point where = at;
    // Placement 2 centres the popup on the whole surface and ignores the point given; the other
    // placements use the point.
    const bool centre = placement == 2;
    if (centre && m_surface) {
        const Size s = m_surface->surface_size(false);
        where = Point {s.width / 2, s.height / 2};
    }
    return m_ui.show_popup(*this, {PopupItem {text, 0}}, where, centre, true);
}

void ReaderController::show_popup_text(const SharedWString& text, const Point& at)
{
    (void)show_text_popup(text, 0, at);
}

void ReaderController::show_flash(const SharedWString& text)
{
    const Point centre {
        m_view_rect.x + m_view_rect.width / 2, m_view_rect.y + m_view_rect.height / 2};
    // Unlike a text popup, a flash does not take the focus. The result is kept so that close_flash
    // knows whether there is a popup of its own to take down.
    m_flash_shown = m_ui.show_popup(*this, {PopupItem {text, 128}}, centre, true, false);
}

void ReaderController::close_flash()
{
    // The timer goes first: left running, it could fire later and take down a flash shown after
    // this one.
    m_timers.stop(m_flash_timer);
    if (m_flash_shown)
        m_ui.close_popup(*this);
    m_flash_shown = false;
}

void ReaderController::flash_message(const SharedWString& text, uint32_t ms)
{
    // The user-interface thread never waits: a timer takes the flash down.
    show_flash(text);
    // Without a timer nothing would take the flash down, so it is closed at once rather than left
    // over the page.
    if (m_flash_shown && !m_timers.start_once(&m_flash_handler, ms, m_flash_timer, true))
        close_flash();
}

void ReaderController::flash_timer_fired(WindowTimers&, TimerId id)
{
    // A timer other than the current one has no say over the flash now on the page.
    if (id != m_flash_timer)
        return;
    // Forgotten before close_flash runs, because this timer fires once and is already spent.
    m_flash_timer = NO_TIMER;
    close_flash();
}

// Starts no timer: the flash stays until close_flash. flash_string_for is the one that ends by
// itself.
void ReaderController::flash_string(uint32_t id)
{
    show_flash(shared_of(resource_text(id)));
}

void ReaderController::flash_string_for(uint32_t id, uint32_t ms)
{
    flash_message(shared_of(resource_text(id)), ms);
}

// ---- dialogs ----

bool ReaderController::open_file_dialog(std::u16string& path)
{
    const std::vector<std::pair<std::u16string, std::u16string>> filters = {
        {resource_text(STR_PRC_FILES), u"*.PRC;*.PDB"},
        {resource_text(STR_HTML_FILES_5143), u"*.HTML;*.HTM"},
        {resource_text(STR_TXT_FILES), u"*.TXT"},
        {resource_text(STR_ALL_FILES), u"*.*"},
    };
    // A confirmed dialog with an empty path counts as cancelled.
    return m_ui.choose_file(filters, path) && !path.empty();
}

void ReaderController::go_to_page_dialog()
{
    if (!m_frame)
        return;
    const int32_t page = m_ui.go_to_page(*this, m_frame->page_count(), m_frame->current_page());
    // Pages count from 1; the desktop's dialog answers -1 when it is cancelled, and the frame then
    // stays where it is.
    if (page >= 1)
        (void)m_frame->go_to_page(page);
}

bool ReaderController::open_note_dialog(const AnnotationRequest& request)
{
    m_ui.open_note(*this, request);
    // The answer does not come back through the result: the desktop's open_note hands it to
    // apply_annotation. The result is therefore false even when the user has written a note.
    return false;
}

// text is only the starting text and is not changed; the answer takes the route of
// open_note_dialog.
bool ReaderController::prompt_text(SharedWString& text)
{
    AnnotationRequest request;
    request.kind = NOTE_KIND_PROMPT;
    request.text = text;
    return open_note_dialog(request);
}

// ---- clipboard, addresses and programs ----

void ReaderController::copy_to_clipboard(const SharedWString& text)
{
    // An empty selection leaves the clipboard as it was instead of clearing it.
    if (text.is_empty())
        return;
    (void)m_ui.copy_text(utf16_of(text));
}

bool ReaderController::open_web_address(const std::u16string& address)
{
    // Only web addresses go to the desktop's opener from here.
    const std::u16string low = lower(address.substr(0, 8));
    if (low.rfind(u"http://", 0) != 0 && low.rfind(u"https://", 0) != 0)
        return false;
    return m_ui.open_document(utf8(address));
}

bool ReaderController::open_web_address(const SharedWString& address)
{
    return open_web_address(utf16_of(address));
}

bool ReaderController::confirm_program(const std::u16string& what)
{
    const SharedWString name(what.c_str(), uint32_t(what.size()));
    return message_box_with_text(-1, STR_THIS_PAGE_WANTS_TO_START, MESSAGE_QUESTION, &name, 1);
}

bool ReaderController::launch_program(
    const std::u16string& program, const std::u16string& arguments)
{
    std::u16string path = program;
    // This name, in either case, stands for the program's own file and is replaced by the path
    // program_file gives; any other program is used as named.
    if (lower(program) == u"vorazoza_ua_pc.exe")
        path = program_file(u"vorazoza_ua_pc.exe");
    if (path.empty())
        return false;
    if (m_surface && m_surface->window())
        (void)platform::send_message(m_surface->window(), 0x8000 + 2, 0, 0);
    std::vector<std::string> args;
    // The whole text goes over as a single argument and is not split at blanks: "a b" arrives as
    // one argument.
    if (!arguments.empty())
        args.push_back(utf8(arguments));
    return m_ui.start_program(utf8(path), args);
}

bool ReaderController::start_external_app(const SharedWString& app, const SharedWString& argument)
{
    const std::u16string program = utf16_of(app);
    if (program.empty())
        return false;
    // Holds the program and its argument, and is both the text the user is asked about and the
    // text compared with the approval. A yes given for one argument thus does not cover another.
    std::u16string what = program;
    if (!argument.is_empty())
        what += u" " + utf16_of(argument);
    // A page never starts a program the user has not agreed to; the yes
    // just given to this very program (confirm_program_start) is not asked
    // for twice.
    const bool approved = m_approved_program == what;
    // Used up by this call whether it matched or not, so one approval covers at most one start.
    m_approved_program.clear();
    if (!approved && !confirm_program(what))
        return false;
    std::vector<std::string> args;
    if (!argument.is_empty())
        args.push_back(utf8(utf16_of(argument)));
    return m_ui.start_program(utf8(program), args);
}

void ReaderController::close_viewer()
{
    // The close is posted rather than sent, so the code that asked for it can finish before the
    // window handles it.
    if (m_surface && m_surface->window())
        (void)platform::post_message(m_surface->window(), platform::WM_CLOSE, 0, 0);
}

// ---- media ----

bool ReaderController::open_media_link(const SharedWString& link, int32_t width, int32_t height)
{
    const OebLink* shown = current_link();
    // A link is resolved against the document shown. A command page or a part of a book does not
    // serve as that base, so the link is refused.
    if (!shown || shown->is_command_page_or_book_part() || link.is_empty())
        return false;
    // Resolved inside the folder of the document shown; links that leave it fail.
    OebLink resolved;
    String path;
    if (!resolved.resolve(link, *shown) || !document_file_path(resolved, path))
        return false;
    const std::string file = path_to_utf8(path);
    const Rect area {200, 200, width, height};
    switch (media_link_kind(utf16_from_utf8(file))) {
    case MediaLinkKind::flash:
        return m_ui.play_media(file, area, true);
    case MediaLinkKind::media_player:
        return m_ui.play_media(file, area, false);
    case MediaLinkKind::program:
        // The program starts only after a yes, since the right side of the && is not reached
        // without one. The false of a refusal and that of a failed start are not told apart.
        return confirm_program(utf16_from_utf8(file)) && m_ui.start_program(file, {});
    case MediaLinkKind::document:
        break;
    }
    // A file that would run is the user's choice, never the page's.
    if (file_would_run(file))
        return confirm_program(utf16_from_utf8(file)) && m_ui.start_program(file, {});
    return m_ui.open_document(file);
}

bool ReaderController::build_audio_playlist(const TrackList& list, std::string& playlist_path)
{
    // Cleared first and set on the last step, so that after a failure the caller is left with an
    // empty path.
    playlist_path.clear();
    if (!m_frame || !m_frame->document())
        return false;
    const bool asx = m_ui.media_player_takes_asx();
    // The tracks come from the document shown unless the list names another book, which is then
    // opened relative to the link shown.
    Ref<PageDocument> book(m_frame->document());
    const SharedWString name(list.name.c_str(), uint32_t(list.name.size()));
    // Shared by the failures of the book and its records: it tells the user once, with the list's
    // name, and gives the false to return.
    auto unavailable = [&] {
        std::u16string text = resource_text(STR_THIS_AUDIO_FILE_IS_NOT) + u" " + list.name;
        (void)show_message(-1, text, MESSAGE_ERROR);
        return false;
    };
    if (!list.name.empty()) {
        OebLink link;
        if (!link.resolve(name, m_frame->link()) || !m_documents)
            return unavailable();
        book = m_documents->open(link, &m_frame->link());
        if (!book)
            return unavailable();
    }
    const std::string folder = path_to_utf8(m_environment.pages_folder);
    auto in_folder = [&](const std::string& file) {
        return folder.empty() || folder.back() == '/' ? folder + file : folder + "/" + file;
    };
    std::vector<std::string> tracks;
    const char* stem = "temp1_rec";
    for (size_t i = 0; i < list.tracks.size(); ++i) {
        Ref<DataSource> source = book->record_source(list.tracks[i], 0);
        uint32_t length = 0;
        if (!source || !source->length(&length))
            return unavailable();
        std::vector<uint8_t> bytes(length);
        uint32_t read = 0;
        // A track of length 0 is not read and becomes an empty file. A read that gives fewer bytes
        // than the length announced fails the whole playlist.
        if (length && (!source->read_range(0, bytes.data(), length, &read) || read != length))
            return unavailable();
        std::string file = in_folder(stem + std::to_string(i) + ".wma");
        if (!platform::save_file(file, bytes.data(), bytes.size())) {
            // A file that cannot be written gets a second name, and the new stem stays for the
            // tracks after it: if the second track is refused, the list is temp1_rec0.wma,
            // temp2_rec1.wma, temp2_rec2.wma. A failure under the second name ends the work.
            stem = "temp2_rec";
            file = in_folder(stem + std::to_string(i) + ".wma");
            if (!platform::save_file(file, bytes.data(), bytes.size())) {
                (void)message_box(int32_t(STR_ERROR), STR_MUSIC_PLAYER_NOT_FOUND, MESSAGE_ERROR);
                return false;
            }
        }
        tracks.push_back(file);
    }
    // Written after the tracks, so that it names only files that are already there. The kind of
    // playlist follows what the player of this ControllerUi takes.
    const std::string playlist = in_folder(asx ? "playlist.asx" : "playlist.pmp");
    const std::string bytes = asx ? asx_playlist(tracks) : pocket_playlist(tracks);
    if (!platform::save_file(playlist, bytes.data(), bytes.size())) {
        (void)message_box(int32_t(STR_ERROR), STR_ERROR_WHILE_CREATING_THE_PLAYLIST, MESSAGE_ERROR);
        return false;
    }
    playlist_path = playlist;
    return true;
}

bool ReaderController::play_audio_tracks(const std::u16string& track_list)
{
    std::string playlist;
    // build_audio_playlist has told the user about a failure to read or write, so nothing is added
    // here.
    if (!build_audio_playlist(parse_track_list(track_list), playlist))
        return false;
    if (m_ui.play_playlist(playlist))
        return true;
    // Asked with yes and no, so the answer is compared with BOX_YES and not with the BOX_OK of
    // show_message. A yes opens the player's page, but the result stays false because nothing is
    // playing.
    if (m_ui.message_box(
            resource_text(STR_NO_MEDIA_PLAYER_COULD_PLAY), std::u16string(), platform::MB_YESNO)
        == BOX_YES)
        open_web_address(m_environment.media_player_page);
    return false;
}

bool ReaderController::play_audio_tracks_and_record(const std::u16string& track_list)
{
    // The recorder appears only once the tracks have been handed to a player.
    if (!play_audio_tracks(track_list))
        return false;
    show_recorder();
    return true;
}

void ReaderController::show_recorder()
{
    if (!m_frame)
        return;
    const Rect& a = m_frame->area();
    // 150 left of the area's right edge, at its top: an area at x 0 with a width of 800 puts the
    // recorder at 650.
    const Point at {a.x + a.width - 150, a.y};
    m_ui.show_recorder(at);
    if (!m_surface)
        return;
    // Made on the first use and kept, so later calls only show it again at the new place.
    if (!m_recorder) {
        // The recording lies in the program's own folder of generated
        // files, never in the current folder.
        String path;
        if (!join_file_name(m_environment.pages_folder, path, RecorderControl::FILE_NAME))
            return;
        m_recorder = std::make_unique<RecorderControl>(
            &m_recorder_figures, m_surface, path, m_environment.capture_device);
    }
    m_recorder->show(at, true);
}

// ---- the popup list ----

bool ReaderController::show_popup_list(
    const std::vector<PopupItem>& items, const Point& at, bool centre, bool take_focus)
{
    // One list at a time. The old one goes before the checks, so it is closed even when no new one
    // can be shown.
    close_popup_list();
    if (!m_surface || items.empty())
        return false;
    auto popup = std::make_unique<PopupList>(m_surface, m_frame, false);
    for (const PopupItem& item : items) {
        LinkActionRef action;
        // An item without a method gets no action and is only text; flash messages and text popups
        // are items of this kind.
        if (item.method) {
            action = make_counted<LinkAction>();
            if (!action)
                return false;
            action->set_command_with_argument(
                uint16_t(item.object), uint16_t(item.method), item.argument);
        }
        // A full list keeps what it has: the popup shows that much.
        if (popup->list().add_item(item.text, item.flags, action))
            break;
    }
    // The place and the focus rule are set before the popup is made visible, because they govern
    // how it appears.
    popup->set_anchor(at, centre);
    popup->set_focus_on_show(take_focus);
    if (!popup->set_visible(true))
        return false;
    // Kept only once it is visible; on the earlier returns the local pointer destroys the popup
    // and m_popup_list stays empty.
    m_popup_list = std::move(popup);
    return true;
}

void ReaderController::close_popup_list()
{
    if (m_popup_list)
        (void)m_popup_list->set_visible(false);
    m_popup_list.reset();
}

// ---- the go-to-page and note dialogs ----

namespace {

using platform::ModalDialog;

// These numbers find the controls in the dialog templates, so they have to change together with
// the templates.
constexpr uint32_t GO_TO_LABEL = 1052, GO_TO_RANGE = 1029, GO_TO_FIELD = 1021, GO_TO_BUTTON = 1023;
constexpr uint32_t NOTE_FIELD = 1059, NOTE_DELETE = 20004;

std::u16string decimal(int32_t n)
{
    return utf16_from_utf8(std::to_string(n));
}

// The dialog centred over the record's rectangle, which is relative to the
// owner's screen position (the screen's top-left without an owner).
void centre_over_frame(platform::WindowHandle dialog, const GoToPageDialog& record)
{
    using namespace platform;
    IntRect owner;
    if (!record.owner || !get_window_rect(record.owner, owner))
        owner = IntRect {};
    const IntRect self = kit_window_rect(dialog);
    // The owner's place on the screen, plus the frame's place in the owner, plus half the room
    // left over: owner at 100, frame at 20 with a width of 600 and a dialog 200 wide give 100 + 20
    // + 200 = 320.
    const int32_t x = owner.left + record.frame.left + (record.frame.width() - self.width()) / 2;
    const int32_t y = owner.top + record.frame.top + (record.frame.height() - self.height()) / 2;
    (void)move_kit_window(dialog, x, y);
}

// Sets the text of a control of the dialog.
void set_item(platform::WindowHandle dialog, uint32_t id, const std::u16string& text)
{
    (void)platform::set_kit_text(platform::get_dlg_item(dialog, id), text);
}

// Works directly on the GoToPageDialog record, which must outlive it: on_init reads the page count
// and the page shown from it, and on_ok writes the answer to current_page.
class GoToPage final : public ModalDialog {
public:
    GoToPage(const platform::DialogTemplate& table, GoToPageDialog& record)
        : ModalDialog(table, resource_text)
        , m_record(record)
    {
    }
    void on_init() override
    {
        using namespace platform;
        // Gives the record the window's handle while the dialog runs; GoToPageDialog::run clears
        // it afterwards.
        m_record.dialog = window();
        if (!m_record.frame.is_empty())
            centre_over_frame(window(), m_record);
        (void)set_kit_topmost(window(), true);
        (void)set_kit_text(window(), resource_text(STR_GO_TO_PAGE));
        set_item(window(), GO_TO_LABEL, resource_text(STR_ENTER_A_PAGE_NUMBER));
        set_item(window(), GO_TO_BUTTON, resource_text(STR_GO_TO_5171));
        set_item(window(), GO_TO_RANGE, u"1 - " + decimal(m_record.page_count));
        set_item(window(), GO_TO_FIELD, decimal(m_record.current_page));
        (void)set_kit_focus(get_dlg_item(window(), GO_TO_FIELD));
    }
    // OK and the dialog's own Go button take the page alike; a text that
    // names no page keeps the dialog open and the user is told which pages
    // there are.
    bool on_ok() override
    {
        using namespace platform;
        WindowHandle field = get_dlg_item(window(), GO_TO_FIELD);
        const int32_t page = go_to_page_answer(kit_text(field), m_record.page_count);
        if (page > 0) {
            m_record.current_page = page;
            return true;
        }
        // Zero marks that there is no valid answer yet. GoToPageDialog::run puts the earlier page
        // back if the user then cancels.
        m_record.current_page = 0;
        std::u16string text = resource_text(STR_ENTER_A_PAGE_NUMBER_FROM);
        if (const size_t at = text.find(u"%1"); at != std::u16string::npos)
            text.replace(at, 2, decimal(m_record.page_count));
        (void)kit_message_box(
            window(), text, resource_text(STR_GO_TO_PAGE), message_box_flags(MESSAGE_WARNING));
        (void)set_kit_focus(field);
        return false;
    }
    bool on_command(uint32_t id) override
    {
        if (id != GO_TO_BUTTON)
            return false;
        // The button is not the dialog's OK, so it has to run the same check and end the dialog
        // itself. A refused text still counts as a handled command.
        if (on_ok())
            (void)platform::end_dialog(window(), 1);
        return true;
    }

private:
    GoToPageDialog& m_record;
};

// Edits the text it is given by reference, which run_note_dialog makes a copy; the kind of
// annotation only chooses the title.
class NoteDialog final : public ModalDialog {
public:
    NoteDialog(const platform::DialogTemplate& table, AnnotationKind kind, std::u16string& text)
        : ModalDialog(table, resource_text)
        , m_kind(kind)
        , m_text(text)
    {
    }
    void on_init() override
    {
        using namespace platform;
        (void)set_kit_text(
            window(), resource_text(m_kind == ANNOTATION_CORRECTION ? STR_MODIFY_5089 : STR_NOTE));
        set_item(window(), NOTE_FIELD, m_text);
        // The OK button carries the label for closing, so closing with it keeps the note.
        set_item(window(), IDOK, resource_text(STR_CLOSE));
        set_item(window(), NOTE_DELETE, resource_text(STR_DELETE));
        (void)set_kit_focus(get_dlg_item(window(), NOTE_FIELD));
    }
    // Close gives what the field holds.
    bool on_ok() override
    {
        m_text = platform::kit_text(platform::get_dlg_item(window(), NOTE_FIELD));
        return true;
    }
    bool on_command(uint32_t id) override
    {
        if (id != NOTE_DELETE)
            return false;
        // Delete applies an empty text, whatever the field holds.
        m_text.clear();
        (void)platform::end_dialog(window(), 1);
        return true;
    }

private:
    AnnotationKind m_kind;
    std::u16string& m_text;
};

} // namespace

// Reads leading blanks and then digits: " 12abc" is 12. "abc", "-3" and "0" give 0, which means no
// page. A number beyond the end means the last page: 999 of 250 gives 250.
int32_t go_to_page_answer(const std::u16string& text, int32_t page_count)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    int64_t n = 0;
    // Held at INT32_MAX after each digit, so a long row of digits ends as a large number and not
    // as an overflow.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        n = std::min<int64_t>(n * 10 + (text[i] - u'0'), int64_t(INT32_MAX));
    if (n == 0)
        return 0;
    return n >= page_count ? page_count : int32_t(n);
}

bool GoToPageDialog::run()
{
    const platform::DialogTemplate* table = dialog_template(DIALOG_GO_TO_PAGE);
    // Without pages there is no valid answer, and on_ok would never let the dialog close with one.
    if (!table || page_count <= 0)
        return false;
    // Remembered because on_ok sets current_page to 0 for a text that names no page; without it,
    // cancelling after such a try would lose the page shown.
    const int32_t shown = current_page;
    GoToPage dialog_of_page(*table, *this);
    const bool confirmed = dialog_of_page.run(owner);
    dialog = nullptr;
    if (confirmed && current_page > 0)
        return true;
    current_page = shown;
    return false;
}

bool run_note_dialog(platform::WindowHandle owner, AnnotationKind kind, std::u16string& text)
{
    const platform::DialogTemplate* table = dialog_template(DIALOG_NOTE);
    if (!table)
        return false;
    // The dialog writes into this copy, so text changes only when it is confirmed. Deleting also
    // confirms, with an empty text.
    std::u16string written = text;
    NoteDialog note(*table, kind, written);
    if (!note.run(owner))
        return false;
    text = written;
    return true;
}

// ---- the desktop's pieces ----

namespace {

platform::WindowHandle owner_of(ReaderController& controller)
{
    DrawingContext* surface = controller.surface();
    platform::WindowHandle w = surface ? surface->window() : nullptr;
    platform::WindowHandle top = w ? platform::top_level_of(w) : nullptr;
    // Falls back to the surface's own window when no top-level window is found, and is null
    // without a surface.
    return top ? top : w;
}

// The rectangle of the controller's window relative to the owner's screen
// position; empty when either is missing.
platform::IntRect frame_in_owner(ReaderController& controller, platform::WindowHandle owner)
{
    DrawingContext* surface = controller.surface();
    platform::WindowHandle w = surface ? surface->window() : nullptr;
    platform::IntRect frame, top;
    if (!w || !owner || !platform::get_window_rect(w, frame)
        || !platform::get_window_rect(owner, top))
        return {};
    // Both rectangles are on the screen, so taking away the owner's corner gives the place inside
    // it: a window at 150 in an owner at 100 lies at 50. centre_over_frame adds the owner's place
    // again.
    return {
        frame.left - top.left, frame.top - top.top, frame.right - top.left, frame.bottom - top.top};
}

// Carries out the controller's requests with the dialog kit, the clipboard and the desktop. Popups
// go back to the controller, which owns the list, and media goes to the one window kept here.
class DesktopControllerUi final : public ControllerUi {
public:
    int message_box(
        const std::u16string& text, const std::u16string& caption, uint32_t type) override
    {
        return platform::kit_message_box(nullptr, text, caption, type);
    }
    bool choose_file(const std::vector<std::pair<std::u16string, std::u16string>>& filters,
        std::u16string& path) override
    {
        platform::FileChooserRequest request;
        request.open = true;
        request.filters = filters;
        return platform::kit_choose_file(request, path);
    }
    int32_t go_to_page(ReaderController& controller, int32_t count, int32_t current) override
    {
        GoToPageDialog dialog;
        dialog.page_count = count;
        dialog.current_page = current;
        dialog.owner = owner_of(controller);
        dialog.frame = frame_in_owner(controller, dialog.owner);
        return dialog.run() ? dialog.current_page : -1;
    }
    void open_note(ReaderController& controller, const AnnotationRequest& request) override
    {
        std::u16string text = utf16_of(request.text);
        // A cancelled dialog applies nothing, so the annotation stays as it was.
        if (!run_note_dialog(owner_of(controller), request.kind, text))
            return;
        // A copy of the request with only the text replaced, so that apply_annotation still sees
        // what the note belongs to. A deleted note arrives as an empty text.
        AnnotationRequest answer = request;
        answer.text = shared_of(text);
        controller.apply_annotation(answer);
    }
    bool show_popup(ReaderController& controller, const std::vector<PopupItem>& items,
        const Point& at, bool centre, bool focus) override
    {
        return controller.show_popup_list(items, at, centre, focus);
    }
    void close_popup(ReaderController& controller) override { controller.close_popup_list(); }
    uint32_t track_menu(
        const std::vector<std::pair<uint32_t, std::u16string>>& items, const Point& at) override
    {
        platform::Menu menu;
        for (const auto& [id, text] : items) {
            // An id of 0 stands for a separator and so cannot be a command; 0 is also the result
            // when nothing is chosen.
            if (id == 0)
                menu.append_separator();
            else
                menu.append(id, text);
        }
        // The menu belongs to the window the selection was made in (it has
        // the keyboard focus), at the point of its client area on the screen.
        platform::WindowHandle owner = platform::get_focus();
        platform::IntPoint p {at.x, at.y};
        if (!owner || !platform::client_to_screen(owner, p))
            return 0;
        return platform::track_popup_menu(menu, platform::TPM_RETURNCMD, p.x, p.y, owner);
    }
    bool copy_text(const std::u16string& text) override
    {
        return platform::set_clipboard_text(text);
    }
    bool open_document(const std::string& target) override
    {
        return platform::open_with_desktop(target);
    }
    bool start_program(const std::string& program, const std::vector<std::string>& args) override
    {
        return platform::spawn_detached(program, args);
    }
    bool play_media(const std::string& path, const Rect& area, bool flash) override
    {
        // The place is set before the file plays, for both kinds of player.
        m_media_window.set_rect(area);
        return flash ? m_media_window.play_flash(path) : m_media_window.play_media(path);
    }
    bool play_playlist(const std::string& path) override
    {
        // The hosted player reads no ASX: the playlist's own entries play
        // in the background player, so the user stays in the program. A
        // list it cannot play goes to the desktop's player.
        if (m_media_window.play_background_list(asx_entries(playlist_text(path))))
            return true;
        return platform::open_with_desktop(path);
    }
    MediaHostWindow* media_window() override { return &m_media_window; }
    // Makes build_audio_playlist write the ASX form, which play_playlist above reads back with
    // asx_entries.
    bool media_player_takes_asx() override { return true; }
    // Nothing to do here: the controller shows its own RecorderControl right after this call.
    void show_recorder(const Point&) override { }

private:
    // The text of a playlist file; empty when it cannot be read or is far
    // larger than a playlist is.
    static std::string playlist_text(const std::string& path)
    {
        // 1 << 20 is 1048576 bytes; a larger file is not read at all.
        constexpr uint32_t LARGEST = 1 << 20;
        Win32File file(path_from_utf8(path), FILE_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ, 0);
        const uint32_t size = file.is_open() ? file.file_size() : 0;
        if (size == 0 || size > LARGEST)
            return std::string();
        std::string text(size, '\0');
        // A short read gives an empty text, so that half a playlist is not played as if it were
        // whole.
        if (file.read(text.data(), size) != size)
            return std::string();
        return text;
    }

    // The controller's media window, made on the first play.
    MediaHostWindow m_media_window;
};

} // namespace

std::unique_ptr<ControllerUi> make_desktop_controller_ui()
{
    return std::make_unique<DesktopControllerUi>();
}

} // namespace quil
