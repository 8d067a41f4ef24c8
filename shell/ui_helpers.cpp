// The shell's window, dialog and text helpers over the native kit.
#include "shell/ui_helpers.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "platform/sys/dynlib_sys.h"

namespace quil {

using namespace platform;

std::u16string utf16_of(const String& text)
{
    if (text.is_empty())
        return {};
    String copy = text;
    if (copy.code_page() != CODEPAGE_UTF16 && !copy.to_utf16())
        return {};
    const char16_t* p = copy.wide_data();
    return p ? std::u16string(p, copy.byte_length() / 2) : std::u16string();
}

String string_of(const std::u16string& text)
{
    String out(u"");
    out.assign(text.data(), uint32_t(text.size() * 2), CODEPAGE_UTF16);
    return out;
}

std::u16string resource_text(uint32_t id)
{
    String s;
    if (!load_resource_text(id, s))
        return {};
    return utf16_of(s);
}

TextLookup resource_texts()
{
    return [](uint32_t id) { return resource_text(id); };
}

void show_html_help(WindowHandle owner, const String& help_file, const String* topic)
{
    // The viewer is a library found by name; where none is installed help does nothing.
    LibraryHandle lib = load_library("HHCtrl.ocx");
    if (!lib)
        return;
    using HtmlHelp = void* (*)(WindowHandle, const char*, uint32_t, uintptr_t);
    auto show = reinterpret_cast<HtmlHelp>(library_function(lib, "HtmlHelpA"));
    if (show) {
        String target = help_file;
        if (topic && !topic->is_empty()) {
            target.append(String("::/", CODEPAGE_UTF8));
            target.append(*topic);
        }
        if (target.convert_to(CODEPAGE_ANSI)) {
            constexpr uint32_t HH_DISPLAY_TOPIC = 0;
            show(owner, target.c_str(), HH_DISPLAY_TOPIC, 0);
        }
    }
    unload_library(lib);
}

// A modern system answers as the newest version the program knows of.
bool is_windows_2000_or_later()
{
    return true;
}

bool is_windows_xp_or_later()
{
    return true;
}

int32_t get_platform_kind()
{
    return 4;
}

bool poll_abort_request()
{
    return false;
}

} // namespace quil
