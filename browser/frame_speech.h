// Reading aloud for a page frame: a text, or the page sentence by sentence,
// through the speech plug-in binding.
//
// The frame owns one FrameSpeech (made on first use, deleted when the frame
// closes its document). Opening, speaking, stopping and closing the plug-in
// run on the binding's own worker thread, so the user-interface thread never
// waits for the plug-in: a stop only raises the plug-in's stop event there,
// and the worker waits (up to 1500 ms) for the utterance to end. The
// sentences are collected on the user-interface thread from the frame's
// token reader, whose place is put back afterwards.
//
// Typical use:
//     speech.speak_text(SharedWString(u"Hello"));
//     speech.read_aloud(false, page_start, reader, page_end);  // next sentence
//     speech.word_spoken();  // per word the plug-in reports
#pragma once

#include "bookfile/tts_plugin.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/byte_stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quil {

class ContentDocument;

// What reading aloud asks of its frame.
class SpeechFrame {
public:
    // The speech language of the display parameters; 0: the document's.
    virtual int32_t speech_language_setting() { return 0; }
    // The language of the document's source.
    virtual int32_t document_language() { return 0; }
    // The move to the next page shown (kind 2); false when refused.
    virtual bool move_on() = 0;

protected:
    virtual ~SpeechFrame() = default;
};

// The plug-in binding as the worker drives it. request_stop and is_done may
// be called from any thread; the others, and its making, run on the worker.
class SpeechBinding {
public:
    virtual ~SpeechBinding() = default;
    virtual bool is_open() = 0;
    virtual void set_language(int32_t language) = 0;
    // 0 a single text, 1 page reading.
    virtual void set_read_mode(int32_t mode) = 0;
    // Clears the stop request.
    virtual void prepare() = 0;
    virtual bool speak(const char16_t* text, uint32_t length) = 0;
    // Raises the stop request without waiting.
    virtual void request_stop() = 0;
    // Waits up to 1500 ms for the utterance to end.
    virtual void wait_stopped() = 0;
    // The utterance has ended (or none was begun).
    virtual bool is_done() = 0;
};

// The binding over the speech plug-in library of the program's folder (or
// of folder).
class PluginSpeechBinding : public SpeechBinding, private SpeechOwner {
public:
    explicit PluginSpeechBinding(const char* folder = nullptr);
    bool is_open() override { return m_plugin.enabled(); }
    void set_language(int32_t language) override { m_plugin.set_language(language); }
    void set_read_mode(int32_t mode) override { m_plugin.set_read_mode(mode); }
    void prepare() override { m_plugin.clear_stop(); }
    bool speak(const char16_t* text, uint32_t length) override
    {
        return m_plugin.speak(text, length);
    }
    void request_stop() override { m_plugin.request_stop(); }
    void wait_stopped() override { m_plugin.stop(); }
    bool is_done() override { return m_plugin.is_idle(); }

private:
    SpeechPlugin m_plugin;
};

using SpeechBindingFactory = std::function<std::unique_ptr<SpeechBinding>()>;

// Read modes of the binding.
constexpr int32_t SPEECH_SINGLE_TEXT = 0, SPEECH_PAGE_READING = 1;
// A sentence without an end mark is cut after this many characters.
constexpr uint32_t SENTENCE_LIMIT = 128;
// Markup codes the sentence collector reads.
constexpr uint32_t ELEMENT_BR_CODE = 32, ELEMENT_TTS_CODE = 140, ATTRIBUTE_PHON_CODE = 141;

// One sentence from the reader's place: text tokens, one space per white
// space after some text (each a word counted), the PHON value of a QST:TTS
// element in place of its text; block and list elements and BR end it once
// it has text, and so do "!", "." and "?" at its end, more than
// SENTENCE_LIMIT characters, and the end of the text. page_end_mark is the
// word count at the first text token whose end reaches page_end, else -1.
struct SpeechSentence {
    std::u16string text;
    int32_t words = 0;
    int32_t page_end_mark = -1;
};
[[nodiscard]] bool collect_sentence(
    ContentDocument& reader, uint32_t page_end, SpeechSentence& out);

class FrameSpeech {
public:
    // factory: makes the binding on first use, on the worker (default: the
    // plug-in of the program's folder); what it holds must outlive that.
    explicit FrameSpeech(SpeechFrame& frame, SpeechBindingFactory factory = nullptr);
    FrameSpeech(const FrameSpeech&) = delete;
    FrameSpeech& operator=(const FrameSpeech&) = delete;
    // Stops and closes the binding on its worker; returns at once.
    ~FrameSpeech();

    // Speaks a text (a running utterance is stopped first); false when no
    // worker could be had. A plug-in that cannot be opened speaks nothing
    // (is_open turns false) and is tried again on the next use.
    bool speak_text(const SharedWString& text);
    // Speaks the next sentence of the page: from position, or with
    // resume from where the last call left the reader. The reader's own
    // place is put back. page_end is the end of the page shown.
    bool read_aloud(bool resume, uint32_t position, ContentDocument* reader, uint32_t page_end);
    void stop_speaking();
    // One word of the utterance was spoken: at the page-end mark the frame
    // moves on, and reading stops when it cannot.
    void word_spoken();
    bool is_speaking();
    // Closes and forgets the binding (on its worker).
    void drop_speech();

    // The binding exists and its plug-in is open or still opening.
    bool is_open() const;
    int32_t word_counter() const { return m_counter; }
    int32_t page_end_mark() const { return m_page_end_mark; }
    // Waits until the worker has opened the plug-in and done everything
    // asked of it so far.
    void flush();

private:
    struct Worker;

    // Steps 1 and 2 of both ways of speaking: a running utterance stops,
    // the binding's worker is started on first use. False without one.
    bool ready_binding();
    void queue_speech(std::u16string text, int32_t read_mode);

    SpeechFrame& m_frame;
    SpeechBindingFactory m_factory;
    std::shared_ptr<Worker> m_worker;
    int32_t m_counter = 0;
    int32_t m_page_end_mark = -1;
    // The reader's state where the last sentence ended.
    ByteStream m_saved;
    bool m_has_saved = false;
};

} // namespace quil
