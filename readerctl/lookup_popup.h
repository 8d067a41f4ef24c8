// LookupWindow: the lookup popup, a small tool window that looks one word
// up in every dictionary of the library at once. Its top page shows the
// word and the popup's controls; its result page lists the matches of the
// last lookup, which its script reads through the page's external methods;
// a reader view shows the entry the user chose. The main window keeps one
// popup and shows it (activate), or asks for a lookup of the clipboard's
// text next to the mouse pointer (activate with the clipboard flag).
//
// The two pages are web pages in browser hosts, answering their scripts'
// external calls; the reader view is lent by the program (LookupReaderView
// stands in for it). The popup fixes only the names the pages use: the
// script function "set_word" and the external methods below.
//
// Typical use (the main window):
//     LookupWindow popup(view, program_folder);
//     if (!popup.create(main_window))
//         popup.activate(false);
//
// User-interface thread only. The pause before the clipboard is read is a
// window timer, never a wait on this thread.
#pragma once

#include "browser/browser_host.h"
#include "core/chars/shared_wstring.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class DictionaryShelf;
class DocumentManager;

// The window's class, title and first size; the top page's height and the
// popup's height with results.
inline constexpr char LOOKUP_CLASS_NAME[] = "QuilLookup";
inline constexpr char LOOKUP_TITLE[] = "Quillstone Lookup";
constexpr int32_t LOOKUP_WIDTH = 330, LOOKUP_HEIGHT = 60;
constexpr int32_t LOOKUP_TOP_HEIGHT = 60;
constexpr int32_t LOOKUP_RESULTS_HEIGHT = 280;
// How far below the mouse pointer the popup opens, and how long after the
// request the clipboard is read.
constexpr int32_t LOOKUP_POINTER_GAP = 10;
constexpr uint32_t LOOKUP_CLIPBOARD_DELAY_MS = 500;
// The main window's message that asks for a clipboard lookup (its command
// CMD_LOOKUP_POPUP shows the popup).
constexpr uint32_t MESSAGE_CLIPBOARD_LOOKUP = 0x8000 + 25;
// A match identifier is group * LOOKUP_GROUP_STEP + match.
constexpr uint32_t LOOKUP_GROUP_STEP = 1000;
// The pages, relative to the program folder.
inline constexpr char16_t LOOKUP_TOP_PAGE[] = u"html/lookup/top.htm";
inline constexpr char16_t LOOKUP_RESULT_PAGE[] = u"html/lookup/result.htm";

// The reader view of the popup with its own session: its document manager,
// the library's dictionaries, and its controller showing one entry.
// (Stands in for the reader view host until it is built.)
class LookupReaderView {
public:
    virtual ~LookupReaderView() = default;
    virtual bool create(platform::WindowHandle parent) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual bool is_visible() = 0;
    virtual void move(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual DocumentManager* documents() = 0;
    virtual DictionaryShelf* library() = 0;
    // The entry of the dictionary at the (percent-encoded) path.
    virtual bool show_dictionary_entry(const SharedWString& path, int32_t entry) = 0;
};

// The pointer's place on the screen: the window system's own query unless
// the popup is given another one.
class PointerPosition {
public:
    virtual bool pointer(int32_t& x, int32_t& y) = 0;

protected:
    virtual ~PointerPosition() = default;
};
PointerPosition& screen_pointer();

// One matching index entry, and one dictionary with its matches.
struct DictionaryMatch {
    SharedWString headword;
    SharedWString grammar_groups; // joined by ","
    int32_t entry_number = -1;
};
struct DictionaryMatches {
    SharedWString name;
    SharedWString path; // percent-encoded as a URI component
    std::vector<DictionaryMatch> matches;
};

// The clipboard's text as a block holds it: up to its terminating zero, and
// never past the block's end.
std::u16string clipboard_block_text(const char16_t* block, size_t units);

class LookupWindow;

// The popup's top page: the word and the controls. Host options: no
// context menu, no border or scroll bars.
class LookupTopPage : public BrowserHost {
public:
    LookupTopPage(LookupWindow& popup, platform::WindowHandle parent);
    void set_word(const SharedWString& word);
    uint32_t on_external_call(const ExternalOrigin& origin, const String& name,
        const std::vector<ExternalValue>& arguments, ExternalValue* result) override;

private:
    LookupWindow& m_popup;
};

// The popup's result page: the matches of the last lookup.
class LookupResultPage : public BrowserHost {
public:
    LookupResultPage(LookupWindow& popup, platform::WindowHandle parent);
    uint32_t on_external_call(const ExternalOrigin& origin, const String& name,
        const std::vector<ExternalValue>& arguments, ExternalValue* result) override;

private:
    LookupWindow& m_popup;
};

class LookupWindow {
public:
    LookupWindow(
        LookupReaderView& view, const std::u16string& folder, PointerPosition* pointer = nullptr);
    ~LookupWindow();
    LookupWindow(const LookupWindow&) = delete;
    LookupWindow& operator=(const LookupWindow&) = delete;

    // True on failure (false when the window was made); it starts hidden.
    bool create(platform::WindowHandle owner);
    // Shows the popup. With the clipboard flag it moves under the pointer
    // and reads the clipboard after a pause (a timer): the answer is then
    // whether the lookup was set going.
    bool activate(bool from_clipboard);
    // The pause is over: the clipboard's text is looked up; false when it
    // holds none.
    bool look_up_clipboard();
    bool look_up(const SharedWString& text);
    bool show_definition(const SharedWString& identifier);
    bool show_results();

    // ---- what the pages read ----
    const std::vector<DictionaryMatches>& dictionaries() const { return m_dictionaries; }
    const std::vector<DictionaryMatches>& results() const { return m_results; }
    uint32_t cursor() const { return m_cursor; }
    SharedWString next_dictionary();

    platform::WindowHandle window() const { return m_window; }
    // Null until the window is made.
    LookupTopPage* top_page() { return m_top.get(); }
    LookupResultPage* result_page() { return m_result.get(); }
    LookupReaderView& reader_view() { return m_view; }
    uintptr_t clipboard_timer() const { return m_clipboard_timer; }

private:
    static intptr_t window_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    intptr_t handle(uint32_t message, uintptr_t wparam, intptr_t lparam);
    void build_children();
    void lay_out();
    void collect_dictionaries();
    bool find_word(const SharedWString& word);
    std::u16string page_path(const char16_t* page) const;

    LookupReaderView& m_view;
    std::u16string m_folder;
    PointerPosition* m_pointer;
    platform::WindowHandle m_window = nullptr;
    bool m_registered = false;
    std::unique_ptr<LookupTopPage> m_top;
    std::unique_ptr<LookupResultPage> m_result;
    std::vector<DictionaryMatches> m_dictionaries;
    std::vector<DictionaryMatches> m_results;
    uint32_t m_cursor = 0;
    std::u16string m_result_path;
    uintptr_t m_clipboard_timer = 0;
};

// Loads the hook library of the program folder and installs or removes its
// hook; nothing when it or its function is missing.
void set_lookup_hook(const std::u16string& program_folder, bool install);

} // namespace quil
