/*
 * Keeps one map from category and name to a 64-bit value, and lets recorders read values from it
 * through a cached pointer. Publish writes into the map and raises a generation number when it
 * adds a counter. A recorder compares that number with its own before each read and searches by
 * name again only when they differ. Two separate readings sit beside the counters: allocated
 * bytes, through a function pointer that is null until a source is set, and the heap in use, asked
 * from the allocator.
 */
#include "engine/profiler.h"

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes export this; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <map>
#include <utility>

namespace engine {
namespace {
using Key = std::pair<ProfilerCategory, std::string>;
// Orders by category first, then by name. The transparent tag lets find take a string_view pair,
// so looking up an existing counter builds no std::string; the mixed overloads must keep the same
// order as the Key one.
struct KeyLess {
    using is_transparent = void;
    bool operator()(const Key& a, const Key& b) const { return a < b; }
    bool operator()(const Key& a, const std::pair<ProfilerCategory, std::string_view>& b) const {
        return a.first != b.first ? a.first < b.first : std::string_view(a.second) < b.second;
    }
    bool operator()(const std::pair<ProfilerCategory, std::string_view>& a, const Key& b) const {
        return a.first != b.first ? a.first < b.first : a.second < std::string_view(b.second);
    }
};
std::map<Key, std::int64_t, KeyLess>& Counters() {
    static std::map<Key, std::int64_t, KeyLess> counters;
    return counters;
}
// Bumped when a counter is made or all are forgotten, so recorders look their counter up again.
std::uint64_t g_generation = 1;
const std::int64_t* Find(ProfilerCategory category, std::string_view name) {
    auto& counters = Counters();
    auto it = counters.find(std::pair<ProfilerCategory, std::string_view>{category, name});
    return it == counters.end() ? nullptr : &it->second;
}
}  // namespace

void ProfilerCounters::Publish(ProfilerCategory category, std::string_view name, std::int64_t value) {
    auto& counters = Counters();
    // Updating an existing counter leaves the generation alone, so cached slots stay good and show
    // the new value through the same pointer. Only the first publication pays for a string and a
    // new lookup by the recorders.
    auto it = counters.find(std::pair<ProfilerCategory, std::string_view>{category, name});
    if (it == counters.end()) {
        counters.emplace(Key{category, std::string(name)}, value);
        ++g_generation;
    } else {
        it->second = value;
    }
}

bool ProfilerCounters::Exists(ProfilerCategory category, std::string_view name) {
    return Find(category, name) != nullptr;
}

void ProfilerCounters::ResetForTesting() {
    Counters().clear();
    // Clearing frees the map nodes, so without this bump recorders would read through dangling
    // slots.
    ++g_generation;
}

ProfilerRecorder ProfilerRecorder::StartNew(ProfilerCategory category, std::string name, int /*capacity*/) {
    ProfilerRecorder recorder;
    recorder.category_ = category;
    recorder.name_ = std::move(name);
    recorder.running_ = !recorder.name_.empty();
    return recorder;
}

bool ProfilerRecorder::Valid() const {
    return !name_.empty() && ProfilerCounters::Exists(category_, name_);
}

const std::int64_t* ProfilerRecorder::Slot() const {
    // A new recorder holds generation 0 while the global starts at 1, so its first read does the
    // lookup. A miss is cached as null too, and is tried again once some counter is added.
    if (generation_ != g_generation) {
        slot_ = name_.empty() ? nullptr : Find(category_, name_);   // map nodes stay where they are
        generation_ = g_generation;
    }
    return slot_;
}

std::int64_t ProfilerRecorder::LastValue() const {
    if (!running_) return 0;
    const std::int64_t* slot = Slot();
    return slot ? *slot : 0;
}

namespace {
AllocationCounter::Source g_allocationSource = nullptr;
}
void AllocationCounter::SetSource(Source source) { g_allocationSource = source; }
bool AllocationCounter::Available() { return g_allocationSource != nullptr; }
std::int64_t AllocationCounter::Bytes() { return g_allocationSource ? g_allocationSource() : 0; }

std::int64_t UsedHeapSizeBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator replaces malloc and keeps its own books; mallinfo2 reads zeros.
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 info = mallinfo2();
    // Blocks in use inside the arenas plus the blocks malloc mapped separately, which uordblks
    // does not count.
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

}  // namespace engine
