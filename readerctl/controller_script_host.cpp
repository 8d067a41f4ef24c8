// The reader controller as the host of page scripts and link actions: the
// audio a page asks for, the program it wants started (only on the user's
// yes), and the cart, kept in the book's list store.
#include "browser/browser_frame.h"
#include "database/link_playlist.h"
#include "readerctl/reader_controller.h"

#include <memory>
#include <string>

namespace quil {

// ---- audio ----

bool ReaderController::play_audio(const SharedWString& link, int32_t track)
{
    const OebLink* shown = current_link();
    // These refusals come before stop_audio, so a call turned down here leaves the current sound
    // playing.
    if (!shown || !m_documents || link.is_empty() || track < 0)
        return false;
    stop_audio();
    if (!m_playlist_documents)
        m_playlist_documents = std::make_unique<PlaylistDocuments>(*m_documents);
    auto playlist = std::make_unique<LinkPlaylist>(m_playlist_documents.get());
    // The track must lie inside the new list: with 3 entries, 0 to 2 pass. A refusal here comes
    // after the stop, so nothing is playing any more.
    if (!playlist->set_from_text(link, shown->text) || uint32_t(track) >= playlist->count())
        return false;
    // Installed before the track is started, because play_audio_track checks the number against
    // m_audio_playlist.
    set_audio_playlist(std::move(playlist));
    return play_audio_track(track);
}

bool ReaderController::play_audio_track(int32_t track)
{
    const uint32_t count = m_audio_playlist ? m_audio_playlist->count() : 0;
    // Without a playlist the count is 0 and no track passes. The pump is started only once the
    // player has accepted the track.
    if (track < 0 || uint32_t(track) >= count || !m_audio_player.play(track, false, -1))
        return false;
    start_audio_pump();
    return true;
}

bool ReaderController::play_audio_tracks(const SharedWString& tracks)
{
    return play_audio_tracks(utf16_of(tracks));
}

bool ReaderController::play_audio_tracks_and_record(const SharedWString& tracks)
{
    return play_audio_tracks_and_record(utf16_of(tracks));
}

// ---- programs ----

bool ReaderController::confirm_program_start(
    const SharedWString& program, const SharedWString& arguments)
{
    std::u16string what = utf16_of(program);
    if (what.empty())
        return false;
    // The question and the approval use one joined text: "prog" with "-x" becomes "prog -x".
    if (!arguments.is_empty())
        what += u" " + utf16_of(arguments);
    // Cleared before asking, so that a "no" leaves no earlier approval standing.
    m_approved_program.clear();
    if (!confirm_program(what))
        return false;
    // The start that follows at once goes without a second question.
    m_approved_program = what;
    return true;
}

// ---- the cart ----

bool ReaderController::cart_add(
    const SharedWString& name, const SharedWString& text, const SharedWString& id)
{
    ReaderListStore* lists = m_environment.lists;
    // The quil:: prefix is needed: inside this class the plain name would find the member, which
    // hides the free function. No list store means false.
    return lists && quil::cart_add(*lists, m_cart_side, name, text, id);
}

bool ReaderController::cart_remove(const SharedWString& name, int32_t position)
{
    ReaderListStore* lists = m_environment.lists;
    return lists && quil::cart_remove(*lists, m_cart_side, name, position);
}

bool ReaderController::cart_reset(const SharedWString& name)
{
    ReaderListStore* lists = m_environment.lists;
    return lists && quil::cart_reset(*lists, m_cart_side, name);
}

bool ReaderController::cart_submit(const SharedWString& name, const SharedWString& title)
{
    // The submit call takes no store, yet is still refused when there is none.
    return m_environment.lists && quil::cart_submit(m_cart_side, name, title);
}

bool ReaderController::cart_export(const SharedWString& name, const SharedWString& path)
{
    ReaderListStore* lists = m_environment.lists;
    return lists && quil::cart_export(*lists, m_cart_side, name, path);
}

} // namespace quil
