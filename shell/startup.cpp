// The start-up: the real service behind each process-wide hook, installed
// in one place, and the check that none of them is missing.
#include "shell/startup.h"

#include "bookfile/book_index_access.h"
#include "bookfile/content_tokens.h"
#include "core/text/text_utils.h"
#include "database/book_index_tables.h"
#include "database/page_document.h"
#include "layout/document_scanner.h"
#include "layout/markup_tokenizer.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_clipboard.h"
#include "platform/ui/gtk/tray_indicator.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/gtk/kit_gtk.h"
#include "platform/ui/menu/gtk/menu_gtk.h"
#include "platform/ui/tray.h"
#include "platform/web/webkit/web_view_webkit.h"
#include "resources/string_table.h"
#include "script/char_entity_table.h"
#include "script/keyword_trie.h"
#include "widgets/ui_resources.h"

#include <memory>

namespace quil {

namespace {

// Named references decode through the entity name trie and the character
// entity table.
bool resolve_entity_name(const char16_t* name, uint32_t length, uint32_t& character)
{
    uint16_t index = 0;
    if (!lookup_entity_name(name, int32_t(length), index) || index == 0)
        return false;
    character = char_entry_code(index);
    return character != 0;
}

// The program's resources as the widgets ask for them: the compiled string
// table. No bitmaps or icons are compiled in yet.
class ProgramResources : public ResourceSource {
public:
    bool string(uint32_t id, std::u16string& out) override
    {
        const char16_t* text = string_table_text(id);
        if (!text)
            return false;
        out = text;
        return true;
    }
    bool bitmap(uint32_t, const uint8_t*& data, size_t& size) override
    {
        data = nullptr;
        size = 0;
        return false;
    }
    bool icon_group(uint32_t, std::vector<IconEntry>& out) override
    {
        out.clear();
        return false;
    }
};

ProgramResources g_program_resources;

// The dialog kit on the GTK display, made the first time the start-up finds
// that display running; it lives as long as the process.
std::unique_ptr<platform::KitBackend> g_gtk_kit;

// Dialogs, message boxes and choosers run on the display in use: GTK's own
// kit on the GTK display. A headless display has no kit (dialogs fail).
void install_dialog_kit()
{
    if (!platform::gtk_display_running())
        return;
    if (!g_gtk_kit)
        g_gtk_kit = platform::make_gtk_kit();
    if (g_gtk_kit)
        platform::set_kit_backend(g_gtk_kit.get());
}

// The tray icon shows in the desktop's status-notifier tray when one runs.
void install_tray()
{
    if (platform::gtk_display_running())
        platform::set_tray_backend(platform::indicator_tray());
}

// Copies go to the desktop's clipboard on the GTK display; a headless
// display has none.
void install_clipboard()
{
    if (platform::gtk_display_running())
        platform::set_clipboard_backend(platform::gtk_clipboard());
}

// Menu bars, pop-up menus and accelerators are GTK's menus on the GTK display; a
// headless display keeps its menus in their models.
std::unique_ptr<platform::MenuBackend> g_gtk_menus;

void install_menus()
{
    if (!platform::gtk_display_running())
        return;
    if (!g_gtk_menus)
        g_gtk_menus = platform::make_gtk_menus();
    if (g_gtk_menus)
        platform::set_menu_backend(g_gtk_menus.get());
}

// Web pages show in WebKit views on the GTK display; a headless display
// has no web view (page objects keep their operations, which do nothing).
void install_web_views()
{
    if (platform::gtk_display_running())
        platform::set_web_view_factory(platform::webkit_web_views());
}

struct ProcessService {
    const char* name;
    bool (*installed)();
};

const ProcessService SERVICES[] = {
    {"entity resolver", [] { return entity_resolver() != nullptr; }},
    {"book index access", [] { return book_index_access() != nullptr; }},
    {"resource source", [] { return resource_source() != nullptr; }},
    {"content tokenizer", [] { return content_tokenizer_factory() != nullptr; }},
    {"scanner factory", [] { return scanner_factory() != nullptr; }},
    // Needed only where there is a display to show dialogs on.
    {"dialog kit",
        [] { return !platform::gtk_display_running() || platform::kit_backend() != nullptr; }},
    // Needed only where a status-notifier tray runs.
    {"tray", [] { return platform::tray_backend() || !platform::indicator_tray_available(); }},
    {"menus",
        [] { return !platform::gtk_display_running() || platform::menu_backend() != nullptr; }},
    {"web views",
        [] { return !platform::gtk_display_running() || platform::web_view_factory() != nullptr; }},
};

} // namespace

void install_process_services()
{
    set_entity_resolver(resolve_entity_name);
    install_book_index_tables();
    set_resource_source(&g_program_resources);
    // The book reader reads a book's head, and page documents search their
    // text, through the layout engine.
    set_content_tokenizer_factory(make_markup_tokenizer);
    set_scanner_factory(make_document_scanner);
    install_dialog_kit();
    install_tray();
    install_clipboard();
    install_menus();
    install_web_views();
    // Still served by layers to come, each of which installs its own here:
    // the program's message box for the XML helpers, the command-line runner
    // that starts the installed reader.
}

std::vector<std::string> missing_process_services()
{
    std::vector<std::string> missing;
    for (const ProcessService& service : SERVICES)
        if (!service.installed())
            missing.emplace_back(service.name);
    return missing;
}

} // namespace quil
