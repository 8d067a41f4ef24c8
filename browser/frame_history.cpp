// The reading history of a page frame: saving and restoring places, the
// 32-entry list with its checkpoints, back, forward and the return to the
// previous document.
#include "browser/frame_history.h"

namespace quil {

namespace {

// Entries live in pages of four.
constexpr uint8_t HISTORY_PAGE_SHIFT = 2;

// The focus block's three header words: magic, version, count.
constexpr uint32_t FOCUS_HEADER_BYTES = 12;

// Moves an entry into a list slot (which may hold an old entry's data).
void move_entry(HistoryEntry& slot, HistoryEntry& from)
{
    slot = std::move(from);
    from.clear();
}

} // namespace

void HistoryEntry::clear()
{
    checkpoint = 0;
    place_link = OebLink();
    place_link.kind = LINK_EMPTY;
    position[0] = -1;
    position[1] = 0;
    state.clear();
    state.set_cursor(0);
}

HistoryEntry& HistoryEntry::operator=(HistoryEntry&& other) noexcept
{
    if (this == &other)
        return *this;
    checkpoint = other.checkpoint;
    place_link = std::move(other.place_link);
    position[0] = other.position[0];
    position[1] = other.position[1];
    state.clear();
    state.take_from(other.state);
    return *this;
}

FrameHistory::FrameHistory(HistoryFrame& frame)
    : m_frame(frame)
    , m_history(HISTORY_PAGE_SHIFT)
{
}

bool FrameHistory::save_place(HistoryEntry& entry, bool use_formatter)
{
    entry.clear();
    entry.checkpoint = m_checkpoint_next;
    m_checkpoint_next = 0;
    entry.place_link = m_frame.frame_link();
    if (m_frame.is_main_frame()) {
        std::vector<uint32_t> path;
        m_frame.focus_path(path);
        const uint32_t header[3] = {FOCUS_BLOCK_MAGIC, FOCUS_BLOCK_VERSION, uint32_t(path.size())};
        entry.state.write_u32_array_be(header, 3);
        if (!path.empty())
            entry.state.write_u32_array_be(path.data(), uint32_t(path.size()));
        if (!entry.state.is_ok())
            return false;
    }
    return m_frame.save_view_state(use_formatter, entry.position, entry.state);
}

bool FrameHistory::restore_place(HistoryEntry& entry)
{
    ByteStream& state = entry.state;
    // An entry may be shown many times: each restore reads it from the
    // start.
    state.set_cursor(0);
    const bool main_frame = m_frame.is_main_frame();
    bool has_path = false;
    std::vector<uint32_t> path;
    if (main_frame && state.remaining() > FOCUS_HEADER_BYTES - 1) {
        uint32_t header[3] = {0, 0, 0};
        state.read_u32_be_checked(header, 3);
        if (header[0] == FOCUS_BLOCK_MAGIC) {
            // The count comes from a file: it must fit what is left.
            if (header[1] != FOCUS_BLOCK_VERSION || uint64_t(header[2]) * 4 > state.remaining())
                return false;
            path.resize(header[2]);
            if (header[2])
                state.read_u32_be_checked(path.data(), header[2]);
            if (!state.is_ok())
                return false;
            has_path = true;
        } else {
            state.set_cursor(0);
        }
    }
    if (!m_frame.restore_view_state(entry.position, state))
        return false;
    if (has_path && main_frame)
        m_frame.set_focus_path(path);
    return true;
}

bool FrameHistory::go_to_history_entry(HistoryEntry& entry, bool full_repaint)
{
    if (m_frame.has_document()) {
        const OebLink& shown = m_frame.frame_link();
        if (entry.place_link.compare_with_fragment(shown, shown.fragment) == 0) {
            const int32_t content = m_frame.content_kind();
            if (content == FRAME_CONTENT_NONE || !restore_place(entry))
                return false;
            if (content != FRAME_CONTENT_PAGE_VIEW)
                m_frame.position_changed();
            else
                m_frame.request_repaint(full_repaint);
            return true;
        }
    }
    if (entry.place_link.is_special_page()) {
        m_frame.close_document();
        if (entry.place_link.code == OEB_LIBRARY) {
            m_frame.show_library_notice();
            return true;
        }
        if (entry.place_link.code == OEB_BOOKMARKS) {
            m_frame.show_bookmarks_notice();
            return true;
        }
        return false;
    }
    if (!m_frame.open_and_show(entry.place_link))
        return false;
    if (!restore_place(entry) && m_frame.content_kind() == FRAME_CONTENT_PAGE_VIEW)
        m_frame.go_to_first_page();
    if (m_frame.content_kind() != FRAME_CONTENT_PAGE_VIEW || m_frame.notice_pending())
        m_frame.position_changed();
    m_frame.request_repaint(true);
    return true;
}

bool FrameHistory::push_history(bool& pushed)
{
    pushed = false;
    m_has_given_up = false;
    m_given_up.clear();
    if (m_history_mode == HISTORY_SUPPRESSED)
        return false;
    if (m_history_mode == HISTORY_ONE_PUSH)
        m_history_mode = HISTORY_SUPPRESSED;
    if (!m_frame.has_document())
        return true;
    HistoryEntry entry;
    if (!save_place(entry, false))
        return false;
    // The places after the one shown are given up.
    while (m_history.count() > m_history_index) {
        m_history.back().clear();
        m_history.drop_back(1);
    }
    if (m_history.count() >= HISTORY_LIMIT) {
        // The oldest place that is not a checkpoint makes room; when all
        // are checkpoints, the oldest of them.
        uint32_t gone = 0;
        for (uint32_t i = 0; i < m_history.count(); ++i) {
            if (!m_history.at(i)->checkpoint) {
                gone = i;
                break;
            }
        }
        move_entry(m_given_up, *m_history.at(gone));
        m_given_up_index = gone;
        m_has_given_up = true;
        m_history.erase(gone, 1);
        move_entry(*m_history.at_extend(m_history.count()), entry);
        m_history_index = m_history.count();
    } else {
        HistoryEntry* slot = m_history.append_new();
        if (!slot)
            return false;
        move_entry(*slot, entry);
        ++m_history_index;
    }
    pushed = true;
    return true;
}

bool FrameHistory::undo_push(HistoryEntry& taken)
{
    if (m_history.count() == 0 || m_history_index != m_history.count())
        return false;
    move_entry(taken, m_history.back());
    m_history.drop_back(1);
    if (m_has_given_up && m_history.insert(m_given_up_index, &m_given_up, 1))
        m_given_up.clear();
    m_has_given_up = false;
    m_history_index = m_history.count();
    return true;
}

bool FrameHistory::ensure_current_saved()
{
    if (m_history_index != m_history.count() || m_history_mode != HISTORY_NORMAL)
        return true;
    bool pushed = false;
    if (!push_history(pushed))
        return false;
    if (pushed)
        --m_history_index;
    return true;
}

bool FrameHistory::back(bool allow_leave)
{
    if (m_history_index > 0) {
        if (m_history_index == m_history.count() && m_history_mode == HISTORY_NORMAL) {
            bool pushed = false;
            if (!push_history(pushed))
                return false;
            if (pushed)
                --m_history_index;
        }
        --m_history_index;
        return go_to_history_entry(*m_history.at(m_history_index), false);
    }
    if (!allow_leave || !m_frame.has_document())
        return false;
    switch (m_frame.content_kind()) {
    case FRAME_CONTENT_NONE:
        return true;
    case FRAME_CONTENT_PAGE_VIEW: {
        const int32_t code = m_frame.frame_link().code;
        if (code == OEB_LIBRARY || code == OEB_BOOKMARKS)
            m_frame.open_book_link();
        else
            m_frame.show_library();
        return true;
    }
    case FRAME_CONTENT_LIST:
    case FRAME_CONTENT_IMAGE:
        m_frame.show_library();
        return true;
    default:
        return true;
    }
}

bool FrameHistory::forward()
{
    const uint32_t count = m_history.count();
    if (m_history_index == count)
        return false;
    // The entry after the one shown. When there is none (the place shown
    // is the last entry) the history is already at its newest place.
    const uint32_t next = m_history_index + 1;
    if (next >= count)
        return false;
    if (!go_to_history_entry(*m_history.at(next), false))
        return false;
    if (next == count - 1) {
        // The newest place is shown again: like after an open, it is the
        // place shown and not an entry, so that back records it afresh.
        // Its checkpoint mark goes to that next record.
        HistoryEntry& last = m_history.back();
        if (last.checkpoint)
            m_checkpoint_next = 1;
        last.clear();
        m_history.drop_back(1);
    }
    ++m_history_index;
    return true;
}

bool FrameHistory::differs_from_shown(const HistoryEntry& entry)
{
    const OebLink& shown = m_frame.frame_link();
    const OebLink& link = entry.place_link;
    if ((link.code == OEB_LIBRARY && shown.code == OEB_LIBRARY)
        || (link.code == OEB_BOOKMARKS && shown.code == OEB_BOOKMARKS))
        return link.fragment.compare(shown.fragment, false) != 0;
    return link.compare_with_fragment(shown, shown.fragment) != 0;
}

bool FrameHistory::back_to_previous_document()
{
    bool found = false;
    if (m_history_index > 0 && m_frame.has_document()) {
        ensure_current_saved();
        while (m_history_index > 0) {
            --m_history_index;
            if (differs_from_shown(*m_history.at(m_history_index))) {
                found = true;
                break;
            }
        }
    }
    const int32_t content = m_frame.content_kind();
    if (!found && content != FRAME_CONTENT_NONE && content != FRAME_CONTENT_PAGE_VIEW) {
        if (!m_frame.select_page_view())
            return false;
        m_frame.request_repaint(true);
        return true;
    }
    if (found) {
        // Back lowers the index before it shows: start one above the entry
        // found, and go further back past entries that fail to open.
        ++m_history_index;
        while (m_history_index > 0) {
            if (back(false))
                return true;
        }
    }
    if (!(m_frame.frame_link().code == OEB_LIBRARY && m_frame.open_book_link()))
        m_frame.show_library();
    return true;
}

bool FrameHistory::go_to_checkpoint()
{
    for (uint32_t i = m_history.count(); i > 0; --i) {
        HistoryEntry& entry = *m_history.at(i - 1);
        if (entry.checkpoint)
            return go_to_history_entry(entry, false);
    }
    return false;
}

void FrameHistory::clear_history()
{
    m_history_index = 0;
    m_checkpoint_next = 0;
    m_history.clear();
}

} // namespace quil
