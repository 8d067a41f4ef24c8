// A page frame's reading aloud: its speech, made on first use, and the
// frame's answers to it.
#include "browser/reading_aloud.h"

#include "bookfile/document_source.h"
#include "browser/page_frame.h"
#include "database/page_document.h"

#include <new>

namespace quil {

FrameSpeech* ReadingAloud::ready_speech()
{
    // When memory runs out the pointer stays null instead of an exception being thrown, so callers
    // must check it; the next call tries again.
    if (!m_speech)
        m_speech.reset(new (std::nothrow) FrameSpeech(*this, m_factory));
    return m_speech.get();
}

bool ReadingAloud::speak_text(const SharedWString& text)
{
    FrameSpeech* speech = ready_speech();
    return speech && speech->speak_text(text);
}

bool ReadingAloud::read_aloud(bool resume, uint32_t position, ContentDocument* reader)
{
    uint32_t start = 0, end = 0;
    FrameSpeech* speech = ready_speech();
    // The end of the frame's current range becomes the limit handed to the speech. The range's
    // start is not used, because the caller gives the position.
    if (!speech || !reader || !m_frame.current_range(start, end))
        return false;
    return speech->read_aloud(resume, position, reader, end);
}

void ReadingAloud::stop_speaking()
{
    // Speech that was never made is not created just to be stopped.
    if (m_speech)
        m_speech->stop_speaking();
}

void ReadingAloud::word_spoken()
{
    if (m_speech)
        m_speech->word_spoken();
}

bool ReadingAloud::is_speaking()
{
    return m_speech && m_speech->is_speaking();
}

int32_t ReadingAloud::speech_language_setting()
{
    FrameController* controller = m_frame.controller();
    // Without a controller the setting is 0.
    return controller ? controller->speech_language() : 0;
}

int32_t ReadingAloud::document_language()
{
    PageDocument* document = m_frame.document();
    // A missing document or source gives 0.
    DocumentSource* source = document ? document->source() : nullptr;
    return source ? source->locale() : 0;
}

bool ReadingAloud::move_on()
{
    // The frame's answer goes back to the speech, telling it whether the move succeeded.
    return m_frame.move(MOVE_NEXT_DISPLAYED);
}

} // namespace quil
