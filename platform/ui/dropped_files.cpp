// Dropped files: which windows take them, where a drop goes, and the paths
// of the desktop's URI lists.
#include "platform/ui/dropped_files.h"

#include "platform/text/code_page_converter.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_system_internal.h"

namespace quil::platform {

namespace {

constexpr int CODE_PAGE_UTF8 = 65001;

// The value of one hex digit in either case ("c" gives 12), or -1, which path_of_file_uri takes as
// a broken escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Starts with the scheme, in any case.
bool has_file_scheme(std::string_view uri)
{
    constexpr std::string_view SCHEME = "file:";
    if (uri.size() < SCHEME.size())
        return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter; ":" (0x3A) has the bit
    // already and stays as it is.
    for (size_t i = 0; i < SCHEME.size(); ++i)
        if (char(uri[i] | 0x20) != SCHEME[i])
            return false;
    return true;
}

bool host_is_local(std::string_view host)
{
    constexpr std::string_view LOCAL = "localhost";
    if (host.empty())
        return true;
    if (host.size() != LOCAL.size())
        return false;
    for (size_t i = 0; i < LOCAL.size(); ++i)
        if (char(host[i] | 0x20) != LOCAL[i])
            return false;
    return true;
}

// Whether the bytes are well-formed UTF-8: the converter would put U+FFFD
// in place of others, which names another file.
bool is_utf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        // Unsigned, because a plain char may be negative and would spoil the comparisons and
        // shifts below.
        auto c = uint8_t(bytes[i]);
        // The number of continuation bytes the lead byte calls for; 4 marks a byte that cannot
        // lead, such as a stray 0x80.
        size_t more = c < 0x80 ? 0
            : (c >> 5) == 0x6  ? 1
            : (c >> 4) == 0xE  ? 2
            : (c >> 3) == 0x1E ? 3
                               : 4;
        // 0xC0 and 0xC1 could only start over-long forms. The size test refuses a character cut
        // off by the end and keeps bytes[i + k] below in range.
        if (more == 4 || (more == 1 && c < 0xC2) || bytes.size() - i <= more)
            return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes. E2
        // 82 AC gives 2, then 0x82, then 0x20AC.
        uint32_t value = more == 0 ? c : c & (0x3F >> more);
        for (size_t k = 1; k <= more; ++k) {
            auto t = uint8_t(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (t & 0x3F);
        }
        // Over-long forms, surrogates and values past U+10FFFF.
        if ((more == 2 && value < 0x800) || (more == 3 && (value < 0x10000 || value > 0x10FFFF))
            || (value >= 0xD800 && value < 0xE000))
            return false;
        i += more + 1;
    }
    return true;
}

// The path of one file URI; false when the URI names no local file.
bool path_of_file_uri(std::string_view uri, std::u16string& out)
{
    if (!has_file_scheme(uri))
        return false;
    std::string_view rest = uri.substr(5);
    // Looked for before the escapes are decoded, so a file name may still hold these characters as
    // "%3F" and "%23".
    if (rest.find_first_of("?#") != std::string_view::npos)
        return false;
    // "file:///path" and "file://localhost/path"; "file:/path" has no authority.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos || !host_is_local(rest.substr(0, slash)))
            return false;
        // The slash itself stays, as the path must start with it: "localhost/a" leaves "/a".
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    // The escapes are decoded once: "%2541" is the three characters "%41".
    std::string bytes;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c != '%') {
            bytes += c;
            continue;
        }
        // Both digits must lie inside the text: "%41" at the very end passes, "%4" there gives -1
        // and the URI is refused.
        int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        // One byte, not one character: "%C3%A9" takes two rounds to make a single letter, so UTF-8
        // is checked only on the whole path.
        char decoded = char(high * 16 + low);
        // A NUL would cut the path short and a slash would make two names of one.
        if (decoded == '\0' || decoded == '/')
            return false;
        bytes += decoded;
        i += 2;
    }
    if (!is_utf8(bytes))
        return false;
    // No counting pass is needed: UTF-8 of 1, 2 or 3 bytes becomes one unit and of 4 bytes two, so
    // the units never outnumber the bytes. The surplus is cut off afterwards.
    out.assign(bytes.size(), u'\0');
    size_t units = 0;
    if (!multibyte_to_utf16(CODE_PAGE_UTF8, reinterpret_cast<const uint8_t*>(bytes.data()),
            bytes.size(), out.data(), out.size(), units)
        || units > out.size())
        return false;
    out.resize(units);
    return true;
}

} // namespace

bool drag_accept_files(WindowHandle window, bool accept)
{
    WinState* s = state_of(window);
    if (!s)
        return false;
    s->accepts_files = accept;
    return true;
}

bool accepts_dropped_files(WindowHandle window)
{
    const WinState* s = state_of(window);
    return s && s->accepts_files;
}

// The point goes to screen coordinates for window_from_point, then the walk climbs from the window
// found there to the first that accepts files.
WindowHandle drop_target_at(WindowHandle top, IntPoint client)
{
    IntPoint screen = client;
    if (!client_to_screen(top, screen))
        return nullptr;
    for (WindowHandle h = window_from_point(top, screen); h; h = window_parent(h)) {
        if (accepts_dropped_files(h))
            return h;
        // top is asked before the walk stops, but nothing above it is, even if it has a parent.
        if (h == top)
            break;
    }
    return nullptr;
}

bool deliver_dropped_files(
    WindowHandle top, IntPoint client, const std::vector<std::u16string>& paths)
{
    WindowHandle target = paths.empty() ? nullptr : drop_target_at(top, client);
    if (!target)
        return false;
    DroppedFiles drop {paths};
    // The message must be sent, not posted: its wparam points at a local that is gone once this
    // function returns.
    send_message(target, WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
    return true;
}

std::vector<std::u16string> file_paths_of_uri_list(std::string_view list)
{
    std::vector<std::u16string> paths;
    while (!list.empty()) {
        size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // The last line may have no line feed. npos + 1 would wrap to 0, remove nothing and keep
        // the loop running for ever, so the whole rest is taken instead.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::u16string path;
        // A line that gives no path is skipped without failing the list, so one foreign URI does
        // not lose the other files.
        if (!line.empty() && line[0] != '#' && path_of_file_uri(line, path))
            paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace quil::platform
