#pragma once
// Named profiler counters. Publishers (the Player, the render backend, the allocation
// counter) set each counter's value once a frame; readers start a recorder on a counter by
// name and read its last published value. Main thread only.
//
// Counter names and units:
//   Internal: "PlayerLoop" (ns, main-thread time of the last frame)
//   Render:   "GPU Frame Time" (ns), "Draw Calls Count", "Batches Count", "SetPass Calls Count",
//             "Vertices Count", "Triangles Count"
//   Memory:   "Used GPU Memory" (bytes), "Total GPU Memory" (bytes, 0 when the driver does not
//             tell), "GC Allocated In Frame" (bytes allocated by the process in the last frame)
// A counter nobody publishes does not exist: a recorder started on it is not valid.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class ProfilerCategory { Internal, Render, Memory };

struct ProfilerCounters {
    // Creates the counter on first use and sets its last value.
    static void Publish(ProfilerCategory category, std::string_view name, std::int64_t value);
    static bool Exists(ProfilerCategory category, std::string_view name);
    // Forgets every counter (tests).
    static void ResetForTesting();
};

// A reader of one counter, keeping the last sample (capacity 1 is all the system asks for).
class ProfilerRecorder {
public:
    ProfilerRecorder() = default;
    // Starts recording at once. Not valid when no such counter is published.
    static ProfilerRecorder StartNew(ProfilerCategory category, std::string name, int capacity = 1);

    bool Valid() const;
    bool IsRunning() const { return running_; }
    // The counter's last published value; 0 when not valid or not running.
    std::int64_t LastValue() const;
    void Stop() { running_ = false; }
    void Start() { running_ = Valid(); }
    void Dispose() { running_ = false; name_.clear(); slot_ = nullptr; }
    const std::string& name() const { return name_; }
private:
    ProfilerCategory category_ = ProfilerCategory::Internal;
    std::string name_;
    bool running_ = false;
    // The counter's value, found once: read every frame, so no lookup by name each time.
    // Counters are never removed but by ResetForTesting, which bumps the generation.
    mutable const std::int64_t* slot_ = nullptr;
    mutable std::uint64_t generation_ = 0;
};

// Bytes the process has allocated since it started, as a counting allocator linked into the
// executable reports them (it registers its source when the program starts). Without one (a
// program that does not link it, or a sanitizer build, whose allocator is the sanitizer's)
// nothing is available and the Player does not publish "GC Allocated In Frame".
struct AllocationCounter {
    using Source = std::int64_t (*)();
    static void SetSource(Source source);
    static bool Available();
    static std::int64_t Bytes();   // 0 when not available
};

// Heap bytes in use by the process (allocator statistics).
std::int64_t UsedHeapSizeBytes();

}  // namespace engine
