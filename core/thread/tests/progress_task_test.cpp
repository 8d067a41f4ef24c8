// Progress trees: fractions with weights, estimates on a fake clock, the
// listener's lock rules, cancellation, and the formatters.
#include "core/thread/progress_task.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quil {
namespace {

// A settable clock drives progress trees through fractions, time estimates, notices, cancellation
// and text formatting. The fixture installs the clock before each test and takes it away
// afterwards, so measured time moves only when a test advances it. The listener is itself a tree
// root that probes the tree's lock from a second thread during a notice, which shows whether the
// notice came with the lock held. The formatters need no clock, so their test runs outside the
// fixture.
uint64_t g_now = 0;
FileTime fake_now()
{
    return FileTime::of(g_now);
}
void advance_seconds(double s)
{
    // A second is 1e7 units of 100 ns, so 10 s adds 100000000. The cast drops any part smaller
    // than one unit.
    g_now += uint64_t(s * 1e7);
}

std::u16string text(const String& s)
{
    // The length is in bytes and a char16_t takes two, so it is halved: "saved" has 10 bytes and
    // gives 5 characters.
    return std::u16string(s.wide_data(), s.byte_length() / 2);
}

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from the same time, so advances made by an earlier test do not carry
        // over.
        g_now = 130000000000000000ull;
        set_progress_clock(fake_now);
    }
    void TearDown() override { set_progress_clock(nullptr); }
};

// Records each notice and whether another thread could take the tree's lock
// at that moment.
struct Listener : ProgressRoot {
    explicit Listener(Mutex* lock)
        : ProgressRoot(0, lock)
        , m_lock(lock)
    {
    }
    // The probe needs its own thread because the mutex is recursive: the notifying thread could
    // take it again even while holding it. The zero time-out makes a held lock read as false at
    // once; waiting for it here would deadlock with the join.
    bool free_now()
    {
        bool ok = false;
        std::thread t([&] {
            ok = m_lock->lock(0);
            if (ok)
                m_lock->unlock();
        });
        // The join must come before ok is read, since the probe thread writes it by reference.
        t.join();
        return ok;
    }
    void on_progress(ProgressTask*) override
    {
        ++progress;
        // The flag starts true and is only ever and-ed, so a single notice sent under the lock
        // leaves it false for the rest of the test.
        progress_unlocked = progress_unlocked && free_now();
    }
    void on_changed(ProgressTask*) override
    {
        ++changes;
        changed_unlocked = changed_unlocked && free_now();
    }
    void on_message(ProgressTask*, int32_t kind, const String& t) override
    {
        message_kind = kind;
        message = text(t);
        // Here the sense is reversed: a failed probe is the wanted outcome, and the latest message
        // overwrites the flag.
        message_locked = !free_now();
    }
    void on_status(ProgressTask*, int32_t id) override
    {
        status_id = id;
        status_locked = !free_now();
    }
    Mutex* m_lock;
    int progress = 0, changes = 0;
    bool progress_unlocked = true, changed_unlocked = true;
    bool message_locked = false, status_locked = false;
    int32_t message_kind = 0, status_id = 0;
    std::u16string message;
};

