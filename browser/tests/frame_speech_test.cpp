// Reading aloud: sentences collected from a page's tokens, the page-end
// mark, the binding driven on its own thread so that a plug-in that talks
// or stops slowly never holds the caller, and the real plug-in binding.
#include "browser/frame_speech.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "platform/sys/dynlib_sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;

// Ties a document to an in-memory source. doc is given the address of source, and being declared
// after it is destroyed first.
struct Reader {
    MemorySource source;
    HtmlContentDocument doc;
    // The text goes in a body: with nothing open, only the root and
    // sections start.
    explicit Reader(const std::u16string& text)
        : source(u"<html><body>" + text)
    {
        doc.attach(&source, 0);
        doc.seek(0, false);
    }
    // Offsets count from the start of the wrapped text, so the 12 characters of "<html><body>" are
    // included. The first match wins. The part has to occur in the text: a failed find would be
    // cast to 0xFFFFFFFF and pass for a very large offset.
    uint32_t offset_of(const std::u16string& part) const
    {
        return uint32_t(source.text().find(part));
    }
};

TEST(SpeechSentences, TokensMakeSentencesThatEndWhereReadingPauses)
{
    // Forty times "word " is 200 characters without an end mark or a block end, so nothing but the
    // length limit can end this sentence.
    std::u16string long_text = u"<p>";
    for (int i = 0; i < 40; ++i)
        long_text += u"word ";
    struct Case {
        const char* name;
        std::u16string html;
        std::u16string sentence;
    } cases[] = {
        {"an end mark", u"<p>Hello  world. More</p>", u"Hello world."},
        {"a question", u"<p>Who? Me</p>", u"Who?"},
        {"a block's end", u"<p>One two</p><p>Three</p>", u"One two"},
        {"a line break", u"<p>Line<br>next</p>", u"Line"},
        {"blocks before any text", u"<div><ul><li>Item.</li></ul></div>", u"Item."},
        {"the pronunciation", u"<p>Say <qst:tts phon=\"tomayto\">tomato</qst:tts> now.</p>",
            u"Say tomayto now."},
        {"a title", u"<title>Title</title>Body.", u"Body."},
        {"the end of the text", u"last words", u"last words"},
        {"nothing", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.html);
        SpeechSentence s;
        // The page end at 100000 lies far past each of these short texts, which is why the mark
        // has to stay at -1. The empty text still returns true, with an empty sentence.
        ASSERT_TRUE(collect_sentence(r.doc, 100000, s));
        EXPECT_EQ(s.text, c.sentence);
        EXPECT_EQ(s.page_end_mark, -1);
    }
    Reader r(long_text);
    SpeechSentence s;
    ASSERT_TRUE(collect_sentence(r.doc, 100000, s));
    // The limit is overrun by at most one "word " of five characters: collecting stops between
    // words and doesn't cut one in half.
    EXPECT_GT(s.text.size(), SENTENCE_LIMIT);
    EXPECT_LE(s.text.size(), SENTENCE_LIMIT + 5);
}

TEST(SpeechSentences, ASentenceAcrossThePageEndMarksItsWord)
{
    Reader r(u"<p>Alpha beta gamma delta.</p>");
    SpeechSentence s;
    // Two characters past the start of "gamma" puts the page end inside that word. Counted from
    // zero, Alpha is 0, beta 1 and gamma 2, so the mark is 2. The four words give a count of 3,
    // the index of "delta".
    ASSERT_TRUE(collect_sentence(r.doc, r.offset_of(u"gamma") + 2, s));
    EXPECT_EQ(s.text, u"Alpha beta gamma delta.");
    EXPECT_EQ(s.words, 3);
    EXPECT_EQ(s.page_end_mark, 2);
}

// ---- the binding on its worker ----

struct Log {
    // Guards what the test thread and the speaking thread share while a text is being spoken. The
    // tests read language and speaker after a flush, when the worker has finished the calls that
    // set them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<std::u16string> spoken;
    std::thread::id speaker;
    int32_t language = -1;
    // Open by default, so that speak returns at once. A test shuts it before the first text to
    // keep the worker inside speak.
    bool gate_open = true;
    bool stop_requested = false;
    // False just while speak is running; with the gate shut it stays false until open_gate.
    bool done = true;

    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(s);
    }
    // Until the plug-in has begun n utterances.
    void wait_spoken(size_t n)
    {
        // spoken is only appended to, so a wait that begins after the nth text has started returns
        // immediately.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this, n] { return spoken.size() >= n; });
    }
    void open_gate()
    {
        // The flag changes under the mutex, so a worker between testing it and going to sleep
        // can't miss the notification.
        std::lock_guard<std::mutex> lock(mutex);
        gate_open = true;
        changed.notify_all();
    }
};

