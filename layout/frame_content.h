// FrameContent: what a page frame shows its document through, seen from the
// frame. The page view is one kind; the list pages, the full-screen image,
// the word list, the search history and the audio page are the others. The
// frame asks its content where it stands and tells it to take the display
// parameters again; a content that keeps no positions keeps the defaults.
// User-interface thread only.
#pragma once

#include "core/containers/byte_stream.h"
#include "layout/page_formatter.h"

#include <cstdint>

namespace quil {

// The kinds a content answers.
constexpr int32_t CONTENT_PAGE_VIEW = 1, CONTENT_LIST = 2, CONTENT_IMAGE = 3, CONTENT_WORD_LIST = 4,
                  CONTENT_SEARCH_HISTORY = 5, CONTENT_AUDIO = 6;

class FrameContent {
public:
    virtual ~FrameContent() = default;
    virtual int32_t content_kind() = 0;
    // The start offset of the page shown, -1 when there is none.
    virtual int64_t current_page_offset() { return -1; }
    // stream may be null (no saved state).
    virtual bool restore_position(const PagePosition& position, ByteStream* stream)
    {
        return false;
    }
    virtual bool save_position(PagePosition& out, ByteStream& stream) { return false; }
    // Where the content stands for the position bar: the position and the
    // page length, and the total (in and out); false when it has no positions.
    virtual bool position_info(int64_t& position, int64_t& page_length, int64_t& total)
    {
        return false;
    }
    virtual void apply_display_settings() { }
};

} // namespace quil
