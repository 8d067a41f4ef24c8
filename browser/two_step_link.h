// TwoStepLink: the state of the link a page frame makes between two places
// in two steps. The selection marked first is the source (its place, range
// and text); the place shown when the target is marked is the target (its
// place and its document's title). The frame stores both ends as one link
// annotation and its target when it finishes the link, then clears the
// ends it used.
//
// Held by the frame (PageFrame::two_step_link); user-interface thread only.
#pragma once

#include "browser/frame_history.h"
#include "core/chars/shared_wstring.h"
#include "layout/text_range.h"

#include <cstdint>

namespace quil {

// source_pending while a link source waits for its target.
inline constexpr int32_t LINK_SOURCE_MARKED = 2;

struct TwoStepLink {
    HistoryEntry target;
    SharedWString target_title;
    HistoryEntry source;
    TextRange source_range;
    SharedWString source_text;
    // LINK_SOURCE_MARKED once a source is marked; 0 again when the link went
    // back to it.
    int32_t source_pending = 0;
    // 1 once a target is marked; 0 again when the link is stored.
    int32_t target_flag = 0;

    // Both ends marked: the link can be stored.
    bool ready() const { return source_pending == LINK_SOURCE_MARKED && target_flag != 0; }
};

} // namespace quil