// Stands in for the plug-in by writing each step into the Log. It keeps a reference, so the Log
// has to outlive it, even when the binding is destroyed late on the worker thread.
class FakeBinding : public SpeechBinding {
public:
    FakeBinding(Log& log, bool open)
        : m_log(log)
        , m_open(open)
    {
    }
    // Also logged for a binding that never opened, which lets the tests see that a failed one is
    // disposed of.
    ~FakeBinding() override { m_log.add("closed"); }
    bool is_open() override { return m_open; }
    void set_language(int32_t language) override
    {
        m_log.language = language;
        m_log.add("language");
    }
    void set_read_mode(int32_t mode) override { m_log.add("mode " + std::to_string(mode)); }
    void prepare() override
    {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        m_log.stop_requested = false;
        m_log.calls.push_back("prepare");
    }
    bool speak(const char16_t* text, uint32_t length) override
    {
        std::unique_lock<std::mutex> lock(m_log.mutex);
        m_log.calls.push_back("speak");
        m_log.speaker = std::this_thread::get_id();
        // Copied by length, so the record doesn't depend on a terminator or on the caller's buffer
        // living on.
        m_log.spoken.emplace_back(text, length);
        m_log.done = false;
        m_log.changed.notify_all();
        // With the gate shut, a plug-in that talks on whatever it is told.
        m_log.changed.wait(lock, [this] { return m_log.gate_open; });
        m_log.done = true;
        return true;
    }
    void request_stop() override
    {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        m_log.stop_requested = true;
        m_log.calls.push_back("stop");
        // This wakes speak but doesn't end it: its condition looks at gate_open alone, so with the
        // gate shut it goes back to sleep.
        m_log.changed.notify_all();
    }
    void wait_stopped() override { m_log.add("wait"); }
    bool is_done() override
    {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        return m_log.done;
    }

private:
    Log& m_log;
    bool m_open;
};

// Plays the frame's part. A setting of 0 lets the document's language, 0x40C, be used; another
// value such as 0x409 takes its place. move_answer is what the frame replies when asked to move
// on, and moves counts the requests.
struct TestFrame : SpeechFrame {
    int32_t setting = 0;
    bool move_answer = true;
    int moves = 0;
    int32_t speech_language_setting() override { return setting; }
    int32_t document_language() override { return 0x40C; }
    bool move_on() override
    {
        ++moves;
        return move_answer;
    }
};

struct SpeechFixture : ::testing::Test {
    // Declared before speech, as are the frame and the factory's members, so they are destroyed
    // after it. The factory and the bindings reach them from the worker thread.
    Log log;
    TestFrame frame;
    bool binding_opens = true;
    // With the gate shut, a plug-in that takes its time to open.
    std::mutex factory_mutex;
    std::condition_variable factory_changed;
    bool factory_gate_open = true;
    // Atomic because a test polls it while the worker may be raising it.
    std::atomic<int> made {0};
    std::thread::id maker;
    // The factory runs on the worker. It waits at the gate first and counts afterwards, so made
    // doesn't include a plug-in whose opening is still held up.
    FrameSpeech speech {frame, [this]() -> std::unique_ptr<SpeechBinding> {
                            {
                                std::unique_lock<std::mutex> lock(factory_mutex);
                                factory_changed.wait(lock, [this] { return factory_gate_open; });
                            }
                            ++made;
                            maker = std::this_thread::get_id();
                            return std::make_unique<FakeBinding>(log, binding_opens);
                        }};
    void set_factory_gate(bool open)
    {
        std::lock_guard<std::mutex> lock(factory_mutex);
        factory_gate_open = open;
        factory_changed.notify_all();
    }
    std::vector<std::string> calls()
    {
        // Returns a copy taken under the lock, so the caller can compare it while the worker adds
        // more.
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.calls;
    }
};

