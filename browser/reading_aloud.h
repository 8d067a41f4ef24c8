// ReadingAloud: a page frame's reading aloud. It keeps the frame's speech
// (made on first use with the binding factory, dropped when the frame
// closes its document) and answers what the speech asks of the frame: the
// languages to speak in and the move to the next page.
//
// Held by the frame as a member (PageFrame::speak_text, read_aloud and the
// others pass to it); user-interface thread only.
//
// Typical use (inside the frame):
//     m_reading_aloud.speak_text(SharedWString(u"Hello"));
//     m_reading_aloud.read_aloud(false, position, m_formatter_context);
#pragma once

#include "browser/frame_speech.h"

#include <cstdint>
#include <memory>

namespace quil {

class ContentDocument;
class PageFrame;

class ReadingAloud final : private SpeechFrame {
public:
    explicit ReadingAloud(PageFrame& frame)
        : m_frame(frame)
    {
    }
    ReadingAloud(const ReadingAloud&) = delete;
    ReadingAloud& operator=(const ReadingAloud&) = delete;

    // How the binding is made on first use (default: the speech plug-in of
    // the program's folder).
    void set_factory(SpeechBindingFactory factory) { m_factory = std::move(factory); }
    // False when no speech could be had.
    bool speak_text(const SharedWString& text);
    // The next sentence of the reader's text (the frame's formatter's) on
    // the page shown: from position, or with resume from where the last
    // sentence ended. False when no speech, reader or page could be had.
    bool read_aloud(bool resume, uint32_t position, ContentDocument* reader);
    void stop_speaking();
    void word_spoken();
    bool is_speaking();
    // The speech goes with its binding (on its worker).
    void drop() { m_speech.reset(); }
    FrameSpeech* speech() const { return m_speech.get(); }

private:
    // SpeechFrame: what the speech asks of the frame.
    int32_t speech_language_setting() override;
    int32_t document_language() override;
    bool move_on() override;
    FrameSpeech* ready_speech();

    PageFrame& m_frame;
    SpeechBindingFactory m_factory;
    std::unique_ptr<FrameSpeech> m_speech;
};

} // namespace quil
