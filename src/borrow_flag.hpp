// BorrowFlag: the guard of one object's value against conflicting use from
// two threads. Shared access (reading) may overlap; exclusive access
// (replacing fields) may not overlap with anything. A conflicting request
// fails at once instead of waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "error.hpp"

namespace quor {

namespace borrow_error {
// Shared access refused: an exclusive access is in progress.
struct AlreadyMutablyBorrowed {
    [[nodiscard]] std::string message() const { return "Already mutably borrowed"; }
};
// Exclusive access refused: another access is in progress.
struct AlreadyBorrowed {
    [[nodiscard]] std::string message() const { return "Already borrowed"; }
};
}  // namespace borrow_error

class BorrowError final
    : public ErrorEnum<BorrowError, borrow_error::AlreadyMutablyBorrowed, borrow_error::AlreadyBorrowed> {
public:
    using ErrorEnum::ErrorEnum;
};

class BorrowFlag {
public:
    // Releases the access it holds when destroyed.
    class Guard {
    public:
        Guard(Guard&& other) noexcept : flag_(other.flag_), exclusive_(other.exclusive_) {
            other.flag_ = nullptr;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!flag_) return;
            if (exclusive_)
                flag_->state_.store(0, std::memory_order_release);
            else
                flag_->state_.fetch_sub(1, std::memory_order_release);
        }

    private:
        friend class BorrowFlag;
        Guard(BorrowFlag* flag, bool exclusive) noexcept : flag_(flag), exclusive_(exclusive) {}
        BorrowFlag* flag_;
        bool exclusive_;
    };

    // Returns a shared access, or AlreadyMutablyBorrowed.
    [[nodiscard]] Result<Guard, BorrowError> borrow() noexcept {
        std::intptr_t current = state_.load(std::memory_order_relaxed);
        do {
            if (current < 0) return std::unexpected(BorrowError(borrow_error::AlreadyMutablyBorrowed{}));
        } while (!state_.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed));
        return Guard(this, false);
    }

    // Returns an exclusive access, or AlreadyBorrowed.
    [[nodiscard]] Result<Guard, BorrowError> borrow_mut() noexcept {
        std::intptr_t expected = 0;
        if (!state_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                            std::memory_order_relaxed))
            return std::unexpected(BorrowError(borrow_error::AlreadyBorrowed{}));
        return Guard(this, true);
    }

private:
    // >0: that many shared accesses; -1: one exclusive access; 0: free.
    std::atomic<std::intptr_t> state_{0};
};

}  // namespace quor
