// Counts heap allocations made on the current thread while a counter lives.
#pragma once

#include <cstddef>

namespace quor::test {

std::size_t& thread_allocations() noexcept;
bool& thread_counting() noexcept;

class AllocationCounter {
public:
    AllocationCounter() noexcept : start_(thread_allocations()) { thread_counting() = true; }
    ~AllocationCounter() { thread_counting() = false; }
    [[nodiscard]] std::size_t count() const noexcept { return thread_allocations() - start_; }

private:
    std::size_t start_;
};

}  // namespace quor::test