TEST_F(SpeechFixture, TextsAreSpokenOnTheBindingsOwnThread)
{
    ASSERT_TRUE(speech.speak_text(SharedWString(u"Hello")));
    // The worker has to be through with the queued text before the log is compared.
    speech.flush();
    EXPECT_EQ(calls(), (std::vector<std::string> {"language", "mode 0", "prepare", "speak"}));
    EXPECT_NE(log.speaker, std::this_thread::get_id());
    // The plug-in is created and used on the same thread, not just away from the caller.
    EXPECT_EQ(maker, log.speaker);
    EXPECT_EQ(log.spoken.back(), u"Hello");
    EXPECT_EQ(log.language, 0x40C);
    frame.setting = 0x409;
    ASSERT_TRUE(speech.speak_text(SharedWString(u"Again")));
    speech.flush();
    EXPECT_EQ(log.language, 0x409);
    // The second text reuses the open binding; a changed language is passed to it without making a
    // new one.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(speech.page_end_mark(), -1);
}

TEST_F(SpeechFixture, APluginThatKeepsTalkingNeverHoldsTheCaller)
{
    log.gate_open = false;
    ASSERT_TRUE(speech.speak_text(SharedWString(u"A long text")));
    // The first text must already be inside speak. Otherwise the stop below could drop it along
    // with "Another", and spoken would stay empty.
    log.wait_spoken(1);
    EXPECT_TRUE(speech.is_speaking());
    // Each of these would wait for the plug-in if it ran here.
    ASSERT_TRUE(speech.speak_text(SharedWString(u"Another")));
    speech.stop_speaking();
    // Stopping empties the queue, but the text in progress hasn't returned, so speech still counts
    // as going on.
    EXPECT_TRUE(speech.is_speaking());
    speech.drop_speech();
    EXPECT_FALSE(speech.is_open());
    EXPECT_FALSE(speech.is_speaking());
    log.open_gate();
    // Stopped texts that were still queued are never spoken.
    for (int i = 0; i < 500; ++i) {
        // Polls for up to 500 x 10 ms, five seconds. The binding is closed on the worker some time
        // after drop_speech has returned, and the log must not go away before that.
        auto c = calls();
        if (!c.empty() && c.back() == "closed")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.spoken, std::vector<std::u16string> {u"A long text"});
    EXPECT_EQ(log.calls.back(), "closed");
}

TEST_F(SpeechFixture, APluginThatCannotOpenSpeaksNothing)
{
    binding_opens = false;
    // The result is left unchecked because the failure to open comes to light later, on the
    // worker.
    speech.speak_text(SharedWString(u"Hello"));
    speech.flush();
    EXPECT_FALSE(speech.is_open());
    EXPECT_FALSE(speech.is_speaking());
    speech.stop_speaking();
    speech.word_spoken();
    EXPECT_EQ(frame.moves, 0);
    Reader r(u"<p>Alpha.</p>");
    EXPECT_FALSE(speech.read_aloud(true, 0, &r.doc, 1000));
    // The binding was made, found not open and destroyed, without a language, mode or text being
    // sent to it.
    EXPECT_EQ(calls(), std::vector<std::string> {"closed"});
    // The next use tries the plug-in again.
    binding_opens = true;
    ASSERT_TRUE(speech.read_aloud(false, 0, &r.doc, 1000));
    speech.flush();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(log.spoken, std::vector<std::u16string> {u"Alpha."});
}

