// The address dialog.
#include "shell/feed_url_dialog.h"

#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "shell/ui_helpers.h"

namespace quil {

namespace {

// Runs the dialog that asks for a feed address. on_init labels the controls, hides the check box
// and the Browse button and puts the focus in the edit line; on_ok copies the edit line and the
// check box into the members that address() and add_to_library() return.
constexpr uint32_t ICON_FEED = 203;
constexpr uint32_t ICON_CONTROL = 1093;
constexpr int32_t FEED_ICON_SIZE = 32;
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
    set_item_text_res(dialog, ID_OK, STR_OK);
    set_item_text_res(dialog, ID_CANCEL, STR_CANCEL);
    set_item_text_res(dialog, FEED_URL_PROMPT, STR_ENTER_THE_URL_OF_A);
    set_item_text_res(dialog, FEED_URL_ADD_TO_LIBRARY, STR_ADD_TO_MY_ENEWS_LIBRARY);
    String dots = string_of(u"...");
    set_item_text_res(dialog, FEED_URL_BROWSE, STR_BROWSE, &dots);
    set_item_icon_res(dialog, ICON_CONTROL, ICON_FEED, FEED_ICON_SIZE);
    show_item(dialog, FEED_URL_ADD_TO_LIBRARY, false);
    show_item(dialog, FEED_URL_BROWSE, false);
    focus_item(dialog, FEED_URL_EDIT);
}

bool FeedUrlDialog::on_ok()
{
    get_item_text(window(), FEED_URL_EDIT, m_address);
    m_add_to_library = is_item_checked(window(), FEED_URL_ADD_TO_LIBRARY);
    // Only an empty line is refused here, so the caller still has to judge whether the text is a
    // usable address.
    return !m_address.is_empty();
}

} // namespace quil
