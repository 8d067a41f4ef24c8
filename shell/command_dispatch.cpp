// The command dispatch of the main window.
#include "shell/command_dispatch.h"

#include "core/files/dir_walk.h"
#include "core/files/string_file.h"
#include "core/program/program_folders.h"
#include "devices/setup_info.h"
#include "platform/ui/kit/modal_dialog.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/native_controls.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "shell/main_window_messages.h"
#include "shell/posted_strings.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/ui_helpers.h"
#include "widgets/reader_command_numbers.h"

#include <iterator>
#include <string>

namespace quil {

using namespace platform;

namespace {

// The word a help page's address ends with.
const char16_t* help_word(uint32_t command)
{
    // Each of the five help rows in TABLE has a case here. open_help passes the word on untested
    // and help_address appends it as text, which null is not, so a new row that runs open_help
    // needs a case here as well.
    switch (command) {
    case MENU_HELP_QUIL_READER_HELP:
        return u"Help";
    case MENU_HELP_CUSTOMER_ONLINE_SUPPORT:
        return u"Support";
    case MENU_HELP_KEYBOARD_SHORTCUTS:
        return u"Shortcuts";
    case MENU_HELP_HOT_TIPS:
        return u"Tips";
    case MENU_HELP_PROVIDE_FEEDBACK:
        return u"Feedback";
    default:
        return nullptr;
    }
}

// The extension after the last dot of the file name, ASCII case folded.
std::u16string folded_extension(const std::u16string& path)
{
    // Both kinds of slash end a folder name, so a path is split the same way whichever of them it
    // uses.
    size_t name = path.find_last_of(u"/\\");
    size_t dot = path.rfind(u'.');
    // A dot before the last separator belongs to a folder. In "/a.b/book" the separator is at 4
    // and the dot at 2, so the result is empty, the same as for a name with no dot at all.
    if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name))
        return {};
    // The dot itself is left out: "a/Book.TXT" gives "TXT" here and "txt" after the folding. A
    // name that ends in its dot gives an empty text, since substr may start at the very end.
    std::u16string ext = path.substr(dot + 1);
    // Only A to Z change, whatever the locale. That is enough for the callers, which compare with
    // plain ASCII extensions.
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return ext;
}

// The comparison is exact, so ext must come from folded_extension: lower case and without the dot.
// An empty extension matches nothing.
bool is_book_extension(const std::u16string& ext)
{
    for (const char16_t* e : {u"prc", u"pdb", u"htm", u"html", u"txt"})
        if (ext == e)
            return true;
    return false;
}

// The reader's own version is declared with the update check's comparison.
constexpr uint32_t VERSION_MAJOR = READER_VERSION_MAJOR, VERSION_MINOR = READER_VERSION_MINOR,
                   VERSION_BUILD = READER_VERSION_BUILD;

// A path in a folder, whether or not the folder's text ends in a separator.
std::u16string in_folder(const String& folder, const char16_t* name)
{
    std::u16string path = utf16_of(folder);
    // An empty folder gets no separator, or the name would turn into a path from the root.
    // "/opt/q" and "/opt/q/" both give "/opt/q/license.txt" for that name.
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path + name;
}

// A one-page wizard serves as the About box: on_init fills in the texts, and on_activate cuts the
// sheet's buttons down to one.
class AboutPage : public WizardPage {
public:
    explicit AboutPage(const String& folder)
        : WizardPage(dialog_template(DIALOG_ABOUT), 0, 0)
        , m_folder(folder)
    {
    }
    void on_init() override
    {
        set_item_text(window(), 1087, string_of(about_version_text()));
        String licence;
        // The result is not tested, so a licence that cannot be loaded does not keep the box from
        // opening.
        load_text_file(licence, string_of(in_folder(m_folder, u"license.txt")));
        set_item_text(window(), 1086, licence);
        set_item_text_res(
            window(), PropertySheetDialog::TITLE_CONTROL, STR_ABOUT_QUILLSTONE_READER);
        set_item_text_res(window(), 1091, STR_QUILLSTONE_READER);
    }
    // The sheet sets a wizard's buttons as it shows the page; the About
    // box's only button is OK.
    bool on_activate() override
    {
        PropertySheetDialog* s = sheet();
        s->show_back(false, {});
        s->show_next(false, {});
        s->show_finish(false, {});
        // The button that serves as OK is the sheet's cancel button under another label. Closing
        // the box therefore takes the sheet's cancel path, and the focus goes to that same button.
        s->show_cancel(true, resource_text(STR_OK));
        s->focus_cancel();
        return true;
    }

private:
    // Kept from the constructor because the licence is read only in on_init.
    String m_folder;
};

} // namespace