TEST_F(ProgressTest, FractionsOfStepsAndWeightedChildren)
{
    ProgressRoot root;
    double rem = 0;
    EXPECT_EQ(root.fraction_and_remaining(&rem), 0);
    // With no children and no steps the remaining time is unknown, which is reported as -1 and not
    // as 0.
    EXPECT_EQ(rem, -1);
    EXPECT_EQ(root.fraction(), 0);

    ProgressTask* steps = root.add_child(4, 1, 0);
    steps->set_done(1);
    EXPECT_DOUBLE_EQ(steps->fraction(), 0.25);
    uint32_t done, total;
    steps->steps(&done, &total);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(total, 4u);

    ProgressRoot tree;
    ProgressTask* a = tree.add_child(10, 1, 0);
    ProgressTask* b = tree.add_child(10, 3, 0);
    a->finish();
    // Child a holds weight 1 of 1 + 3, so finishing it alone gives 1/4.
    EXPECT_DOUBLE_EQ(tree.fraction(), 0.25);
    EXPECT_EQ(b->state(), PROGRESS_IDLE);
    b->set_done(5);
    // Half of b's steps add half of its 3/4 share: 0.25 + 0.375 = 0.625.
    EXPECT_DOUBLE_EQ(tree.fraction(), 0.25 + 0.75 * 0.5);
    EXPECT_EQ(tree.current(), b);
    EXPECT_DOUBLE_EQ(tree.current_fraction(), 0.5);
    // The children's weights, 1 + 3, become the root's own weight of 4.
    tree.sum_child_weights();
    EXPECT_EQ(tree.weight(), 4);

    // Finishing a parent finishes every descendant.
    ProgressTask* c = b->add_child(3, 1, 0);
    // The child stops at 1 of 3 steps, so its done state below can only come from finishing b.
    c->add_done(1);
    b->finish();
    EXPECT_EQ(c->state(), PROGRESS_DONE);
    EXPECT_EQ(b->fraction(), 1);
    tree.finish();
    EXPECT_EQ(tree.fraction(), 1);
    EXPECT_EQ(tree.child_count(), 2u);
    EXPECT_EQ(tree.child_at(1), b);
    EXPECT_EQ(tree.child_at(2), nullptr);

    // A zero-step task never divides by zero.
    ProgressRoot zero;
    ProgressTask* z = zero.add_child(0, 1, 0);
    z->set_done(0);
    EXPECT_EQ(z->fraction(), 0);
}

TEST_F(ProgressTest, RemainingTimeEstimatesAndTheCasesThatWouldDivideByZero)
{
    ProgressRoot root;
    ProgressTask* t = root.add_child(4, 1, PROGRESS_TIMED);
    // Zero steps done marks the start without any progress, so the ten seconds below pass at a
    // fraction of 0.
    t->set_done(0);
    double rem = 0;
    t->fraction_and_remaining(&rem);
    EXPECT_EQ(rem, -1); // under a second
    advance_seconds(10);
    EXPECT_EQ(t->fraction_and_remaining(&rem), 0);
    EXPECT_EQ(rem, -1); // nothing done yet: unknown, not infinite
    t->set_done(1);
    EXPECT_DOUBLE_EQ(t->fraction_and_remaining(&rem), 0.25);
    // A quarter of the work took 10 s, so the other three quarters need 10 * 0.75 / 0.25 = 30 s.
    EXPECT_DOUBLE_EQ(rem, 30);
    t->finish();
    EXPECT_DOUBLE_EQ(t->elapsed(), 10);
    t->fraction_and_remaining(&rem);
    // A finished task has a known remaining time of 0, unlike the unknown -1 above.
    EXPECT_EQ(rem, 0);

    // A parent: one timed child done in 10 s, one idle child of equal weight.
    ProgressRoot parent;
    ProgressTask* a = parent.add_child(1, 1, PROGRESS_TIMED);
    ProgressTask* b = parent.add_child(1, 1, PROGRESS_TIMED);
    a->set_done(0);
    advance_seconds(10);
    a->finish();
    EXPECT_DOUBLE_EQ(parent.fraction_and_remaining(&rem), 0.5);
    // Weight 1 of 2 took 10 s, so the idle child's weight of 1 is expected to take another 10 s.
    EXPECT_DOUBLE_EQ(rem, 10);

    // A timed child running for 10 s with nothing done: no done timed weight.
    ProgressRoot stuck;
    ProgressTask* s1 = stuck.add_child(5, 1, PROGRESS_TIMED);
    stuck.add_child(5, 1, 0);
    s1->set_done(0);
    advance_seconds(10);
    EXPECT_EQ(stuck.fraction_and_remaining(&rem), 0);
    EXPECT_EQ(rem, -1);

    // A timed parent whose children have done nothing within the first second.
    ProgressRoot timed(PROGRESS_TIMED);
    ProgressTask* u = timed.add_child(5, 1, 0);
    // The clock is not advanced after this, so both elapsed time and finished work are zero when
    // the estimate is asked for.
    timed.set_done(0);
    u->set_done(0);
    EXPECT_EQ(timed.fraction_and_remaining(&rem), 0);
    EXPECT_EQ(rem, -1);
    (void)b;
}

