// Replaces the global allocation functions of the test binary so that tests
// can count what a piece of code allocates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "alloc_counter.hpp"

namespace quor::test {

std::size_t& thread_allocations() noexcept {
    thread_local std::size_t count = 0;
    return count;
}
bool& thread_counting() noexcept {
    thread_local bool counting = false;
    return counting;
}

namespace {
TEST(AllocationCounter, SeesAnAllocation) {
    AllocationCounter counter;
    auto* v = new std::vector<int>(10);
    EXPECT_EQ(counter.count(), 2u);
    delete v;
}
}  // namespace

}  // namespace quor::test

void* operator new(std::size_t size) {
    if (quor::test::thread_counting()) ++quor::test::thread_allocations();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// Every other unaligned form goes through the same pair, so that allocation
// and release always match.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
