// The logon page: filling it from the stores, "Forgot password ?", and the
// checks of a confirmation.
#include "shell/logon_dialog.h"

#include "core/program/program_folders.h"
#include "platform/loop/event_loop.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/ui_helpers.h"

namespace quil {

namespace {

constexpr uint32_t LOGON_HEADING = 1089;
constexpr uint32_t LOGON_PROMPT = 1080;
constexpr uint32_t LOGON_ICON = 1124;
constexpr uint32_t LOGON_USER_LABEL = 1095;
constexpr uint32_t LOGON_USER = 1079;
constexpr uint32_t LOGON_PASSWORD_LABEL = 1096;
constexpr uint32_t LOGON_PASSWORD = 1050;
constexpr uint32_t LOGON_FORGOT = 1077;
constexpr uint32_t LOGON_STORE_LABEL = 1097;
constexpr uint32_t LOGON_STORES = 1017;
constexpr uint32_t LOGON_AUTO_SIGN_IN = 1078;
constexpr uint32_t LOGON_NO_ACCOUNT = 1083;
constexpr uint32_t LOGON_NEW_ACCOUNT = 1021;
constexpr uint32_t ICON_LOGON = 328;
constexpr int32_t LOGON_ICON_SIZE = 48;
// The message's colour (COLORREF red).
constexpr platform::ColorRef MESSAGE_COLOUR = 255;
constexpr uintptr_t RETURN_KEY = 13;

// The kit's own procedure of the password box, which every other message
// goes to (every control of the kit has the same one).
platform::WindowProc g_edit_proc = nullptr;

// Return in a password box that holds text presses the sheet's Logon
// button (the same checks as pressing it); in an empty box it does nothing.
intptr_t password_box_proc(
    platform::WindowHandle box, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    using namespace platform;
    // The key press and its character are both taken here, so the kit's procedure sees neither
    // while the box holds text.
    if ((message == WM_KEYDOWN || message == WM_CHAR) && wparam == RETURN_KEY
        && send_message(box, WM_GETTEXTLENGTH, 0, 0) > 0) {
        // The box's parent is the page and the page's parent is the sheet. The message is posted,
        // so this procedure has returned before the sheet acts on the button.
        if (WindowHandle page = window_parent(box))
            (void)post_message(window_parent(page), PSM_PRESSBUTTON, PSBTN_FINISH, 0);
        return 0;
    }
    // Until on_init has replaced a box's procedure there is none to go on to, and the system's
    // default one answers.
    return g_edit_proc ? g_edit_proc(box, message, wparam, lparam)
                       : def_window_proc(box, message, wparam, lparam);
}

} // namespace

// The chosen record is copied, so the caller's pointer need not outlive the call. m_chosen serves
// first as the store to preselect and later as the result, so it can hold a value before anything
// was confirmed.
LogonDialog::LogonDialog(std::vector<RetailerRecord> stores, const RetailerRecord* chosen,
    const String& message, bool allow_store_choice)
    : WizardPage(dialog_template(DIALOG_LOGON), 0, 0)
    , m_stores(std::move(stores))
    , m_message(message)
    , m_allow_choice(allow_store_choice)
{
    if (chosen)
        m_chosen = *chosen;
}

// The page is the only one of its sheet, so Back and Next are hidden and the finish button carries
// the logon text.
bool LogonDialog::on_activate()
{
    if (platform::PropertySheetDialog* s = sheet()) {
        s->show_back(false, {});
        s->show_next(false, {});
        s->show_finish(true, resource_text(STR_LOGON));
    }
    return true;
}

void LogonDialog::on_init()
{
    platform::WindowHandle page = window();
    if (platform::WindowHandle box = platform::get_dlg_item(page, LOGON_PASSWORD)) {
        platform::WindowProc previous = platform::set_window_proc(box, password_box_proc);
        // If the box already had our procedure, storing it would make password_box_proc call
        // itself without end.
        if (previous != password_box_proc)
            g_edit_proc = previous;
    }
    set_item_text_res(page, LOGON_USER_LABEL, STR_USERNAME);
    set_item_text_res(page, LOGON_PASSWORD_LABEL, STR_PASSWORD);
    set_item_text_res(page, LOGON_FORGOT, STR_FORGOT_PASSWORD);
    set_item_text_res(page, LOGON_STORE_LABEL, STR_EBOOKSTORE);
    for (uint32_t bold : {LOGON_USER_LABEL, LOGON_PASSWORD_LABEL, LOGON_STORE_LABEL})
        set_item_font(bold);
    // The first store stands when no store was chosen or the chosen one is not in the list.
    int32_t selected = 0;
    for (size_t i = 0; i < m_stores.size(); ++i) {
        (void)combo_add(page, LOGON_STORES, m_stores[i].name);
        if (m_chosen && m_stores[i].same_store(*m_chosen))
            selected = int32_t(i);
    }
    combo_select(page, LOGON_STORES, m_stores.size() == 1 ? 0 : selected);
    // The keyboard goes straight to the password when the user name is filled in already or when a
    // message is shown.
    bool to_password = false;
    if (m_chosen && !m_chosen->username.is_empty()) {
        set_item_text(page, LOGON_USER, m_chosen->username);
        to_password = true;
    }
    // A disabled list still has its selection, which on_next reads like one the user made.
    enable_item(page, LOGON_STORES, m_allow_choice);
    set_item_text_res(page, LOGON_HEADING, STR_LOGON);
    set_item_text_res(page, LOGON_PROMPT, STR_IF_YOU_ALREADY_HAVE_AN);
    set_item_icon_res(page, LOGON_ICON, ICON_LOGON, LOGON_ICON_SIZE);
    set_item_check(
        page, LOGON_AUTO_SIGN_IN, ReaderSettings::bool_or(SECTION_LOGON, KEY_AUTO_SIGN_IN, true));
    set_item_text(page, LOGON_AUTO_SIGN_IN, String(u"Sign in automatically next time"));
    // This must follow the setting of the usual prompt above, because the message takes its place
    // in the same control.
    if (!m_message.is_empty()) {
        set_accent(LOGON_PROMPT, MESSAGE_COLOUR);
        set_item_font(LOGON_PROMPT);
        set_item_text(page, LOGON_PROMPT, m_message);
        to_password = true;
    }
    show_item(page, LOGON_NO_ACCOUNT, false);
    show_item(page, LOGON_NEW_ACCOUNT, false);
    show_item(page, LOGON_AUTO_SIGN_IN, true);
    if (to_password)
        focus_item(page, LOGON_PASSWORD);
}

void LogonDialog::on_command(uint32_t id)
{
    if (id != LOGON_FORGOT)
        return;
    // With nothing selected m_forgotten stays as it was. The sheet is cancelled either way, so the
    // caller has to look at the address to tell this road from a plain cancel.
    int32_t index = combo_selection(window(), LOGON_STORES);
    if (index >= 0 && size_t(index) < m_stores.size())
        m_forgotten = m_stores[size_t(index)].forgot_password_url;
    if (platform::PropertySheetDialog* s = sheet())
        s->press_cancel();
}

// False keeps the page open. The name is checked before the password, so with both empty only the
// name is asked for.
bool LogonDialog::on_next()
{
    platform::WindowHandle page = window();
    String user, password;
    get_item_text(page, LOGON_USER, user);
    get_item_text(page, LOGON_PASSWORD, password);
    // Marked before the first check, so the string is marked on the early returns too.
    password.set_sensitive(true);
    if (user.is_empty()) {
        (void)message_box_res(page, STR_ERROR, STR_PLEASE_ENTER_YOUR_USERNAME,
            platform::MB_OK | platform::MB_ICONWARNING);
        focus_item(page, LOGON_USER);
        return false;
    }
    if (password.is_empty()) {
        (void)message_box_res(page, STR_ERROR, STR_PLEASE_ENTER_YOUR_PASSWORD,
            platform::MB_OK | platform::MB_ICONWARNING);
        focus_item(page, LOGON_PASSWORD);
        return false;
    }
    int32_t index = combo_selection(page, LOGON_STORES);
    if (index < 0 || size_t(index) >= m_stores.size())
        return false;
    // The typed account goes into a copy; the records in m_stores stay as they were given.
    RetailerRecord chosen = m_stores[size_t(index)];
    chosen.username = user;
    chosen.password = password;
    m_chosen = chosen;
    // Stored only after every check has passed: a refused or cancelled logon leaves the setting
    // alone.
    ReaderSettings::set_bool(
        SECTION_LOGON, KEY_AUTO_SIGN_IN, is_item_checked(page, LOGON_AUTO_SIGN_IN));
    return true;
}

// The sheet lives only for this call, while the page belongs to the caller, who reads the result
// from it afterwards.
bool run_logon_dialog(platform::WindowHandle owner, LogonDialog& dialog)
{
    platform::PropertySheetDialog sheet(STR_QUILLSTONE_READER, 0, resource_text);
    sheet.add_page(&dialog);
    return sheet.run(owner);
}

} // namespace quil
