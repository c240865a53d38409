#pragma once
// What the counting operator new (linked into an executable as quorv_alloc_counter) has seen
// since the program started. Both are 0 and Counting() false in sanitizer builds.
#include <cstdint>

namespace quorv::alloc {
std::int64_t AllocatedBytes();
std::int64_t AllocationCount();
bool Counting();
}  // namespace quorv::alloc
