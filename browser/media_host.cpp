// The media window and its child host: controls made by identifier in one
// window, the file handed over through the control's property, the
// background player made once.
#include "browser/media_host.h"

namespace quil {

void MediaHostWindow::ensure_window()
{
    if (m_has_window)
        return;
    m_has_window = true;
    m_shown = false;
}

bool MediaHostWindow::create_control(std::string_view prog_id, bool show)
{
    ensure_window();
    if (show)
        m_shown = true;
    ++m_control_requests;
    // The window holds one control; a new one takes the old one's place.
    m_control.reset();
    m_control = platform::create_hosted_player(prog_id, m_shown);
    return bool(m_control);
}

bool MediaHostWindow::set_property(std::string_view name, std::string_view value)
{
    return m_control && m_control->set_property(name, value);
}

bool MediaHostWindow::play_flash(const std::string& file)
{
    if (!create_control(platform::FLASH_PLAYER_PROG_ID, true))
        return false;
    return set_property(FLASH_MOVIE_PROPERTY, file);
}

bool MediaHostWindow::play_media(const std::string& file)
{
    const bool created = create_control(platform::MEDIA_PLAYER_PROG_ID, true);
    // A file the player refuses is a failed play, not a played one.
    const bool taken = set_property(MEDIA_URL_PROPERTY, file);
    return created && taken;
}

bool MediaHostWindow::make_background_player()
{
    if (!m_background_created) {
        if (!create_control(platform::MEDIA_PLAYER_PROG_ID, false))
            return false;
        m_background_created = true;
    }
    return true;
}

bool MediaHostWindow::play_background(const std::string& file)
{
    return make_background_player() && set_property(MEDIA_URL_PROPERTY, file);
}

bool MediaHostWindow::play_background_list(const std::vector<std::string>& files)
{
    return make_background_player() && m_control && m_control->play_list(files);
}

intptr_t AxHostChild::on_create(const Rect& client)
{
    // An empty window text: the child host starts without a control.
    m_child = client;
    m_has_child = true;
    m_host.ensure_window();
    return 0;
}

} // namespace quil
