// RecorderFigures: the pictures of the voice recorder's buttons in a reader
// window. The program has no pictures of its own for them, so each is a
// plain figure drawn on a light face: a red disc to record, a black square
// to stop, a green triangle to play.
//
// Held by ReaderController as the owner its recorder asks; user-interface
// thread only.
#pragma once

#include "widgets/recorder_control.h"

#include <cstdint>
#include <memory>

namespace quil {

class RecorderFigures final : public RecorderOwner {
public:
    // The figure of a button's icon id; none for any other id.
    std::unique_ptr<RecorderIcon> load_view_picture(int32_t id) override;
};

} // namespace quil
