/*
 * Checks that buffers from the host's buffer suite are charged to a shared memory budget and
 * credited back when disposed. The budget is a single instance, so the fixture sets its limit
 * relative to what is already in use and restores the old limit afterwards. The tests cover
 * partial grants, a large request, concurrent use and pointers that the suite did not hand out.
 */
#include "HostBuffers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class MemoryBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = budget.limit();
        // Leaves exactly 1000 bytes free whatever is still allocated elsewhere, which the exact
        // figures in the tests depend on.
        budget.setLimit(budget.used() + 1000);
    }
    void TearDown() override { budget.setLimit(saved); }
    MemoryBudget& budget = MemoryBudget::instance();
    PSBufferSuite1* suite = HostBufferSuite();
    uint64_t saved = 0;
};

TEST_F(MemoryBudgetTest, RefusesWhatDoesNotFitAndTakesBackWhatIsDisposed) {
    // size goes in as the bytes wanted and comes back as the bytes granted, or 0 on refusal. The
    // second argument of New is the least the caller accepts.
    uint32_t size = 600;
    Ptr a = suite->New(&size, 600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(size, 600u);
    EXPECT_EQ(suite->GetSize(a), 600u);
    EXPECT_EQ(suite->GetSpace(), 400u);

    size = 600;
    EXPECT_EQ(suite->New(&size, 600), nullptr);  // spent: refused cleanly
    EXPECT_EQ(size, 0u);

    size = 600;  // as much as fits when the minimum allows it
    Ptr b = suite->New(&size, 100);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 400u);
    suite->Dispose(&b);
    EXPECT_EQ(b, nullptr);

    suite->Dispose(&a);
    size = 1000;
    Ptr c = suite->New(&size, 1000);
    EXPECT_NE(c, nullptr);
    suite->Dispose(&c);
    EXPECT_EQ(suite->GetSpace(), 1000u);
}

TEST_F(MemoryBudgetTest, NotCappedByTheSizeOfOneRequest) {
    // maxSpace plays no part: only the budget decides.
    budget.setLimit(budget.used() + (uint64_t(64) << 20));
    uint32_t size = 48u << 20;
    Ptr big = suite->New(&size, size);
    ASSERT_NE(big, nullptr);
    suite->Dispose(&big);
}

TEST_F(MemoryBudgetTest, ThreadsShareTheBudgetWithoutLosingBytes) {
    // Eight threads hold at most 8 * 64 = 512 bytes at once, far below this limit. After 16000
    // allocations a lost update of the counter would leave used() away from its starting value.
    budget.setLimit(budget.used() + 8 * 100 * 64);
    const uint64_t before = budget.used();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 2000; ++i) {
                uint32_t size = 64;
                Ptr p = suite->New(&size, 64);
                if (p) suite->Dispose(&p);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(budget.used(), before);
}

TEST_F(MemoryBudgetTest, ForeignPointersAreLeftAlone) {
    char local = 0;
    Ptr p = &local;
    suite->Dispose(&p);
    // Dispose sets a pointer to null only when the buffer was its own, so an unchanged pointer
    // shows that nothing was freed.
    EXPECT_EQ(p, &local);
    EXPECT_EQ(suite->GetSize(&local), 0u);
    suite->Dispose(nullptr);
}

}  // namespace
