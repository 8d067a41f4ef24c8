// What the Now Reading view reads and moves of the shown book beside its
// commands: the reading position for the top bar's task (pages of a book,
// seconds of an audio book, the title and the track), the sources and
// tracks of the Table of contents menu. The view's is the book viewer's
// reader session
// (now_reading_session.cpp); this header keeps the page browser's names
// out of the shell's files. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class BookViewer;

class ShownReading {
public:
    virtual ~ShownReading() = default;
    // The document's title; empty when it has none.
    virtual std::u16string title() = 0;
    // The page count and the page shown; false while the frame has no
    // page view.
    virtual bool pages(int32_t& count, int32_t& current) = 0;
    virtual bool go_to_page(int32_t page) = 0;
    // The audio player's total length and position in seconds (-1 unknown).
    virtual int32_t audio_length() = 0;
    virtual int32_t audio_position() = 0;
    virtual bool seek_audio(int32_t seconds) = 0;
    // The name of the track playing; empty when there is none.
    virtual std::u16string track_name() = 0;
    // The document's sources by index (an unnamed one as an empty text),
    // and the tracks of an audio document.
    virtual std::vector<std::u16string> source_names() = 0;
    virtual std::vector<std::u16string> track_names() = 0;
    virtual bool go_to_source(int32_t index) = 0;
    virtual bool play_track(int32_t index) = 0;
};

// The reading side of a book viewer's session.
std::unique_ptr<ShownReading> make_shown_reading(BookViewer& viewer);

} // namespace quil