std::u16string about_version_text()
{
    // std::to_string gives char digits and has no UTF-16 form. Digits are ASCII, so widening them
    // one by one loses nothing.
    auto number = [](uint32_t n) {
        std::u16string digits;
        for (char c : std::to_string(n))
            digits += char16_t(c);
        return digits;
    };
    return u"version : " + number(VERSION_MAJOR) + u"." + number(VERSION_MINOR) + u" - Build "
        + number(VERSION_BUILD);
}

void run_about_box(WindowHandle owner, const String& folder)
{
    // The sheet is given the page's address. Declared first, the page is destroyed after the sheet
    // and is there for as long as the sheet is.
    AboutPage page(folder);
    PropertySheetDialog sheet(STR_QUILLSTONE_READER, 0, resource_text, show_program_help);
    sheet.add_page(&page);
    sheet.run(owner);
}

// ---- the host's system forms ----

String CommandHost::help_host()
{
    // The address goes to the desktop's opener: only a web address is
    // taken from the setting.
    String host;
    if (ReaderSettings::get_string(SECTION_GENERAL, KEY_HELP_HOST, host)) {
        std::u16string text = utf16_of(host);
        if (text.starts_with(u"https://") || text.starts_with(u"http://"))
            return host;
    }
    return string_of(DEFAULT_HELP_HOST);
}

void CommandHost::show_about_box()
{
    run_about_box(main_window(), program_folder_path());
}

String CommandHost::program_folder_path()
{
    String folder;
    program_folder(folder);
    return folder;
}

bool CommandHost::choose_file(const char16_t* filter, String& path)
{
    return show_file_dialog(main_window(), filter, path, true, nullptr);
}

bool CommandHost::choose_folder(String& folder, const String& prompt)
{
    return browse_for_folder(main_window(), folder, prompt);
}

bool CommandHost::shell_open(const String& address)
{
    // The member of the same name hides the free function, so the namespace has to be written out.
    return quil::shell_open(address, main_window());
}

bool CommandHost::run_command_line(const String& command)
{
    // Without the namespace this would call the member itself again, without end, as both take the
    // same single argument.
    return quil::run_command_line(command);
}

// ---- the command table ----

