// The address dialog.
#include "shell/feed_url_dialog.h"

#include "resources/dialog_templates.h"
#include "shell/ui_helpers.h"

namespace quil {

namespace {

constexpr uint32_t STRING_OK = 5012;
constexpr uint32_t STRING_CANCEL = 5007;
constexpr uint32_t STRING_PROMPT = 5516;
constexpr uint32_t STRING_ADD_TO_LIBRARY = 5515;
constexpr uint32_t STRING_BROWSE = 5310;
constexpr uint32_t ICON_FEED = 203;
constexpr uint32_t ICON_CONTROL = 1093;
constexpr int32_t ICON_SIZE = 32;
constexpr uint32_t ID_OK = 1, ID_CANCEL = 2;

} // namespace

FeedUrlDialog::FeedUrlDialog()
    : ModalDialog(dialog_template(DIALOG_FEED_URL), resource_text)
{
}

void FeedUrlDialog::on_init()
{
    WindowHandle dialog = window();
    set_window_text(dialog, string_of(u"Open RSS Feed"));
    set_item_text_res(dialog, ID_OK, STRING_OK);
    set_item_text_res(dialog, ID_CANCEL, STRING_CANCEL);
    set_item_text_res(dialog, FEED_URL_PROMPT, STRING_PROMPT);
    set_item_text_res(dialog, FEED_URL_ADD_TO_LIBRARY, STRING_ADD_TO_LIBRARY);
    String dots = string_of(u"...");
    set_item_text_res(dialog, FEED_URL_BROWSE, STRING_BROWSE, &dots);
    set_item_icon_res(dialog, ICON_CONTROL, ICON_FEED, ICON_SIZE);
    show_item(dialog, FEED_URL_ADD_TO_LIBRARY, false);
    show_item(dialog, FEED_URL_BROWSE, false);
    focus_item(dialog, FEED_URL_EDIT);
}

bool FeedUrlDialog::on_ok()
{
    get_item_text(window(), FEED_URL_EDIT, m_address);
    m_add_to_library = is_item_checked(window(), FEED_URL_ADD_TO_LIBRARY);
    return !m_address.is_empty();
}

} // namespace quil
