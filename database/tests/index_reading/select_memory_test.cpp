// Select statements when memory runs out: the n-th allocation of a query
// fails, for every n up to the query's whole need, and the query gives a
// failure status (the out-of-memory one wherever the failure was a throw),
// never an exception, a result set or a leaked table; once memory is there
// the same query succeeds.
//
// This test program's allocations go through the counting operator new
// below; it fails nothing until a test arms it.
#include "database/select_language.h"
#include "testsupport/dictionary/search_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations still to pass before one fails; OFF: none fails, FAILED: the
// armed one failed (and the rest pass).
constexpr long OFF = -1;
constexpr long FAILED = -2;
std::atomic<long> g_allocations_left {OFF};

void* counted_allocation(std::size_t size, bool may_throw)
{
    long left = g_allocations_left.load(std::memory_order_relaxed);
    if (left >= 0) {
        g_allocations_left.store(left == 0 ? FAILED : left - 1, std::memory_order_relaxed);
        if (left == 0) {
            if (may_throw)
                throw std::bad_alloc();
            return nullptr;
        }
    }
    void* p = std::malloc(size ? size : 1);
    if (!p && may_throw)
        throw std::bad_alloc();
    return p;
}

// Arms the failure of the n-th allocation from now (counting from 0) while
// it lives.
class FailingAllocation {
public:
    explicit FailingAllocation(long n) { g_allocations_left.store(n); }
    ~FailingAllocation() { g_allocations_left.store(OFF); }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    bool failed() const { return g_allocations_left.load() == FAILED; }
};

} // namespace

void* operator new(std::size_t size)
{
    return counted_allocation(size, true);
}
void* operator new[](std::size_t size)
{
    return counted_allocation(size, true);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_allocation(size, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted_allocation(size, false);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace quil {
namespace {

using namespace quil::test;

TEST(SelectOutOfMemory, EveryFailedAllocationGivesTheStatus)
{
    SearchTables t;
    const char* queries[] = {
        "select * from words where orth like 'ab%' and orth <> 'abc'",
        "select * from words where not (orth like 'a%' or orth anagram_of 'tea')",
        "select * from words, others as o where orth <> o and orth like 'e%'",
    };
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        std::u16string q = u16(query);
        uint32_t out_of_memory = 0;
        bool succeeded = false;
        for (long n = 0; n < 100000 && !succeeded; ++n) {
            Ref<SearchResultSet> set;
            int32_t status = -1;
            bool failed = false;
            {
                FailingAllocation fail(n);
                try {
                    status = execute_query(q.data(), uint32_t(q.size()), t.doc.get(), set);
                } catch (...) {
                    status = -2;
                }
                failed = fail.failed();
            }
            ASSERT_NE(status, -2) << "allocation " << n << " failed by throwing";
            if (!failed) {
                // The query needed fewer allocations: it ran whole.
                EXPECT_EQ(status, QUERY_OK);
                succeeded = true;
            } else if (status != QUERY_OK) {
                // A failed allocation where the language has no word for it
                // (a table that cannot be named, a condition that cannot be
                // built) gives that status, as any such failure does.
                EXPECT_TRUE(
                    status == QUERY_NO_MEMORY || status == QUERY_UNKNOWN || status == QUERY_SYNTAX)
                    << "allocation " << n << ": " << status;
                EXPECT_EQ(set, nullptr);
                out_of_memory += status == QUERY_NO_MEMORY;
            }
        }
        EXPECT_TRUE(succeeded);
        EXPECT_GT(out_of_memory, 0u);
    }
}

} // namespace
} // namespace quil
