// Reading aloud through the page frame: a text, the page shown sentence by
// sentence in the language of the book (or of the setting), and the binding
// let go when the frame closes its document.
#include "browser/page_frame.h"

#include "browser/tests/frame_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::FrameRig;

// What the binding was told, from its worker thread.
struct SpeechLog {
    // Held around each use of the other members, since the binding's calls arrive on another
    // thread than the test body that reads the results.
    std::mutex mutex;
    std::vector<std::u16string> spoken;
    std::vector<int32_t> languages;
    int bindings = 0;
};

class LoggingBinding : public SpeechBinding {
public:
    explicit LoggingBinding(SpeechLog& log)
        : m_log(log)
    {
    }
    bool is_open() override { return true; }
    void set_language(int32_t language) override
    {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        m_log.languages.push_back(language);
    }
    void set_read_mode(int32_t) override { }
    void prepare() override { }
    bool speak(const char16_t* text, uint32_t length) override
    {
        std::lock_guard<std::mutex> lock(m_log.mutex);
        m_log.spoken.emplace_back(text, length);
        return true;
    }
    void request_stop() override { }
    void wait_stopped() override { }
    // Reports a text as finished at once, so nothing waits for sound that is not made.
    bool is_done() override { return true; }

private:
    SpeechLog& m_log;
};

class SpeakingController : public test::RecordingController {
public:
    int32_t language = 0;
    int32_t speech_language() override { return language; }
};

class PageFrameSpeech : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rig made its frame with its own controller. This one, whose language the tests can
        // set, takes its place and has to be told its main frame by hand.
        rig.frame->set_reader_controller(&controller);
        controller.main_frame = rig.frame.get();
        rig.frame->set_speech_factory([this]() -> std::unique_ptr<SpeechBinding> {
            std::lock_guard<std::mutex> lock(log.mutex);
            ++log.bindings;
            return std::make_unique<LoggingBinding>(log);
        });
    }
    std::vector<std::u16string> spoken()
    {
        // The lock is taken only after the flush. The worker needs it in speak, so waiting for the
        // worker with the lock held would never end.
        rig.frame->speech()->flush();
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.spoken;
    }

    test::BookFolder folder;
    // Members are destroyed in reverse order, so the rig and its frame go before the log and the
    // controller they refer to.
    SpeechLog log;
    SpeakingController controller;
    FrameRig rig;
};

TEST_F(PageFrameSpeech, ThePageIsReadSentenceBySentence)
{
    ASSERT_TRUE(rig.open(folder.write_book("aloud.prc",
        "<html><body><p>First words here. Then a second sentence!</p><p>A new paragraph "
        "without an end mark</p><p>Last.</p></body></html>")));
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(rig.frame->current_range(start, end));
    // The first call begins at the page's start offset. The three with true go on from there, one
    // sentence each, which makes four in all. The third sentence has no end mark and is ended by
    // its paragraph.
    ASSERT_TRUE(rig.frame->read_aloud(false, start));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig.frame->read_aloud(true, 0));
    EXPECT_EQ(spoken(),
        (std::vector<std::u16string> {u"First words here.", u"Then a second sentence!",
            u"A new paragraph without an end mark", u"Last."}));
    EXPECT_FALSE(rig.frame->is_speaking());
}

TEST_F(PageFrameSpeech, TheSettingsLanguageWinsOverTheBooksAndClosingLetsTheBindingGo)
{
    ASSERT_TRUE(rig.open(folder.write_book("aloud.prc", test::long_text(2))));
    ASSERT_TRUE(rig.frame->speak_text(SharedWString(u"Hello")));
    rig.frame->speech()->flush(); // a text not yet begun gives way to the next one
    controller.language = 0x40C;
    ASSERT_TRUE(rig.frame->speak_text(SharedWString(u"Bonjour")));
    EXPECT_EQ(spoken(), (std::vector<std::u16string> {u"Hello", u"Bonjour"}));
    const int32_t book_language = rig.frame->document()->source()->locale();
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // With the setting still 0 the first text takes the book's locale, and the second takes
        // the setting. Both go through the one binding the factory made.
        EXPECT_EQ(log.languages, (std::vector<int32_t> {book_language, 0x40C}));
        EXPECT_EQ(log.bindings, 1);
    }
    rig.frame->close_document();
    EXPECT_EQ(rig.frame->speech(), nullptr);
}

} // namespace
} // namespace quil
