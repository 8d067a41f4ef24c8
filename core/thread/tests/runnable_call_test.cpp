// Calls on the user-interface thread: the test's main thread plays the
// user-interface thread and pumps its messages while workers call.
#include "core/thread/locks.h"
#include "core/thread/runnable_call.h"
#include "platform/loop/event_loop.h"
#include "platform/sys/thread_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace quil {
namespace {

class RunnableCallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_call = new RunnableCall;
        ASSERT_FALSE(s_call->create_window(nullptr));
        s_ui_thread = platform::current_thread_id();
    }
    static void TearDownTestSuite()
    {
        delete s_call;
        s_call = nullptr;
        platform::unregister_class(RunnableCall::CLASS_NAME); // for repeated runs
    }
    // Pumps the main thread's messages until every worker has ended.
    static void pump_until_done(std::vector<std::unique_ptr<ThreadObject>>& workers)
    {
        HandleArray handles;
        for (auto& w : workers)
            handles.append(w->handle());
        while (handles.count()) {
            int32_t r = wait_for_any_pumping(handles, -1);
            ASSERT_GE(r, 0);
            if (uint32_t(r) < handles.count())
                handles.remove(uint32_t(r));
        }
    }

    static RunnableCall* s_call;
    static uint32_t s_ui_thread;
};
RunnableCall* RunnableCallTest::s_call = nullptr;
uint32_t RunnableCallTest::s_ui_thread = 0;

struct Job {
    uint32_t value = 0;
    uint32_t result = 0;
    bool failed = true;
    uint32_t ran_on = 0;
};

uint32_t on_ui(RunnableCall*, void* arg)
{
    auto* job = static_cast<Job*>(arg);
    job->ran_on = platform::current_thread_id();
    return job->value;
}

RunnableCall* g_call_for_workers = nullptr;

uint32_t call_worker(void* arg)
{
    auto* job = static_cast<Job*>(arg);
    job->failed = g_call_for_workers->call(on_ui, job, &job->result, -1);
    return 0;
}

TEST_F(RunnableCallTest, ResultsComeBackFromTheUserInterfaceThreadIncluding259)
{
    g_call_for_workers = s_call;
    const uint32_t values[] = {42, 259, 0, 0xFFFFFFFFu};
    for (uint32_t v : values) {
        Job job;
        job.value = v;
        std::vector<std::unique_ptr<ThreadObject>> workers;
        workers.push_back(std::make_unique<ThreadObject>(call_worker, &job));
        ASSERT_FALSE(workers[0]->start("Caller", 0));
        pump_until_done(workers);
        EXPECT_FALSE(job.failed) << v; // 259 is an ordinary result here
        EXPECT_EQ(job.result, v);
        EXPECT_EQ(job.ran_on, s_ui_thread);
    }
}

TEST_F(RunnableCallTest, SeveralWorkersTakeTurns)
{
    g_call_for_workers = s_call;
    constexpr int N = 8;
    std::vector<Job> jobs(N);
    std::vector<std::unique_ptr<ThreadObject>> workers;
    for (int i = 0; i < N; ++i) {
        jobs[i].value = uint32_t(100 + i);
        workers.push_back(std::make_unique<ThreadObject>(call_worker, &jobs[i]));
        ASSERT_FALSE(workers.back()->start("Caller", 0));
    }
    pump_until_done(workers);
    for (int i = 0; i < N; ++i) {
        EXPECT_FALSE(jobs[i].failed);
        EXPECT_EQ(jobs[i].result, uint32_t(100 + i));
        EXPECT_EQ(jobs[i].ran_on, s_ui_thread);
    }
}

TEST_F(RunnableCallTest, TimedOutWaitLeavesTheCallToBeCollectedLater)
{
    // Posted from this thread and not pumped yet: the wait times out.
    Job job;
    job.value = 7;
    ASSERT_FALSE(s_call->post(on_ui, &job));
    uint32_t result = 0;
    EXPECT_TRUE(s_call->wait(&result, 0));
    // Pumping runs it; the sleeper ends and a later wait collects it.
    platform::Message m;
    while (platform::peek_message(m, nullptr, 0, 0, platform::PM_REMOVE))
        platform::dispatch_message(m);
    EXPECT_FALSE(s_call->wait(&result, -1));
    EXPECT_EQ(result, 7u);
    EXPECT_TRUE(s_call->wait(&result, 0)); // nothing pending any more
}

TEST_F(RunnableCallTest, WithoutAWindowOrASecondClassEverythingFails)
{
    RunnableCall other;
    EXPECT_TRUE(other.post(on_ui, nullptr));
    uint32_t r;
    EXPECT_TRUE(other.wait(&r, 0));
    EXPECT_TRUE(other.create_window(nullptr)); // the class exists already
    EXPECT_EQ(other.window(), nullptr);
    EXPECT_TRUE(other.call(on_ui, nullptr, &r, 0));
}

TEST_F(RunnableCallTest, ShutdownReleasesACallThatNeverRan)
{
    RunnableCall* call = s_call;
    Job job;
    ASSERT_FALSE(call->post(on_ui, &job));
    call->shutdown(); // the queued message goes with the window
    EXPECT_EQ(job.ran_on, 0u);
    uint32_t r;
    EXPECT_TRUE(call->wait(&r, 0));
    EXPECT_TRUE(call->post(on_ui, &job)); // no window any more
    // The class stays registered, so the window can only come back after
    // the class is gone; other tests may run after this one.
    EXPECT_TRUE(call->create_window(nullptr));
    ASSERT_TRUE(platform::unregister_class(RunnableCall::CLASS_NAME));
    ASSERT_FALSE(call->create_window(nullptr));
}

} // namespace
} // namespace quil
