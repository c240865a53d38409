// A counting replacement of the global operator new, for executables that want to know what
// they allocate (the client, the benchmarks, the render tests): every allocation of the
// process adds its size and one to two relaxed atomic counters, then goes to malloc. It
// registers itself with the engine's allocation counter when the program starts.
// Left out of sanitizer builds: there the sanitizer's allocator must see every new and delete.
#include "alloc_counter/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/profiler.h"

#if defined(__SANITIZE_ADDRESS__)
namespace quorv::alloc {
std::int64_t AllocatedBytes() { return 0; }
std::int64_t AllocationCount() { return 0; }
bool Counting() { return false; }
}  // namespace quorv::alloc
#else

namespace {
std::atomic<std::int64_t> g_bytes{0};
std::atomic<std::int64_t> g_count{0};

void* Allocate(std::size_t size) {
    g_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    g_count.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    return std::malloc(size);
}
void* AllocateAligned(std::size_t size, std::align_val_t align) {
    g_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    g_count.fetch_add(1, std::memory_order_relaxed);
    std::size_t a = static_cast<std::size_t>(align);
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) return nullptr;
    return p;
}

struct Register {
    Register() { engine::AllocationCounter::SetSource(&quorv::alloc::AllocatedBytes); }
} g_register;
}  // namespace

namespace quorv::alloc {
std::int64_t AllocatedBytes() { return g_bytes.load(std::memory_order_relaxed); }
std::int64_t AllocationCount() { return g_count.load(std::memory_order_relaxed); }
bool Counting() { return true; }
}  // namespace quorv::alloc

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = AllocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = AllocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept { return AllocateAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif
