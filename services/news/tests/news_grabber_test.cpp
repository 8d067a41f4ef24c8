// The grabber's pool: admission by channel, the kind that makes no request,
// cancel, the job table and its errors. Job bodies wait on gates the test
// opens, so every step is decided by the test, not by timing.
#include "services/news/news_grabber.h"

#include "core/text/grow_array.h"
#include "services/web_connector.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace quil {
namespace {

// Bodies that report their start and wait until the test opens their gate.
struct Gates {
    std::mutex lock;
    std::condition_variable changed;
    std::set<const void*> open;
    std::map<int32_t, int32_t> running; // per channel
    int32_t most_running = 0;
    int32_t total = 0;
    std::vector<const void*> started;
};

struct GatedJob : FetchJob {
    explicit GatedJob(Gates& g, int32_t channel)
        : FetchJob(&GatedJob::body, nullptr)
        , gates(g)
    {
        context.channel = channel;
    }
    static uint32_t body(void* p)
    {
        auto* job = static_cast<GatedJob*>(p);
        Gates& g = job->gates;
        std::unique_lock<std::mutex> hold(g.lock);
        ++g.running[job->context.channel];
        ++g.total;
        g.most_running = std::max(g.most_running, g.total);
        g.started.push_back(job);
        g.changed.notify_all();
        g.changed.wait(hold, [&] { return g.open.count(job) > 0; });
        --g.running[job->context.channel];
        --g.total;
        return 0;
    }
    Gates& gates;
};

class GrabberPool : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Every gate opens, so that no body outlives its job.
        {
            std::lock_guard<std::mutex> hold(gates.lock);
            for (auto& j : jobs)
                gates.open.insert(j.get());
        }
        gates.changed.notify_all();
        while (grabber.running_count() > 0)
            (void)grabber.wait_next();
    }
    GatedJob* queue(int32_t channel)
    {
        jobs.push_back(std::make_unique<GatedJob>(gates, channel));
        grabber.add_thread(jobs.back().get());
        return jobs.back().get();
    }
    void open_gate(const void* job)
    {
        {
            std::lock_guard<std::mutex> hold(gates.lock);
            gates.open.insert(job);
        }
        gates.changed.notify_all();
    }
    template <class F> auto with_lock(F f)
    {
        std::lock_guard<std::mutex> hold(gates.lock);
        return f();
    }
    int32_t started()
    {
        return with_lock([&] { return int32_t(gates.started.size()); });
    }

    WebConnector web;
    NewsGrabber grabber {&web, nullptr, nullptr};
    Gates gates;
    std::vector<std::unique_ptr<GatedJob>> jobs;
};

TEST_F(GrabberPool, SixRunAndTheSeventhOfAChannelWaitsForOneOfItsTwo)
{
    std::vector<GatedJob*> by_channel[3];
    for (int32_t i = 0; i < 5; ++i)
        for (int32_t c = 0; c < 3; ++c)
            by_channel[c].push_back(queue(c));
    auto next = std::async(std::launch::async, [&] { return grabber.wait_next(); });
    ASSERT_TRUE(test::wait_until("six jobs running", [&] { return started() == 6; }));
    with_lock([&] {
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(gates.running[c], 2) << "channel " << c;
        return 0;
    });
    // The first of channel 1 ends: only a third job of channel 1 may start.
    open_gate(by_channel[1][0]);
    EXPECT_EQ(next.get(), by_channel[1][0]);
    next = std::async(std::launch::async, [&] { return grabber.wait_next(); });
    ASSERT_TRUE(test::wait_until("a seventh job", [&] { return started() == 7; }));
    EXPECT_EQ(with_lock([&] { return gates.started.back(); }), by_channel[1][2]);
    open_gate(by_channel[0][1]);
    EXPECT_EQ(next.get(), by_channel[0][1]);
    // Everything else, one at a time: each channel runs as many of its
    // remaining jobs as it may, never more than two.
    int32_t left[3] = {4, 4, 5};
    for (int32_t handed_back = 2;; ++handed_back) {
        auto more = std::async(std::launch::async, [&] { return grabber.wait_next(); });
        int32_t expected = 0;
        for (int32_t c = 0; c < 3; ++c)
            expected += std::min(2, left[c]);
        ASSERT_TRUE(test::wait_until(
            "the next start", [&] { return with_lock([&] { return gates.total == expected; }); }));
        with_lock([&] {
            EXPECT_LE(gates.most_running, 6);
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_EQ(gates.running[c], std::min(2, left[c])) << "channel " << c;
            return 0;
        });
        if (handed_back == 15) {
            EXPECT_EQ(more.get(), nullptr);
            break;
        }
        // The oldest running job of the channel with the most left ends.
        int32_t pick = 0;
        for (int32_t c = 1; c < 3; ++c)
            if (left[c] > left[pick])
                pick = c;
        const void* ending = nullptr;
        for (GatedJob* j : by_channel[pick])
            if (with_lock([&] { return !gates.open.count(j); })) {
                ending = j;
                break;
            }
        ASSERT_NE(ending, nullptr);
        open_gate(ending);
        EXPECT_EQ(more.get(), ending);
        --left[pick];
    }
    EXPECT_EQ(grabber.wait_next(), nullptr);
    EXPECT_EQ(grabber.status().condition(), ERR_POOL_IDLE);
    EXPECT_TRUE(grabber.status().ok());
}

