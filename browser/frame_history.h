// FrameHistory: the reading history of one page frame. The frame keeps the
// places it left, most recent last, each with enough state to show it again
// as it was (the link with its fragment, the position words of the page
// formatter or content, the focus path of the main frame and the content's
// own view state). Back, forward, checkpoints, the undo of a failed open and
// the jump to a book's saved reading place all go through it.
//
// The history belongs to its frame and reaches the frame only through the
// HistoryFrame interface below, which the page frame implements: what it
// shows, how its content saves and restores a view, how it opens a link of
// an entry and what its controller does at the start of the history.
//
// History positions: history_index runs from 0 to the entry count. After
// pushes it equals the count (the place shown is not an entry yet); after
// back it points at the entry shown; forward raises it by one.
//
// User-interface thread only.
#pragma once

#include "bookfile/oeb_link.h"
#include "core/containers/byte_stream.h"
#include "core/containers/chunk_array.h"
#include "layout/frame_content.h"

#include <cstdint>
#include <vector>

namespace quil {

// The most places a frame remembers.
inline constexpr uint32_t HISTORY_LIMIT = 32;

// The focus block at the start of a main frame's view state: "EBAR", the
// version, a count and that many path words, all big-endian.
inline constexpr uint32_t FOCUS_BLOCK_MAGIC = 0x45424152; // "EBAR"
inline constexpr uint32_t FOCUS_BLOCK_VERSION = 1;

// The open modes of the frame's history_mode.
enum HistoryMode : int32_t {
    HISTORY_NORMAL = 0,
    HISTORY_SUPPRESSED = 1, // pushes are refused
    HISTORY_ONE_PUSH = 2, // an open is under way: its first push is the only one
};

// One saved place of a frame.
class HistoryEntry {
public:
    HistoryEntry() { clear(); }
    HistoryEntry(const HistoryEntry&) = default;
    HistoryEntry& operator=(const HistoryEntry&) = default;
    // Takes the other's state stream without copying it.
    HistoryEntry& operator=(HistoryEntry&& other) noexcept;

    // A fresh entry: an empty link, position -1 and 0, no state, no
    // checkpoint.
    void clear();

    uint8_t checkpoint = 0;
    OebLink place_link;
    int32_t position[2] = {-1, 0};
    ByteStream state;
};

// What the history asks of the frame it belongs to.
class HistoryFrame {
public:
    // Whether a document is shown, and the frame's link with the current
    // fragment in its fragment field.
    virtual bool has_document() = 0;
    virtual const OebLink& frame_link() = 0;
    // The frame of the reader controller (only it keeps a focus path).
    virtual bool is_main_frame() = 0;
    // What shows the document: FRAME_CONTENT_NONE without content.
    virtual int32_t content_kind() = 0;
    // The child positions from the window's frame-set root down to the
    // focused frame, then the focused item of that frame's page.
    virtual void focus_path(std::vector<uint32_t>& path) = 0;
    // Hands a restored focus path to the window's frame set, which
    // focuses that frame and item when the focus is next moved.
    virtual void set_focus_path(const std::vector<uint32_t>& path) = 0;
    // Writes the position words and the view state of the place shown:
    // with use_formatter the page formatter's, otherwise the content's.
    virtual bool save_view_state(bool use_formatter, int32_t position[2], ByteStream& state) = 0;
    // Gives the content a saved view: the position words and the state
    // that follows the focus block.
    virtual bool restore_view_state(const int32_t position[2], ByteStream& state) = 0;
    // Opens the link with the document manager (default arguments) and
    // shows its document at the link's fragment without a history push.
    virtual bool open_and_show(const OebLink& link) = 0;
    virtual void close_document() = 0;
    virtual void position_changed() = 0;
    // A position notice is owed to the listener.
    virtual bool notice_pending() = 0;
    virtual void request_repaint(bool full) = 0;
    virtual void go_to_first_page() = 0;
    // Switches a content other than the page view back to it (empty
    // fragment); false when that fails.
    virtual bool select_page_view() = 0;
    // The controller's show-library and show-bookmarks notices.
    virtual void show_library_notice() = 0;
    virtual void show_bookmarks_notice() = 0;
    // Opens the book's current link kept in the display parameters.
    virtual bool open_book_link() = 0;
    // The controller runs reader command 0 (the library).
    virtual void show_library() = 0;

protected:
    virtual ~HistoryFrame() = default;
};

class FrameHistory {
public:
    explicit FrameHistory(HistoryFrame& frame);
    FrameHistory(const FrameHistory&) = delete;
    FrameHistory& operator=(const FrameHistory&) = delete;

    // Fills an entry from the frame's current place.
    [[nodiscard]] bool save_place(HistoryEntry& entry, bool use_formatter);
    // Gives the current content the entry's view state.
    [[nodiscard]] bool restore_place(HistoryEntry& entry);
    // Shows the entry's place.
    bool go_to_history_entry(HistoryEntry& entry, bool full_repaint);

    // Records the place shown; pushed tells whether an entry was added.
    bool push_history(bool& pushed);
    bool ensure_current_saved();

    bool back(bool allow_leave);
    bool forward();
    bool back_to_previous_document();

    void set_checkpoint() { m_checkpoint_next = 1; }
    bool go_to_checkpoint();
    void clear_history();

    uint32_t history_index() const { return m_history_index; }
    uint32_t count() const { return m_history.count(); }
    HistoryEntry& entry(uint32_t i) { return *m_history.at(i); }
    const HistoryEntry& entry(uint32_t i) const { return *m_history.at(i); }
    bool checkpoint_next() const { return m_checkpoint_next != 0; }
    int32_t history_mode() const { return m_history_mode; }
    void set_history_mode(int32_t mode) { m_history_mode = mode; }

    // Takes back the push of an open that failed: the list and the index
    // are as they were before it, a place that the full list gave up for it
    // back where it stood. taken receives the pushed place; false when the
    // last entry is not a push (the index is not at the count).
    bool undo_push(HistoryEntry& taken);

    // Whether the history can go forward, or back.
    bool can_forward() const { return m_history_index != m_history.count(); }
    bool can_back() const { return m_history_index != 0; }

private:
    // Whether an entry names another place than the one shown.
    bool differs_from_shown(const HistoryEntry& entry);

    HistoryFrame& m_frame;
    ChunkArray<HistoryEntry> m_history;
    // The place the last push gave up at the limit, for undo_push.
    HistoryEntry m_given_up;
    uint32_t m_given_up_index = 0;
    bool m_has_given_up = false;
    uint32_t m_history_index = 0;
    uint8_t m_checkpoint_next = 0;
    int32_t m_history_mode = HISTORY_NORMAL;
};

} // namespace quil