// Searched in this order; the first entry of the command runs.
const CommandDispatch::Entry CommandDispatch::TABLE[] = {
    {MENU_HELP_QUIL_READER_HELP, &CommandDispatch::open_help},
    {MENU_HELP_CHECK_FOR_QUIL_READER_UPDATE, &CommandDispatch::check_update},
    {MENU_FILE_UPDATE_NOW, &CommandDispatch::update_news},
    {MENU_FILE_CONVERT_FILE, &CommandDispatch::convert_file},
    {MENU_VIEW_TOOLBAR, &CommandDispatch::toggle_toolbar},
    {MENU_VIEW_LEFT_PANE, &CommandDispatch::toggle_left_pane},
    {CMD_PREVIEW_PANE, &CommandDispatch::toggle_preview},
    {MENU_PREVIEW_PANE_BOTTOM, &CommandDispatch::place_preview},
    {MENU_PREVIEW_PANE_RIGHT, &CommandDispatch::place_preview},
    {MENU_VIEW_ANNOTATIONS_PANE, &CommandDispatch::toggle_annotations},
    {MENU_VIEW_FULLSCREEN, &CommandDispatch::fullscreen},
    {MENU_SOURCES_NOW_READING, &CommandDispatch::show_view_kind},
    {MENU_SOURCES_MY_LIBRARY, &CommandDispatch::refresh_library},
    {MENU_SOURCES_MY_DEVICE_LIST, &CommandDispatch::show_view_kind},
    {MENU_SOURCES_ONLINE_ACCOUNT, &CommandDispatch::show_view_kind},
    {MENU_SOURCES_ENEWSSTAND, &CommandDispatch::show_view_kind},
    {MENU_SOURCES_EBOOKSTORE, &CommandDispatch::show_view_kind},
    {CMD_RUN_DEVICE_PROGRAM, &CommandDispatch::run_device_program},
    {MENU_TOOLS_OPTIONS, &CommandDispatch::options},
    {CMD_DEVICE_OPTIONS, &CommandDispatch::options},
    {MENU_FILE_OPEN, &CommandDispatch::open_book},
    {CMD_OPEN_ADDRESS, &CommandDispatch::open_address},
    {MENU_FILE_OPEN_URL, &CommandDispatch::open_address},
    {MENU_FILE_OPEN_ENEWS_FILE, &CommandDispatch::open_enews},
    {MENU_FILE_NEW_READING_LIST, &CommandDispatch::reading_list},
    {CMD_DELETE_READING_LIST, &CommandDispatch::reading_list},
    {CMD_RENAME_SELECTED, &CommandDispatch::reading_list},
    {MENU_ADD_TO_FILE, &CommandDispatch::add_file},
    {MENU_ADD_TO_FOLDER, &CommandDispatch::add_folder},
    {CMD_LOOKUP_POPUP, &CommandDispatch::lookup_popup},
    {MENU_FILE_EXIT, &CommandDispatch::exit},
    {MENU_HELP_CUSTOMER_ONLINE_SUPPORT, &CommandDispatch::open_help},
    {MENU_HELP_KEYBOARD_SHORTCUTS, &CommandDispatch::open_help},
    {MENU_HELP_HOT_TIPS, &CommandDispatch::open_help},
    {MENU_HELP_PROVIDE_FEEDBACK, &CommandDispatch::open_help},
    {MENU_HELP_ABOUT, &CommandDispatch::about},
};

bool CommandDispatch::on_command(uintptr_t wparam, intptr_t lparam)
{
    // The high word is dropped: it tells a menu choice from an accelerator key, and both must
    // reach the same entry. A wparam of 0x00011234 gives command 0x1234.
    uint32_t command = uint32_t(wparam & 0xFFFF);
    // The operation's answer is returned as it is. A command in the table thus never gets to the
    // switch, the ranges or the view, not even when its operation gives false, as open_book does
    // after a cancelled dialog.
    for (const Entry& e : TABLE)
        if (e.command == command)
            return (this->*e.operation)(command, lparam);

    WindowHandle main = m_host.main_window();
    // A case that returns ends the command here. One that breaks goes on through the range tests
    // to the view.
    switch (command) {
    case MENU_EDIT_CUT:
        send_message(main, WM_CUT, 0, 0);
        return true;
    case MENU_EDIT_COPY:
        send_message(main, WM_COPY, 0, 0);
        return true;
    case MENU_EDIT_PASTE:
        send_message(main, WM_PASTE, 0, 0);
        return true;
    case CMD_TRAY_OPEN:
        m_host.show_from_tray();
        return true;
    case CMD_SEND_TO_DEVICE:
    case CMD_INSTALL_DEVICE:
        return m_host.device_command(command);
    case MENU_EBOOKSTORE:
        return store_popup(lparam);
    case MENU_TOOLS_LOGON:
    case CMD_CHANGE_ACCOUNT:
    case MENU_TOOLS_LOGOUT:
        return m_host.account_command(command);
    case CMD_PREVIOUS_TRACK:
        m_host.reader_execute(RC_PREVIOUS_TRACK);
        return true;
    case CMD_STOP_TRACK:
        m_host.reader_execute(RC_PAUSE_AUDIO);
        return true;
    case CMD_NEXT_TRACK:
        m_host.reader_execute(RC_NEXT_TRACK);
        return true;
    case CMD_VOLUME:
        m_host.show_volume_popup();
        break; // the view gets it as well
    default:
        break;
    }
    // Both ranges include their last number. The device range comes after the switch, and its
    // command goes to the host unchanged; the host works out the device from the number.
    if (command >= CMD_FIRST_DEVICE && command <= CMD_LAST_DEVICE)
        return m_host.device_command(command);
    if (command >= CMD_FIRST_STORE && command <= CMD_LAST_STORE) {
        // The host counts stores from 0, so CMD_FIRST_STORE + 2 chooses the third store.
        m_host.select_store(command - CMD_FIRST_STORE);
        // The radio group covers just the stores there are: with three of them its last command is
        // CMD_FIRST_STORE - 1 + 3, that is CMD_FIRST_STORE + 2.
        if (FrameMenus* menus = m_host.menus())
            menus->set_radio(CMD_FIRST_STORE, CMD_FIRST_STORE - 1 + m_host.store_count(), command);
        // The store is chosen and its view reset before the view command is posted, so both are
        // done by the time the main window handles the message.
        m_host.store_view_reset();
        post_view_command(VIEW_STORE);
        return true;
    }
    return m_host.view_command(command, lparam);
}