TEST_F(GrabberPool, AnAdmittedJobOutsideTheThreeChannelsStopsTheAdmission)
{
    GatedJob* first = queue(0);
    queue(1);
    grabber.admit();
    EXPECT_EQ(grabber.state_at(0), WORKER_ADMITTED);
    EXPECT_EQ(grabber.state_at(1), WORKER_ADMITTED);
    EXPECT_TRUE(grabber.status().ok());
    // A damaged table: an admitted job without a channel. Nothing more is
    // admitted in that pass.
    first->context.channel = 3;
    queue(2);
    grabber.admit();
    EXPECT_EQ(grabber.status().error(), GRAB_ERR_NO_CHANNEL);
    EXPECT_EQ(grabber.state_at(2), WORKER_QUEUED);
    first->context.channel = 0;
}

TEST(GrabberJobs, ALinkDescriptionJobEndsAtOnceWithoutARequest)
{
    WebConnector web;
    NewsGrabber with_web(&web, nullptr, nullptr);
    FetchJob* job = with_web.get_free_job(0);
    ASSERT_NE(job, nullptr);
    job->kind = JOB_LINK_DESCRIPTION;
    job->url = String(u"http://127.0.0.1:1/never");
    job->context.channel = 0;
    job->result = 55;
    with_web.add_thread(job);
    EXPECT_EQ(with_web.wait_next(), job);
    EXPECT_EQ(job->result, 0);
    EXPECT_TRUE(job->final_url.is_empty());
    EXPECT_FALSE(job->output_file.is_open());
}

TEST(GrabberJobs, GetFreeJobClearsEveryFreeMarkAndAlwaysMakesANewJob)
{
    WebConnector web;
    NewsGrabber grabber(&web, nullptr, nullptr);
    FetchJob* a = grabber.get_free_job(0);
    FetchJob* b = grabber.get_free_job(1);
    ASSERT_TRUE(a && b);
    grabber.release_job(a);
    grabber.release_job(b);
    EXPECT_TRUE(grabber.job_free(0));
    EXPECT_TRUE(grabber.job_free(1));
    FetchJob* c = grabber.get_free_job(0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(grabber.job_count(), 3u);
    for (uint32_t i = 0; i < grabber.job_count(); ++i)
        EXPECT_FALSE(grabber.job_free(i)) << i;
    // A new job: context unset but for what the caller fills, result 0.
    EXPECT_EQ(c->result, 0);
    EXPECT_EQ(c->context.script_node, -1);
    EXPECT_EQ(c->connector, &web);
    EXPECT_TRUE(c->user_agent.equals_text_nocase(WEB_USER_AGENT));
}

TEST(GrabberJobs, ErrorsOfTheJobTableAndTheItemTables)
{
    // 88: no connector; the last free job comes back.
    NewsGrabber none(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.get_free_job(0), nullptr);
    EXPECT_EQ(none.status().error(), GRAB_ERR_NO_CONNECTOR);

    // 89: past the cap of jobs for one item, with the cap's condition.
    WebConnector web;
    GrabberLimits limits;
    limits.jobs_per_item = 3;
    NewsGrabber capped(&web, nullptr, nullptr, limits);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(capped.get_free_job(2), nullptr);
    EXPECT_TRUE(capped.status().ok());
    EXPECT_EQ(capped.get_free_job(2), nullptr);
    EXPECT_EQ(capped.status().error(), GRAB_ERR_NO_MEMORY);
    EXPECT_EQ(capped.status().condition(), GRAB_COND_JOB_CAP);
    // Another channel's item has its own count; a reset starts the count again.
    capped.status().clear();
    EXPECT_NE(capped.get_free_job(1), nullptr);
    capped.channel(2).reset();
    EXPECT_NE(capped.get_free_job(2), nullptr);

    // 96: item tables out of step.
    NewsGrabber items(&web, nullptr, nullptr);
    GrowArray<uint8_t> requested;
    requested.append(1);
    items.add_item(String(u"/a.enews"), String(u"/a_data"), requested, 7, 0);
    EXPECT_TRUE(items.status().ok());
    ASSERT_EQ(items.item_count(), 1u);
    EXPECT_EQ(items.requested_items[0], std::vector<uint8_t> {1});
    items.item_folders.append(String(u"/stray"));
    items.add_item(String(u"/b.enews"), String(u"/b_data"), requested, 8, 0);
    EXPECT_EQ(items.status().error(), GRAB_ERR_ITEM_TABLES);
}

} // namespace
} // namespace quil
