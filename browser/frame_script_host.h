// FrameScriptHost: what the frame's script object and its link actions ask
// of the reader controller of their window. Page scripts (window.alert,
// audio.play, cart.add, ...) and activated links (dictionary entries, match
// lists) end here; the reader controller answers it and hands itself out
// through FrameController::script_host. Every operation has a quiet default
// that does nothing and answers false, so a frame without a controller (a
// tool, a test) runs its pages' scripts all the same.
//
// Book content is not trusted: the texts handed here come from pages. The
// host opens web addresses only when they are http or https, never runs a
// program a page names without the user's yes (confirm_program_start names
// what would run), and never goes through a shell.
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"
#include "layout/link_action.h"

#include <cstdint>
#include <span>

namespace quil {

class Widget;

// The placement of show_text_popup: 2 centres the popup on the surface.
enum TextPopupPlacement : int32_t {
    TEXT_POPUP_AT_POINT = 0,
    TEXT_POPUP_BELOW = 1,
    TEXT_POPUP_CENTRED = 2,
};

// How long window.flash_message shows its text.
constexpr uint32_t SCRIPT_FLASH_MILLISECONDS = 1000;

class FrameScriptHost {
public:
    // ---- the selection ----
    // The frame's selected text and its language; without a selection the
    // last one remembered. False when there is no text.
    virtual bool selection_text(SharedWString& text, uint16_t& language) { return false; }

    // ---- messages and popups ----
    // A popup holding the text at the point (placement 2: centred on the
    // surface). False when none could be shown.
    virtual bool show_text_popup(const SharedWString& text, int32_t placement, const Point& at)
    {
        return false;
    }
    // The text flashed for a while; the host closes it from a timer (the
    // user-interface thread never waits).
    virtual void flash_message(const SharedWString& text, uint32_t milliseconds) { }
    // The tip of the annotation (its note, or its kind's text) at the point.
    virtual bool show_annotation_popup(int32_t annotation, const Point& at) { return false; }
    // The note dialog for the annotation.
    virtual bool edit_annotation_note(int32_t annotation) { return false; }

    // ---- audio and media ----
    // A track list "name#n;m;..." played in the background.
    virtual bool play_audio_tracks(const SharedWString& tracks) { return false; }
    // The same, then the voice recorder when it played.
    virtual bool play_audio_tracks_and_record(const SharedWString& tracks) { return false; }
    virtual void show_recorder() { }
    // The playlist the link names, from the track.
    virtual bool play_audio(const SharedWString& link, int32_t track) { return false; }
    virtual void stop_audio() { }
    virtual void pause_audio() { }
    virtual void resume_audio() { }
    virtual void set_volume(uint32_t level) { }
    // The player plays from the track of its playlist.
    virtual bool play_audio_track(int32_t track) { return false; }
    // A media file of the book in a window of that size (0, 0: the
    // player's own). A file that would run as a program is not opened.
    virtual bool open_media_link(const SharedWString& link, int32_t width, int32_t height)
    {
        return false;
    }
    // An http or https address in the user's web browser; false for any
    // other address.
    virtual bool open_web_address(const SharedWString& address) { return false; }
    // A page asks to start a program: the host asks the user, naming the
    // program and its arguments, and answers yes only on the user's yes.
    // Without a host nothing runs.
    virtual bool confirm_program_start(const SharedWString& program, const SharedWString& arguments)
    {
        return false;
    }

    // ---- the cart ----
    virtual bool cart_add(
        const SharedWString& name, const SharedWString& text, const SharedWString& id)
    {
        return false;
    }
    virtual bool cart_remove(const SharedWString& name, int32_t position) { return false; }
    virtual bool cart_reset(const SharedWString& name) { return false; }
    virtual bool cart_submit(const SharedWString& name, const SharedWString& title)
    {
        return false;
    }
    virtual bool cart_export(const SharedWString& name, const SharedWString& path) { return false; }

    // ---- dictionary lookups (link actions) ----
    // One entry of a dictionary: its number, the point of activation, the
    // dictionary's reference link and the options text of the action.
    virtual bool show_dictionary_entry(int32_t entry, const Point& anchor,
        const SharedWString& reference, const SharedWString& options)
    {
        return false;
    }
    // A run of matches: count pairs of ids and a key-flag byte for each,
    // the looked-up text, the reference text (a dictionary's link, its
    // title with redirect), the element the action came from and the point.
    virtual bool show_matches(uint32_t count, std::span<const LinkEntry> positions,
        std::span<const uint8_t> key_flags, const SharedWString& looked_up,
        const SharedWString& reference, Widget* element, const Point& anchor, bool redirect)
    {
        return false;
    }

protected:
    virtual ~FrameScriptHost() = default;
};

} // namespace quil