// The fixed part starts with a slash, so the host is expected without one at its end. The word is
// added as it stands, with no escaping, and must hold only characters that may stand in a query.
String CommandDispatch::help_address(const char16_t* word)
{
    std::u16string address = utf16_of(m_host.help_host());
    address += u"/en/readerdesktop/default.asp?Link=";
    address += word;
    return string_of(address);
}

const char16_t* CommandDispatch::book_filter()
{
    // Built once from the string table: each label, a zero, its pattern, a
    // zero, and a final zero.
    static const std::u16string filter = [] {
        std::u16string f;
        // The order here is the order of the dialog's list; it does not follow the label numbers.
        const std::pair<uint32_t, const char16_t*> parts[]
            = {{5289, u"*.prc"}, {5290, u"*.pdb"}, {5291, u"*.txt"}, {5288, u"*.htm;*.html"}};
        for (const auto& [label, pattern] : parts) {
            f += resource_text(label);
            // The zeros are added as single characters. Added as a string literal, a zero would
            // count as the end of the text and nothing would be appended.
            f += u'\0';
            f += pattern;
            f += u'\0';
        }
        // A reader of the list knows its end by an empty label, which this zero makes.
        f += u'\0';
        return f;
    }();
    // The text has zeros inside it, so code that measures it up to the first zero sees only the
    // first label.
    return filter.c_str();
}

// ---- the operations ----

void CommandDispatch::post_view_command(uint32_t kind)
{
    // The message carries two texts, and a plain change of view leaves both empty; the kind of
    // view travels in the last parameter.
    StringArray texts;
    texts.append(String());
    texts.append(String());
    post_string_list(m_host.main_window(), MSG_VIEW_COMMAND, texts, intptr_t(kind));
}

void CommandDispatch::check(uint32_t command, bool checked)
{
    // The toggles are arguments of this call, so the pane has already changed by now. Without a
    // menu bar only the check mark is left out.
    if (FrameMenus* menus = m_host.menus())
        menus->check_item(command, checked);
}

void CommandDispatch::resize_main_window()
{
    // The zeros carry no width or height; the message only sets off a new layout. It is sent, not
    // posted, so the layout is done before the operation goes on.
    send_message(m_host.main_window(), WM_SIZE, 0, 0);
}

bool CommandDispatch::open_help(uint32_t command, intptr_t)
{
    // The result is not used: the command counts as handled even when the page could not be
    // opened.
    m_host.shell_open(help_address(help_word(command)));
    return true;
}

