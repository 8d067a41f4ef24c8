// FrameContent: what a page frame shows its document with. The page view,
// which lays the document out as pages, is one kind; the others are a list
// of index or query matches, a picture over the whole frame, the word list,
// the search history and the audio player. The frame owns at most one of
// the others beside its page view, makes the content's widget a child of
// its own area, and saves and restores its place through it for the history
// and the book's reading place.
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/byte_stream.h"

#include <cstdint>

namespace quil {

class Widget;

// The content kinds of a frame, as the frame and its history tell them
// apart.
enum FrameContentKind : int32_t {
    FRAME_CONTENT_NONE = 0,
    FRAME_CONTENT_PAGE_VIEW = 1,
    FRAME_CONTENT_LIST = 2,
    FRAME_CONTENT_IMAGE = 3,
    FRAME_CONTENT_WORD_LIST = 4,
    FRAME_CONTENT_SEARCH_HISTORY = 5,
    FRAME_CONTENT_AUDIO = 6,
};

class FrameContent {
public:
    virtual ~FrameContent() = default;
    // One of the kinds above, never FRAME_CONTENT_NONE.
    virtual int32_t kind() = 0;
    // The document offset the content shows; -1 when it has none.
    virtual int64_t current_offset() { return -1; }
    // The two position words and the view state of a saved place; false
    // when the place cannot be taken or given.
    virtual bool restore_state(const int32_t position[2], ByteStream& state) { return false; }
    virtual bool save_state(int32_t position[2], ByteStream& state) { return false; }
    virtual bool locate(uint32_t offset) { return false; }
    // The display parameters changed.
    virtual void refresh_style() { }
    // The widget the frame makes its child.
    virtual Widget* widget() = 0;
    // The text a bookmark of the place is given by default.
    virtual bool title(SharedWString& out) { return false; }
    // A list page takes a command text; false when it does not.
    virtual bool list_command(const SharedWString& text) { return false; }
    // The audio page plays the audio link it is opened with; false for
    // every other content.
    virtual bool open(const SharedWString& link) { return false; }
};

// Whether a content's moves become list commands (lists and the word list).
inline bool is_list_content(int32_t kind)
{
    return kind == FRAME_CONTENT_LIST || kind == FRAME_CONTENT_WORD_LIST;
}

} // namespace quil
