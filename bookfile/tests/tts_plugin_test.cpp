// The speech plug-in binding against the test plug-ins: the six entry
// points, the stop request and idle event, the 1500 ms wait, a missing or
// incomplete library, and a channel that cannot be opened or configured.
#include "bookfile/tts_plugin.h"
#include "platform/sys/dynlib_sys.h"
#include "platform/sys/sync_objects.h"
#include "platform/sys/wait_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quil {
namespace {

// Binds the speech code to real test libraries and compares what the binding reports with what the
// plug-in recorded. PluginControl opens the same library a second time to set its behaviour and
// read its state, while SpeechPlugin makes the calls under test. That state is static in the
// library and outlives a single test, so call counts are compared as differences and the mode is
// put back to 0 after use. The time-limit tests replace the clock, so no real 1500 ms pass.
const std::string FULL = std::string(QUIL_TTS_PLUGIN_DIR) + "/tts_full";
const std::string PARTIAL = std::string(QUIL_TTS_PLUGIN_DIR) + "/tts_partial";

struct TestOwner : SpeechOwner {
    int errors = 0;
    std::string text, caption;
    bool go_on = true;
    int asked = 0;
    // Returns its own address as a recognisable value, so a test can check that the pointer
    // reaches the plug-in unchanged.
    void* main_window() override { return this; }
    bool may_continue_reading() override
    {
        ++asked;
        return go_on;
    }
    void show_error_box(const char* t, const char* c) override
    {
        ++errors;
        text = t;
        caption = c;
    }
};

// The plug-in's own control and read-outs, through a handle of our own.
struct PluginControl {
    // The tests rely on both handles reaching one loaded copy, with one set of static variables.
    // Holding this one also keeps the library loaded after a binding is gone, so its close call
    // can still be counted.
    platform::LibraryHandle lib = platform::load_library(FULL + "/quilplugin_text_to_speech");
    ~PluginControl() { platform::unload_library(lib); }
    void control(int fail_open, int fail_com, int mode)
    {
        // The lookup returns an untyped address, so this signature must be kept in step with
        // tts_test_control by hand.
        auto f = reinterpret_cast<void (*)(int, int, int)>(
            platform::library_function(lib, "tts_test_control"));
        f(fail_open, fail_com, mode);
    }
    struct State {
        // Calls per entry point, in this order: open, set com, set, speak, set read mode, close.
        int calls[6];
        int32_t language, read_mode, length;
        // The plug-in copies its whole 256-unit array here whatever the text length, so the two
        // sizes must agree.
        uint16_t text[256];
        void* window;
    };
    State state()
    {
        State s {};
        auto f = reinterpret_cast<void (*)(int*, int32_t*, int32_t*, int32_t*, uint16_t*, void**)>(
            platform::library_function(lib, "tts_test_state"));
        f(s.calls, &s.language, &s.read_mode, &s.length, s.text, &s.window);
        return s;
    }
};

TEST(SpeechPlugin, SixEntryPoints)
{
    PluginControl pc;
    ASSERT_TRUE(pc.lib);
    pc.control(0, 0, 0);
    TestOwner owner;
    PluginControl::State before = pc.state();
    {
        SpeechPlugin tts(&owner, FULL.c_str());
        ASSERT_TRUE(tts.enabled());
        EXPECT_TRUE(tts.is_idle());
        // The plug-in returns the sum of its last three arguments plus 7, so 7 shows that those
        // add up to zero.
        EXPECT_EQ(tts.set_language(0x409), 7);
        tts.set_read_mode(3);
        tts.clear_stop();
        EXPECT_TRUE(tts.speak(String("Hello", CODEPAGE_UTF8)));
        EXPECT_FALSE(tts.speak(u"", 0)); // the plug-in refuses an empty text
        PluginControl::State s = pc.state();
        EXPECT_EQ(s.language, 0x409);
        EXPECT_EQ(s.read_mode, 3);
        EXPECT_EQ(s.window, &owner);
        EXPECT_EQ(s.length, 0);
        // The refused empty text still reached the plug-in, so two calls are counted, and the
        // length read above is the 0 of the second.
        EXPECT_EQ(s.calls[3] - before.calls[3], 2);
    }
    // Read after the inner block so that the destructor has run; without it the close entry would
    // not be counted yet.
    PluginControl::State after = pc.state();
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(after.calls[i] - before.calls[i], 1) << i;
    EXPECT_EQ(owner.errors, 0);
}

TEST(SpeechPlugin, TextReachesThePluginAsUtf16)
{
    PluginControl pc;
    pc.control(0, 0, 0);
    SpeechPlugin tts(nullptr, FULL.c_str());
    ASSERT_TRUE(tts.enabled());
    ASSERT_TRUE(tts.speak(u"Gr\u00FC\u00DFe \u20AC", 7));
    PluginControl::State s = pc.state();
    EXPECT_EQ(s.length, 7);
    EXPECT_EQ(s.text[2], 0xFC);
    EXPECT_EQ(s.text[6], 0x20AC);
    EXPECT_EQ(s.text[7], 0);
}

TEST(SpeechPlugin, StopSignalsAndWaitsForIdle)
{
    PluginControl pc;
    pc.control(0, 0, 1); // talks until stopped
    SpeechPlugin tts(nullptr, FULL.c_str());
    ASSERT_TRUE(tts.enabled());
    ASSERT_TRUE(tts.speak(u"long text", 9));
    EXPECT_FALSE(tts.is_idle());
    // In mode 1 a plug-in thread sets the idle event only after it sees the stop request, so
    // stop() must signal first and wait afterwards.
    tts.stop();
    EXPECT_TRUE(tts.is_idle());
    tts.clear_stop();
    pc.control(0, 0, 0);
}

// A wait clock the test moves: the fake plug-in goes idle at idle_at on it
// (-1: never); a wait ends then or at its time-out, whichever is first.
struct FakeWaitClock : platform::WaitClock {
    int64_t now = 0;
    int64_t idle_at = -1;
    std::vector<uint32_t> waits;
    uint32_t wait_one(platform::SysHandle h, uint32_t timeout_ms) override
    {
        waits.push_back(timeout_ms);
        // Polls the real event without waiting: if it is already set, the wait ends and the fake
        // time does not move.
        if (platform::wait_one(h, 0) == platform::WAIT_OBJECT_0)
            return platform::WAIT_OBJECT_0;
        // The end of the wait is included: from 0 with a 1500 ms limit, idle_at 1500 still counts
        // and 1501 does not.
        if (idle_at >= 0 && idle_at <= now + int64_t(timeout_ms)) {
            // An idle_at already in the past must not turn the clock back.
            now = std::max(now, idle_at);
            // Sets the real event, so that is_idle() afterwards agrees with the fake clock.
            platform::event_set(h);
            return platform::wait_one(h, 0);
        }
        now += timeout_ms;
        return platform::WAIT_TIMEOUT;
    }
};

TEST(SpeechPlugin, DestructionWaitsAtMost1500MsThenCloses)
{
    PluginControl pc;
    pc.control(0, 0, 2); // never goes idle
    FakeWaitClock clock;
    int closes = pc.state().calls[5];
    {
        SpeechPlugin tts(nullptr, FULL.c_str(), &clock);
        ASSERT_TRUE(tts.enabled());
        ASSERT_TRUE(tts.speak(u"x", 1));
        EXPECT_FALSE(tts.is_idle());
    }
    // Exactly one wait with the full limit is expected, not a series of shorter ones.
    EXPECT_EQ(clock.waits, std::vector<uint32_t> {uint32_t(SPEECH_STOP_WAIT_MS)});
    EXPECT_EQ(clock.now, SPEECH_STOP_WAIT_MS);
    EXPECT_EQ(pc.state().calls[5] - closes, 1); // closed anyway
    pc.control(0, 0, 0);
}

// Stopping waits for the plug-in's idle event until it comes, but never past
// 1500 ms.
TEST(SpeechPlugin, StopWaitsForIdleAtMost1500Ms)
{
    PluginControl pc;
    struct Case {
        int64_t idle_at;
        int64_t stopped_at;
        bool idle;
    };
    const Case cases[] = {
        {0, 0, true}, {700, 700, true}, {1500, 1500, true}, {1501, 1500, false}, {-1, 1500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idle_at);
        pc.control(0, 0, 2);
        FakeWaitClock clock;
        SpeechPlugin tts(nullptr, FULL.c_str(), &clock);
        ASSERT_TRUE(tts.enabled());
        ASSERT_TRUE(tts.speak(u"x", 1));
        // Set only now because speaking has just reset the idle event; the clock sets it again
        // during the wait in stop().
        clock.idle_at = c.idle_at;
        tts.stop();
        EXPECT_EQ(clock.now, c.stopped_at);
        EXPECT_EQ(tts.is_idle(), c.idle);
        EXPECT_EQ(clock.waits, std::vector<uint32_t> {uint32_t(SPEECH_STOP_WAIT_MS)});
        clock.idle_at = clock.now; // the destructor's wait ends at once
    }
    pc.control(0, 0, 0);
}

TEST(SpeechPlugin, ChunkLimitAsksTheOwner)
{
    PluginControl pc;
    pc.control(0, 0, 0);
    TestOwner owner;
    owner.go_on = false;
    SpeechPlugin tts(&owner, FULL.c_str());
    ASSERT_TRUE(tts.enabled());
    tts.chunk_limit = 1;
    // The owner is asked when the count passes the limit, not when it reaches it: with a limit of
    // 1, the first chunk is silent and the second asks.
    tts.chunk_done();
    EXPECT_EQ(owner.asked, 0);
    tts.chunk_done();
    EXPECT_EQ(owner.asked, 1);
    EXPECT_EQ(tts.chunk_counter, 2);
}

TEST(SpeechPlugin, DisabledBindings)
{
    TestOwner owner;
    {
        SpeechPlugin missing(&owner, "/nonexistent-folder");
        EXPECT_FALSE(missing.enabled());
        EXPECT_FALSE(missing.speak(String("nothing to speak with", CODEPAGE_UTF8)));
        EXPECT_EQ(missing.set_language(9), 0);
        EXPECT_TRUE(missing.is_idle());
        missing.stop();
    }
    EXPECT_EQ(owner.errors, 0); // a missing library says nothing

    // Here the library loads but lacks an entry point, which is reported to the owner once, unlike
    // a library that is not there at all.
    SpeechPlugin partial(&owner, PARTIAL.c_str());
    EXPECT_FALSE(partial.enabled());
    EXPECT_EQ(owner.errors, 1);
    EXPECT_EQ(owner.caption, "You're dead!");
    EXPECT_NE(owner.text.find("does not implement all the functions"), std::string::npos);

    PluginControl pc;
    for (auto [open_fails, com_fails] : {std::pair {1, 0}, std::pair {0, 1}}) {
        pc.control(open_fails, com_fails, 0);
        int closes = pc.state().calls[5];
        SpeechPlugin tts(&owner, FULL.c_str());
        EXPECT_FALSE(tts.enabled());
        EXPECT_FALSE(tts.speak(u"x", 1));
        // com_fails doubles as the expected count: a failed open leaves no channel to close (0), a
        // failed configuration leaves one (1). The binding is still alive here, so the close
        // cannot come from its destructor.
        EXPECT_EQ(
            pc.state().calls[5] - closes, com_fails); // a configured-failing channel is closed
    }
    pc.control(0, 0, 0);
}

} // namespace
} // namespace quil
