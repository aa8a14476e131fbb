/*
 * Checks that BorrowFlag grants accesses correctly across threads. Several shared accesses may
 * overlap. An exclusive access shuts out every other access, and anything refused gets an error.
 * Once the guard is gone, the same access can be taken again.
 */
#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <thread>

#include "borrow_flag.hpp"

namespace quor {
namespace {

// Runs `hold` on another thread while it keeps an access, and `probe` on this
// thread meanwhile.
template <class Hold, class Probe>
void while_held(Hold hold, Probe probe) {
    // taken makes the probe wait until the guard exists. done keeps the holder thread, and so its
    // guard, alive until the probe has run. Without both latches, the probe could run before the
    // access is taken or after it is released.
    std::latch taken(1), done(1);
    std::thread holder([&] {
        auto guard = hold();
        ASSERT_TRUE(guard.has_value());
        taken.count_down();
        done.wait();
    });
    taken.wait();
    probe();
    done.count_down();
    holder.join();
}

TEST(BorrowFlag, SharedAccessIsRefusedWhileAnotherThreadHoldsItExclusively) {
    BorrowFlag flag;
    while_held([&] { return flag.borrow_mut(); },
               [&] {
                   auto shared = flag.borrow();
                   ASSERT_FALSE(shared.has_value());
                   EXPECT_EQ(shared.error().message(), "Already mutably borrowed");
               });
    EXPECT_TRUE(flag.borrow().has_value());  // released afterwards
}

// A shared access held on another thread still allows a second shared one here, but not an
// exclusive one.
TEST(BorrowFlag, ExclusiveAccessIsRefusedWhileAnotherThreadReads) {
    BorrowFlag flag;
    while_held([&] { return flag.borrow(); },
               [&] {
                   EXPECT_TRUE(flag.borrow().has_value());  // readers overlap
                   auto exclusive = flag.borrow_mut();
                   ASSERT_FALSE(exclusive.has_value());
                   EXPECT_EQ(exclusive.error().message(), "Already borrowed");
               });
    EXPECT_TRUE(flag.borrow_mut().has_value());
}

TEST(BorrowFlag, ExclusiveAccessesDoNotOverlap) {
    BorrowFlag flag;
    while_held([&] { return flag.borrow_mut(); },
               [&] { EXPECT_TRUE(flag.borrow_mut().error().is<borrow_error::AlreadyBorrowed>()); });
}

// Thread 0 repeatedly takes exclusive access and raises a marker while it holds it. The other
// three threads count every time they see the marker raised while they hold shared access. That
// count stays zero only if the two kinds of access exclude each other.
TEST(BorrowFlag, ManyThreadsReadingNeverSeeAnExclusiveHolder) {
    BorrowFlag flag;
    std::atomic<int> inside_exclusive{0}, violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                if (t == 0) {
                    if (auto g = flag.borrow_mut()) {
                        inside_exclusive.fetch_add(1);
                        inside_exclusive.fetch_sub(1);
                    }
                } else if (auto g = flag.borrow()) {
                    if (inside_exclusive.load() != 0) violations.fetch_add(1);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(violations.load(), 0);
}

}  // namespace
}  // namespace quor
