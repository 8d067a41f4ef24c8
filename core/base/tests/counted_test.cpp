/*
 * Checks that a counted object ends exactly when its last hold goes. The small classes here add to
 * a counter owned by the test when they are destroyed, and each test copies, moves or drops holds,
 * then compares references() and that counter.
 */
#include "core/base/counted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace quil;

namespace {

// Tells the test when it ends; its destructor is closed as a shared object's is.
class Shared : public Counted {
public:
    explicit Shared(int* ended)
        : m_ended(ended)
    {
    }

protected:
    ~Shared() override { ++*m_ended; }

private:
    int* m_ended;
};

class Derived final : public Shared {
public:
    using Shared::Shared;
};

class Threaded final : public AtomicCounted {
public:
    explicit Threaded(int* ended)
        : m_ended(ended)
    {
    }

private:
    // Private still works: counted_drop deletes through the AtomicCounted base, whose destructor
    // is virtual.
    ~Threaded() override { ++*m_ended; }
    int* m_ended;
};

} // namespace

TEST(Counted, TheLastHoldEndsTheObject)
{
    // Declared before the holds, so it still exists when a late destructor writes to it.
    int ended = 0;
    Ref<Shared> maker = Ref<Shared>::adopt(new Shared(&ended));
    EXPECT_EQ(maker->references(), 1);
    {
        Ref<Shared> copy = maker;
        Ref<Shared> from_plain(maker.get());
        EXPECT_EQ(maker->references(), 3);
    }
    EXPECT_EQ(maker->references(), 1);
    Ref<Shared> moved = std::move(maker);
    EXPECT_FALSE(maker);
    EXPECT_EQ(moved->references(), 1);
    EXPECT_EQ(ended, 0);
    // The null Ref is swapped in, and the old hold is dropped with the operator's parameter.
    moved = nullptr;
    EXPECT_EQ(ended, 1);
}

TEST(Counted, HoldsOnADerivedObjectAreHoldsOnItsBase)
{
    int ended = 0;
    Ref<Derived> derived = make_counted<Derived>(&ended);
    Ref<Shared> base = derived;
    EXPECT_EQ(base->references(), 2);
    derived.reset();
    EXPECT_EQ(ended, 0);
    // The converting move passes the hold on through leak, so the count stays 1.
    Ref<Shared> taken = Ref<Derived>::adopt(new Derived(&ended));
    EXPECT_EQ(taken->references(), 1);
    base.reset();
    taken.reset();
    EXPECT_EQ(ended, 2);
}

TEST(Counted, AGivenUpHoldIsTakenBackByAdopt)
{
    int ended = 0;
    Ref<Shared> held = make_counted<Derived>(&ended);
    // After leak no Ref owns the object, yet its count is still 1, which adopt takes over without
    // adding.
    Shared* plain = held.leak();
    EXPECT_FALSE(held);
    EXPECT_EQ(plain->references(), 1);
    Ref<Shared> again = Ref<Shared>::adopt(plain);
    again.reset();
    EXPECT_EQ(ended, 1);
}

TEST(Counted, ThreadsShareAnAtomicCount)
{
    int ended = 0;
    Ref<Threaded> shared = make_counted<Threaded>(&ended);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 10000; ++i)
                Ref<Threaded> hold(shared.get());
        });
    for (std::thread& t : threads)
        t.join();
    // Read after the joins: 40000 holds were taken and dropped, and a lost update would leave
    // another count.
    EXPECT_EQ(shared->references(), 1);
    shared.reset();
    EXPECT_EQ(ended, 1);
}
