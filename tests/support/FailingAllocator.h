// A replaced global allocator whose n-th allocation from an arming on fails (bad_alloc, or null
// from the nothrow forms). It replaces the allocator of the whole program: include it in one source
// of a test program of its own, never in a shared one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failalloc {

inline std::atomic<long> g_allocations{-1}; // the allocation that fails counts down to 0; -1: none

inline bool failNow() {
    long n = g_allocations.load();
    while (n >= 0)
        if (g_allocations.compare_exchange_weak(n, n - 1))
            return n == 0;
    return false;
}

// Makes the n-th allocation from now (0: the next) fail while it lives.
struct Armed {
    explicit Armed(long n) { g_allocations = n; }
    ~Armed() { g_allocations = -1; }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
    // True once the armed allocation was reached (no allocation left to fail).
    bool fired() const { return g_allocations.load() < 0; }
};

} // namespace failalloc

void* operator new(std::size_t size) {
    if (failalloc::failNow())
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failalloc::failNow())
        return nullptr;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