TEST_F(SpeechFixture, OpeningThePluginNeverHoldsTheCaller)
{
    set_factory_gate(false);
    ASSERT_TRUE(speech.speak_text(SharedWString(u"First")));
    // Speech counts as open and speaking from the moment it is asked for, before the plug-in
    // exists.
    EXPECT_TRUE(speech.is_open());
    EXPECT_TRUE(speech.is_speaking());
    // A stop while the plug-in opens drops what was asked for.
    speech.stop_speaking();
    ASSERT_TRUE(speech.speak_text(SharedWString(u"Second")));
    set_factory_gate(true);
    speech.flush();
    EXPECT_EQ(log.spoken, std::vector<std::u16string> {u"Second"});
    // Dropped while opening: the worker closes the plug-in once it is open.
    set_factory_gate(false);
    speech.drop_speech();
    ASSERT_TRUE(speech.speak_text(SharedWString(u"Third")));
    speech.drop_speech();
    EXPECT_FALSE(speech.is_open());
    set_factory_gate(true);
    // First waits for the second plug-in to be made, then for two closings, one for each binding.
    // Returning earlier could destroy the fixture while the worker still uses it.
    for (int i = 0; i < 500 && made < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 500; ++i) {
        auto c = calls();
        if (std::count(c.begin(), c.end(), "closed") == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.spoken, std::vector<std::u16string> {u"Second"});
}

TEST_F(SpeechFixture, ThePageTurnsAtItsLastWordAndReadingStopsWhenItCannot)
{
    Reader r(u"<p>Alpha beta gamma delta.</p><p>Next one.</p>");
    ASSERT_TRUE(speech.read_aloud(false, 0, &r.doc, r.offset_of(u"gamma") + 2));
    speech.flush();
    EXPECT_EQ(log.spoken.back(), u"Alpha beta gamma delta.");
    EXPECT_EQ(speech.page_end_mark(), 2);
    // These two calls stand for words 0 and 1, ahead of the mark at 2. The third call reaches the
    // mark and asks the frame to move.
    speech.word_spoken();
    speech.word_spoken();
    EXPECT_EQ(frame.moves, 0);
    frame.move_answer = false;
    speech.word_spoken();
    EXPECT_EQ(frame.moves, 1);
    speech.flush();
    // The frame refused to move, so reading was stopped and the worker ended by waiting for the
    // plug-in to fall silent. Later words ask for no further move.
    EXPECT_EQ(calls().back(), "wait");
    speech.word_spoken();
    EXPECT_EQ(frame.moves, 1);
}

TEST_F(SpeechFixture, ReadingGoesOnWhereTheLastSentenceEndedAndLeavesTheReaderInPlace)
{
    Reader r(u"<p>First one. Second one.</p><p>Third</p>");
    // Reading starts from offset 0 while the document stands at "Third", so a collector that left
    // its own position behind would show up in the comparison at the end.
    r.doc.seek(r.offset_of(u"Third"), true);
    uint32_t before = 0;
    ASSERT_TRUE(r.doc.current_offset(before));
    EXPECT_FALSE(speech.read_aloud(true, 0, &r.doc, 1000)); // nothing to go on from
    ASSERT_TRUE(speech.read_aloud(false, 0, &r.doc, 1000));
    ASSERT_TRUE(speech.read_aloud(true, 0, &r.doc, 1000));
    ASSERT_TRUE(speech.read_aloud(true, 0, &r.doc, 1000));
    // All three sentences have been handed out, so there is nothing left to continue with.
    EXPECT_FALSE(speech.read_aloud(true, 0, &r.doc, 1000));
    speech.flush();
    EXPECT_EQ(log.spoken, (std::vector<std::u16string> {u"First one.", u"Second one.", u"Third"}));
    uint32_t after = 0;
    ASSERT_TRUE(r.doc.current_offset(after));
    EXPECT_EQ(after, before);
    // Entry 0 is the language. Reading from the document uses mode 1, where a plain text uses mode
    // 0.
    EXPECT_EQ(calls()[1], "mode 1");
}

// ---- the real binding, over the test plug-in ----

// (Built with the book-file tests; a partial build without them has none.)
#ifdef QUIL_TTS_PLUGIN_DIR

TEST(PluginSpeech, TheTestPluginIsGivenTheTextOnTheWorker)
{
    const std::string folder = std::string(QUIL_TTS_PLUGIN_DIR) + "/tts_full";
    // Loaded here as well, to reach the test functions that set and report the plug-in's state;
    // the binding is given just the folder.
    platform::LibraryHandle lib = platform::load_library(folder + "/quilplugin_text_to_speech");
    ASSERT_NE(lib, nullptr);
    auto control = reinterpret_cast<void (*)(int, int, int)>(
        platform::library_function(lib, "tts_test_control"));
    auto state = reinterpret_cast<void (*)(int*, int32_t*, int32_t*, int32_t*, uint16_t*, void**)>(
        platform::library_function(lib, "tts_test_state"));
    control(0, 0, 1); // talks until stopped
    TestFrame frame;
    {
        // The inner block destroys FrameSpeech, and with it the use of the plug-in, before the
        // library is unloaded below.
        FrameSpeech speech(frame, [&folder]() -> std::unique_ptr<SpeechBinding> {
            return std::make_unique<PluginSpeechBinding>(folder.c_str());
        });
        ASSERT_TRUE(speech.speak_text(SharedWString(u"Hi there")));
        speech.flush();
        // The flush has returned, yet speech goes on: here the plug-in talks until it is stopped.
        EXPECT_TRUE(speech.is_speaking());
        int calls[6];
        int32_t language, mode, length;
        uint16_t text[256];
        void* window;
        state(calls, &language, &mode, &length, text, &window);
        EXPECT_EQ(language, 0x40C);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(std::u16string(text, text + length), u"Hi there");
        speech.stop_speaking();
        // The stop is carried out on the worker, so the flush must come before asking whether
        // speech has ended.
        speech.flush();
        EXPECT_FALSE(speech.is_speaking());
    }
    platform::unload_library(lib);
}
#endif

} // namespace
} // namespace quil