bool CommandDispatch::check_update(uint32_t, intptr_t)
{
    m_host.check_update();
    return true;
}

bool CommandDispatch::update_news(uint32_t, intptr_t)
{
    // Both messages go to the main window in this order, so the change of view is asked for before
    // the update.
    post_view_command(VIEW_LIBRARY_ENEWS);
    post_message(m_host.main_window(), MSG_UPDATE_ENEWS, 0, 0);
    return true;
}

bool CommandDispatch::convert_file(uint32_t, intptr_t)
{
    return m_host.convert_chosen_file();
}

bool CommandDispatch::toggle_toolbar(uint32_t, intptr_t)
{
    check(MENU_VIEW_TOOLBAR, m_host.toggle_top_bar());
    resize_main_window();
    return true;
}

bool CommandDispatch::toggle_left_pane(uint32_t, intptr_t)
{
    check(MENU_VIEW_LEFT_PANE, m_host.toggle_left_pane());
    resize_main_window();
    return true;
}

bool CommandDispatch::toggle_preview(uint32_t, intptr_t)
{
    check(CMD_PREVIEW_PANE, m_host.toggle_preview_pane());
    resize_main_window();
    return true;
}

bool CommandDispatch::place_preview(uint32_t command, intptr_t)
{
    m_host.place_preview_pane(command == MENU_PREVIEW_PANE_BOTTOM);
    resize_main_window();
    // This comes after the new layout, so the details are brought up to date in a pane that
    // already has its new place and size.
    if (m_host.current_view_mode() == 2)
        m_host.update_current_view_details();
    // The group is given by its first and last command, and the command that came in is the one
    // marked.
    if (FrameMenus* menus = m_host.menus())
        menus->set_radio(MENU_PREVIEW_PANE_BOTTOM, MENU_PREVIEW_PANE_RIGHT, command);
    return true;
}

bool CommandDispatch::toggle_annotations(uint32_t, intptr_t)
{
    check(MENU_VIEW_ANNOTATIONS_PANE, m_host.toggle_annotations_pane());
    resize_main_window();
    return true;
}

bool CommandDispatch::fullscreen(uint32_t, intptr_t)
{
    m_host.toggle_fullscreen();
    return true;
}

bool CommandDispatch::show_view_kind(uint32_t command, intptr_t)
{
    // MENU_SOURCES_EBOOKSTORE is the one row of the table that reaches the default. A new row for
    // this operation without its own case would show the store too.
    switch (command) {
    case MENU_SOURCES_NOW_READING:
        post_view_command(VIEW_NOW_READING);
        break;
    case MENU_SOURCES_MY_DEVICE_LIST:
        post_view_command(VIEW_DEVICES);
        break;
    case MENU_SOURCES_ONLINE_ACCOUNT:
        post_view_command(VIEW_ONLINE_ACCOUNT);
        break;
    case MENU_SOURCES_ENEWSSTAND:
        post_view_command(VIEW_NEWSSTAND);
        break;
    default:
        post_view_command(VIEW_STORE);
        break;
    }
    return true;
}

bool CommandDispatch::refresh_library(uint32_t, intptr_t)
{
    m_host.broadcast_refresh();
    return true;
}

bool CommandDispatch::run_device_program(uint32_t, intptr_t)
{
    // The program's path in quotes, so that a folder with blanks stays one argument.
    return m_host.run_command_line(
        string_of(u"\"" + in_folder(m_host.program_folder_path(), u"vorazoza_ua_pc.exe") + u"\""));
}

bool CommandDispatch::options(uint32_t command, intptr_t)
{
    // Two commands share the options dialog and differ in the page it opens on: 0 for
    // MENU_TOOLS_OPTIONS, 1 for CMD_DEVICE_OPTIONS.
    m_host.run_options(command == MENU_TOOLS_OPTIONS ? 0 : 1);
    return true;
}

