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
// A counter nobody publishes does not exist yet: a recorder started on it reads 0 and is not
// valid until the counter's first publication, from which on it reads it (publishers make
// their counters at the end of their first frame, after most readers have started).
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
    // Starts recording at once, also on a counter that is not published yet.
    static ProfilerRecorder StartNew(ProfilerCategory category, std::string name, int capacity = 1);

    // The counter exists.
    bool Valid() const;
    // Started, not stopped, and the counter exists.
    bool IsRunning() const { return running_ && Slot() != nullptr; }
    // The counter's last published value; 0 when not running.
    std::int64_t LastValue() const;
    void Stop() { running_ = false; }
    void Start() { running_ = !name_.empty(); }
    void Dispose() { running_ = false; name_.clear(); slot_ = nullptr; }
    const std::string& name() const { return name_; }
private:
    ProfilerCategory category_ = ProfilerCategory::Internal;
    std::string name_;
    bool running_ = false;
    // The counter's slot, looked up again only when the set of counters has changed (a counter
    // made or all forgotten): read every frame, so no lookup by name each time.
    const std::int64_t* Slot() const;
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