TEST_F(ProgressTest, ProgressAndChangeNoticesComeAfterTheLockMessagesWithIt)
{
    Mutex lock;
    lock.create(nullptr, nullptr);
    Listener root(&lock);
    ProgressTask* t = root.add_child(3, 1, 0);
    // Adding the child counts as one change; the new total and the new weight below bring it to 3.
    EXPECT_EQ(root.changes, 1);
    t->set_total(3); // unchanged: no notice
    EXPECT_EQ(root.changes, 1);
    t->set_total(6);
    t->set_weight(2);
    EXPECT_EQ(root.changes, 3);
    t->set_done(1);
    t->add_done(1);
    t->finish();
    // Setting, adding and finishing give one progress notice each.
    EXPECT_EQ(root.progress, 3);
    EXPECT_TRUE(root.progress_unlocked);
    EXPECT_TRUE(root.changed_unlocked);
    t->post_message(2, String(u"saved"));
    t->post_status(1234);
    EXPECT_TRUE(root.message_locked);
    EXPECT_TRUE(root.status_locked);
    EXPECT_EQ(root.message_kind, 2);
    EXPECT_EQ(root.message, u"saved");
    EXPECT_EQ(root.status_id, 1234);

    // A second tree over the same lock.
    ProgressRoot other(0, &lock);
    other.add_child(1, 1, 0)->set_done(1);
    EXPECT_DOUBLE_EQ(other.fraction(), 1);
}

TEST_F(ProgressTest, CancellationRemovalAndReset)
{
    ProgressRoot root;
    ProgressTask* a = root.add_child(2, 1, 0);
    ProgressTask* b = a->add_child(2, 1, 0);
    // The return value tells whether the task is cancelled: false here, true for the same kind of
    // call after the cancel below.
    EXPECT_FALSE(b->set_done(1));
    EXPECT_EQ(root.current(), b);
    EXPECT_EQ(a->state(), PROGRESS_RUNNING); // the direct parent runs too
    b->cancel();
    // Cancelling the grandchild shows at its parent too, and finishing the root also reports it.
    EXPECT_TRUE(a->is_cancelled());
    EXPECT_TRUE(b->add_done(1));
    EXPECT_TRUE(root.finish());

    // Removing the current task leaves no dangling current task.
    root.remove_child(a);
    EXPECT_EQ(root.current(), nullptr);
    EXPECT_EQ(root.current_fraction(), 0);
    EXPECT_EQ(root.child_count(), 0u);

    // The flag keeps c from becoming the current task even when it makes progress.
    ProgressTask* c = root.add_child(2, 1, PROGRESS_NOT_CURRENT);
    c->set_done(2);
    EXPECT_EQ(root.current(), nullptr);
    ProgressTask* d = c->add_child(2, 1, 0);
    d->set_done(1);
    // Passing false puts the states back to idle but keeps the children; passing true, as for c
    // below, drops them as well.
    root.reset(false);
    EXPECT_EQ(d->state(), PROGRESS_IDLE);
    EXPECT_EQ(c->child_count(), 1u);
    c->reset(true);
    EXPECT_EQ(c->child_count(), 0u);
    EXPECT_EQ(root.current(), nullptr); // d went with its parent's list
    root.reset_all(true);
    EXPECT_FALSE(root.is_cancelled());
    EXPECT_EQ(root.child_count(), 0u);
}

TEST(ProgressFormatters, PercentPagesAndDurations)
{
    struct Case {
        // The kind indexes the formatter array. For percentages x is the total and y the part
        // done: 2 of 3 is cut to 66%, and a zero total gives 0%. Pages show only y. For times y
        // comes first and x second, with -1 shown as N/A; 125 s is 2 * 60 + 5, or 02:05, and 3600
        // s stays 60:00 with no hours.
        int kind;
        int64_t x, y;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0, 4, 1, u"25%"},
        {0, 0, 5, u"0%"},
        {0, 3, 2, u"66%"},
        {1, 0, 17, u"Pg. 17"},
        {2, -1, 125, u"02:05 | N/A"},
        {2, 3600, 5, u"00:05 | 60:00"},
    };
    PercentFormatter percent;
    progress::PageFormatter page;
    TimeFormatter time;
    ProgressFormatter* kinds[3] = {&percent, &page, &time};
    for (const Case& c : cases) {
        // The old text must be gone afterwards, so a formatter that appended to it would fail the
        // comparison.
        String out(u"old");
        kinds[c.kind]->format(out, c.x, c.y);
        EXPECT_EQ(text(out), c.expected);
    }
}

} // namespace
} // namespace quil
