// Reading aloud: the sentence collector over the frame's token reader and
// the binding's worker thread, which alone waits for the plug-in.
#include "browser/frame_speech.h"

#include "core/thread/thread_object.h"
#include "layout/content_document.h"
#include "layout/element_table.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace quil {

namespace {

// How many "call again" answers in a row end a sentence: a reader that
// never delivers must not hold the user-interface thread.
constexpr uint32_t AGAIN_LIMIT = 10000;

// Only the last character counts: "Hello." ends a sentence, while a mark inside a token, or one
// followed by a closing quote, does not. Tokens are appended whole, so the length test cuts at the
// first token that brings the text past 128 characters, and the result may be longer.
bool ends_sentence(const std::u16string& text)
{
    if (text.empty())
        return false;
    char16_t last = text.back();
    return last == u'!' || last == u'.' || last == u'?' || text.size() > SENTENCE_LIMIT;
}

void append(std::u16string& text, const SharedWString& part)
{
    if (part.length())
        text.append(part.chars(), part.length());
}

} // namespace

PluginSpeechBinding::PluginSpeechBinding(const char* folder)
    : m_plugin(this, folder)
{
}

// False means memory ran out; an empty text with true means the text ended or the reader gave up.
// The reader is left just behind the last token consumed, which is the place read_aloud saves for
// resuming.
bool collect_sentence(ContentDocument& reader, uint32_t page_end, SpeechSentence& out)
{
    out = SpeechSentence();
    try {
        uint32_t again = 0;
        for (;;) {
            int32_t kind = reader.next_token();
            if (kind == CONTENT_END)
                break;
            if (kind == CONTENT_AGAIN) {
                if (++again >= AGAIN_LIMIT)
                    break;
                continue;
            }
            // Only an unbroken run of "call again" answers counts towards the limit.
            again = 0;
            if (kind == CONTENT_TEXT) {
                if (reader.in_hidden_text())
                    continue;
                append(out.text, reader.token_text());
                uint32_t offset = 0;
                // Set once, at the first token reaching the page end. With page_end 100 and the
                // tokens "The", space, "cat" ending at 103, words is 1 by then, so the mark is 1
                // and word_spoken meets it on its second call.
                if (out.page_end_mark < 0 && reader.current_offset(offset) && offset >= page_end)
                    out.page_end_mark = out.words;
            } else if (kind == CONTENT_SPACE) {
                // Leading white space is dropped and runs collapse to one space, so words counts
                // the gaps after text rather than the words themselves.
                if (!out.text.empty() && out.text.back() != u' ') {
                    out.text.push_back(u' ');
                    ++out.words;
                }
            } else if (kind == CONTENT_TAG) {
                bool is_end = false, is_empty = false;
                uint32_t code = reader.tag_info(is_end, is_empty);
                if (code == ELEMENT_TTS_CODE && !is_end) {
                    SharedWString phon;
                    if (reader.attribute_text(ATTRIBUTE_PHON_CODE, phon))
                        append(out.text, phon);
                    // Skipping the content keeps the element's own text from being spoken after
                    // its PHON value. An empty element has nothing to skip.
                    if (!is_empty && !reader.skip_element())
                        break;
                } else if (code == ELEMENT_BR_CODE || is_block_or_list_element(code)) {
                    // A break before any text is passed over, so several block tags in a row do
                    // not yield empty sentences.
                    if (!out.text.empty())
                        break;
                }
            }
            if (ends_sentence(out.text))
                break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    while (!out.text.empty() && out.text.back() == u' ')
        out.text.pop_back();
    return true;
}

// ---- the worker ----

struct FrameSpeech::Worker {
    using Job = std::function<void(SpeechBinding&)>;

    std::mutex mutex;
    std::condition_variable wake, settled;
    std::deque<Job> jobs;
    SpeechBindingFactory factory;
    // Made by the worker; set and taken under the mutex.
    std::unique_ptr<SpeechBinding> binding;
    bool opening = true, quit = false, busy = false, exited = false;
    // The plug-in could not be opened (the binding was deleted again).
    std::atomic<bool> failed {false};
    // Raised by every stop: speech queued before it is not spoken.
    uint64_t generation = 0;
    // Keeps the Worker alive from the start of the thread until run takes it over; after that
    // FrameSpeech may let go of its own pointer at any time.
    std::shared_ptr<Worker> self; // the thread's hold
    std::unique_ptr<ThreadObject> thread;

    static uint32_t run(void* parameter)
    {
        Worker* w = static_cast<Worker*>(parameter);
        std::shared_ptr<Worker> hold = std::move(w->self);
        // Loading and opening the plug-in may take its time: it is done
        // here, never on the caller's thread.
        std::unique_ptr<SpeechBinding> made;
        try {
            made = w->factory ? w->factory() : std::make_unique<PluginSpeechBinding>();
        } catch (const std::bad_alloc&) {
        }
        if (made && !made->is_open())
            made.reset();
        // Declared after hold, so it unlocks before hold can destroy the Worker and the mutex with
        // it.
        std::unique_lock<std::mutex> lock(w->mutex);
        w->opening = false;
        if (!made) {
            // Speech asked for meanwhile is never spoken.
            w->failed = true;
            w->jobs.clear();
            w->exited = true;
            w->settled.notify_all();
            return 0;
        }
        w->binding = std::move(made);
        w->settled.notify_all();
        for (;;) {
            // Jobs still queued go before quit. drop_speech empties the queue under the same lock
            // that sets quit, so the worker leaves after the job in hand.
            w->wake.wait(lock, [w] { return w->quit || !w->jobs.empty(); });
            if (w->jobs.empty())
                break;
            Job job = std::move(w->jobs.front());
            w->jobs.pop_front();
            // Set under the same lock as the pop, so a job is seen either in the queue or as busy,
            // with no gap for flush or is_speaking to slip through.
            w->busy = true;
            // A speech job locks this mutex itself, and a stop needs it while speak runs, so it
            // must be free here.
            lock.unlock();
            job(*w->binding);
            lock.lock();
            w->busy = false;
            w->settled.notify_all();
        }
        // Taken out under the lock, so other threads find no binding instead of one being
        // destroyed.
        std::unique_ptr<SpeechBinding> closing = std::move(w->binding);
        lock.unlock();
        closing.reset();
        lock.lock();
        w->exited = true;
        w->settled.notify_all();
        return 0;
    }
};

FrameSpeech::FrameSpeech(SpeechFrame& frame, SpeechBindingFactory factory)
    : m_frame(frame)
    , m_factory(std::move(factory))
{
}

FrameSpeech::~FrameSpeech()
{
    drop_speech();
}

void FrameSpeech::drop_speech()
{
    // Moving the pointer out closes speech for this object at once, and the local copy keeps the
    // Worker alive during the wait below.
    std::shared_ptr<Worker> w = std::move(m_worker);
    m_has_saved = false;
    m_saved.clear();
    if (!w)
        return;
    std::unique_lock<std::mutex> lock(w->mutex);
    w->quit = true;
    ++w->generation;
    w->jobs.clear();
    // Judged before the stop request is raised. With opening over and no binding, the open has
    // failed and exited is already set, so the wait ends immediately.
    bool idle = !w->opening && !w->busy && (!w->binding || w->binding->is_done());
    if (w->binding)
        w->binding->request_stop();
    w->wake.notify_all();
    // A quiet plug-in closes at once; one still opening or talking closes
    // on its own time.
    if (idle)
        w->settled.wait(lock, [&w] { return w->exited; });
}

bool FrameSpeech::is_open() const
{
    // True while the plug-in is still opening, since failed is set only once that attempt ends. It
    // is atomic because this reads it without the mutex.
    return m_worker && !m_worker->failed;
}

bool FrameSpeech::ready_binding()
{
    if (is_open() && is_speaking())
        stop_speaking();
    // A plug-in that could not be opened is tried again on the next use.
    if (m_worker && m_worker->failed)
        drop_speech();
    if (m_worker)
        return true;
    std::shared_ptr<Worker> w;
    try {
        w = std::make_shared<Worker>();
        w->factory = m_factory;
        w->thread = std::make_unique<ThreadObject>(&Worker::run, w.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
    w->self = w;
    if (w->thread->start("SpeechThread", 0)) {
        // Without this the Worker would hold itself and never be freed, as no thread runs to take
        // the pointer.
        w->self.reset();
        return false;
    }
    m_worker = std::move(w);
    return true;
}

void FrameSpeech::queue_speech(std::u16string text, int32_t read_mode)
{
    int32_t language = m_frame.speech_language_setting();
    if (language == 0)
        language = m_frame.document_language();
    Worker* w = m_worker.get();
    std::lock_guard<std::mutex> lock(w->mutex);
    if (w->exited)
        return;
    // A job queued at generation 4 finds 5 after a stop and returns unspoken, even if the worker
    // had already taken it from the queue.
    uint64_t generation = w->generation;
    w->jobs.push_back(
        [w, generation, language, read_mode, text = std::move(text)](SpeechBinding& binding) {
            {
                // Checked and prepared under the lock a stop takes, so a stop
                // is never undone by the prepare of a sentence it cancelled.
                std::lock_guard<std::mutex> guard(w->mutex);
                if (w->generation != generation)
                    return;
                binding.set_language(language);
                binding.set_read_mode(read_mode);
                binding.prepare();
            }
            // Outside the lock, so a stop can get through during the utterance.
            binding.speak(text.data(), uint32_t(text.size()));
        });
    w->wake.notify_all();
}

bool FrameSpeech::speak_text(const SharedWString& text)
{
    if (!ready_binding())
        return false;
    // The counter starts at 0 and rises, so it does not meet -1 and a single text turns no page.
    m_page_end_mark = -1;
    m_counter = 0;
    try {
        queue_speech(utf16_of(text), SPEECH_SINGLE_TEXT);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FrameSpeech::read_aloud(
    bool resume, uint32_t position, ContentDocument* reader, uint32_t page_end)
{
    // A resumed sentence does not stop running speech; it queues behind it. It also starts no
    // worker, so one must exist already.
    if (!resume)
        ready_binding();
    if (!is_open() || !reader)
        return false;
    ByteStream home;
    if (!reader->save_state(home))
        return false;
    bool placed;
    if (resume) {
        m_saved.set_cursor(0);
        placed = m_has_saved && reader->restore_state(m_saved);
    } else {
        placed = reader->seek(position, true);
    }
    bool spoken = false;
    if (placed) {
        m_page_end_mark = -1;
        SpeechSentence sentence;
        bool collected = collect_sentence(*reader, page_end, sentence);
        m_saved.clear();
        // Saved even when nothing was collected, and before the reader is put back, so the next
        // resume continues from here.
        m_has_saved = reader->save_state(m_saved);
        if (collected && !sentence.text.empty()) {
            m_page_end_mark = sentence.page_end_mark;
            m_counter = 0;
            try {
                queue_speech(std::move(sentence.text), SPEECH_PAGE_READING);
                spoken = true;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    home.set_cursor(0);
    reader->restore_state(home);
    return spoken;
}

void FrameSpeech::stop_speaking()
{
    if (!is_open())
        return;
    Worker* w = m_worker.get();
    std::lock_guard<std::mutex> lock(w->mutex);
    if (w->exited)
        return;
    ++w->generation;
    w->jobs.clear();
    if (w->binding)
        w->binding->request_stop();
    // The next sentence queues behind this wait, so its prepare clears the stop request only after
    // the old utterance was given time to end.
    w->jobs.push_back([](SpeechBinding& binding) { binding.wait_stopped(); });
    w->wake.notify_all();
}

void FrameSpeech::word_spoken()
{
    if (!is_open())
        return;
    // The second is_open is needed because move_on runs frame code that may have dropped the
    // speech.
    if (m_counter == m_page_end_mark && !m_frame.move_on() && is_open())
        stop_speaking();
    ++m_counter;
}

bool FrameSpeech::is_speaking()
{
    if (!is_open())
        return false;
    Worker* w = m_worker.get();
    std::lock_guard<std::mutex> lock(w->mutex);
    // Queued jobs count too, including the wait a stop leaves behind, so this can stay true
    // shortly after stop_speaking.
    return !w->jobs.empty() || w->busy || (w->binding && !w->binding->is_done());
}

void FrameSpeech::flush()
{
    Worker* w = m_worker.get();
    if (!w)
        return;
    std::unique_lock<std::mutex> lock(w->mutex);
    // Blocks the caller. Testing exited lets it return when the plug-in failed to open.
    w->settled.wait(
        lock, [w] { return w->exited || (!w->opening && w->jobs.empty() && !w->busy); });
}

} // namespace quil