bool CommandDispatch::open_book(uint32_t, intptr_t)
{
    String path;
    // After a cancelled dialog the path is not used, and the command is reported as not handled.
    if (!m_host.choose_file(book_filter(), path))
        return false;
    return m_host.add_and_open_file(path);
}

bool CommandDispatch::open_address(uint32_t, intptr_t)
{
    String address;
    if (!m_host.ask_address(address))
        return false;
    m_host.navigate_store_page(address);
    return true;
}

bool CommandDispatch::open_enews(uint32_t, intptr_t)
{
    String path;
    // The dialog has no filter here, so any file may be chosen and the extension is tested
    // afterwards. Folding lets "Daily.ENEWS" pass; a file of another kind is passed over without a
    // message. The path is looked at only after the dialog gave true.
    if (m_host.choose_file(nullptr, path) && folded_extension(utf16_of(path)) == u"enews")
        m_host.library_add_subscription(path);
    return false;
}

bool CommandDispatch::reading_list(uint32_t command, intptr_t)
{
    // CMD_RENAME_SELECTED is the only other row of the table that comes here, and it takes the
    // default.
    switch (command) {
    case MENU_FILE_NEW_READING_LIST:
        return m_host.new_reading_list();
    case CMD_DELETE_READING_LIST:
        return m_host.delete_reading_list();
    default:
        return m_host.rename_selected();
    }
}

bool CommandDispatch::add_file(uint32_t, intptr_t)
{
    String path;
    if (!m_host.choose_file(book_filter(), path))
        return false;
    // The book is only added to the library; open_book uses the same filter but also opens the
    // file.
    return m_host.library_add_file(path);
}

bool CommandDispatch::add_folder(uint32_t, intptr_t)
{
    String folder;
    // The chooser gets the library folder as its starting value and puts the user's choice in the
    // same variable.
    library_folder(folder);
    if (!m_host.choose_folder(folder, string_of(resource_text(5437))))
        return false;
    StringArray files;
    // A failed walk leaves before redrawing is switched off, so there is nothing to switch on
    // again.
    if (!list_files_recursive(folder, files))
        return false;
    // Redrawing is off during the loop, so a large folder does not repaint the list for each book.
    // The call with true below must always follow: a return added between the two would leave the
    // list frozen.
    m_host.library_redraw(false);
    // Files with other extensions are skipped, and a book that cannot be added does not stop the
    // rest, as the result of each call is ignored.
    for (uint32_t i = 0; i < files.count(); ++i)
        if (is_book_extension(folded_extension(utf16_of(files.at(i)))))
            m_host.library_add_file(files.at(i));
    m_host.library_redraw(true);
    return true;
}

bool CommandDispatch::lookup_popup(uint32_t, intptr_t)
{
    m_host.activate_lookup_popup();
    return true;
}

bool CommandDispatch::exit(uint32_t, intptr_t)
{
    // Both requests are posted, so this operation and on_command return before the window acts on
    // them.
    post_message(m_host.main_window(), WM_CLOSE, 0, 0);
    post_quit_message(0);
    return true;
}

bool CommandDispatch::about(uint32_t, intptr_t)
{
    m_host.show_about_box();
    return true;
}

bool CommandDispatch::store_popup(intptr_t lparam)
{
    // The menu is built anew for each popup, so it shows the stores as they are at that moment.
    Menu popup;
    m_host.store_menu(popup);
    int32_t x = lparam_x(lparam), y = lparam_y(lparam);
    uint32_t flags = TPM_LEFTALIGN;
    // A width of -1 means the toolbar has no such button, and the menu opens with its left edge at
    // x. Otherwise the right edges are lined up: with x 200 at the button's left and a width of
    // 60, the menu's right edge is at 260.
    if (int32_t width = m_host.toolbar_button_width(MENU_EBOOKSTORE); width >= 0) {
        flags = TPM_RIGHTALIGN;
        x += width;
    }
    // The choice is not returned here. It comes to the main window as a command of its own, in the
    // store range of on_command.
    track_popup_menu(popup, flags, x, y, m_host.main_window());
    return false;
}

} // namespace quil
