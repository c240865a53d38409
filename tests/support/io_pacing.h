#pragma once
// Frames of a Player on a manual clock beside real I/O (loopback servers, the layers' I/O and
// worker threads). A frame's time passes only while no I/O is in flight: the pacer first
// waits, in real time, until `busy()` says nothing runs, then steps the clock by dt. A time
// limit of the code under test is so reached after the same number of frames on an idle and
// on a loaded machine, and never because a loopback reply was slow.
//
// A test of a stall (a reply held longer than a limit) opts in with IoTime::Passes: frames
// then run at dt each while the I/O is held, at most one per millisecond of real time.
//
//   testsupport::IoPacer pace(player, [] { return net::WebRequest::IoPendingCount(); });
//   pace.Until([&] { return request->IsDone(); });
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "engine/player.h"

namespace testsupport {

enum class IoTime { Stops, Passes };

class IoPacer {
public:
    using Busy = std::function<std::size_t()>;

    IoPacer(engine::Player& player, Busy busy) : player_(player), busy_(std::move(busy)) {}

    IoTime time = IoTime::Stops;
    // Real time that one frame may wait for the I/O, and that Until() may take in all.
    double waitLimitSeconds = 30;

    // One frame of dt. False when the I/O was still in flight after waitLimitSeconds (the
    // frame is not run then).
    bool Step(double dt) {
        if (time == IoTime::Passes) {
            player_.Step(dt);
            if (busy_()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitLimitSeconds);
        while (busy_()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        player_.Step(dt);
        return true;
    }

    // Frames of dt until `done` holds, at most maxFrames; bounded in real time too.
    bool Until(const std::function<bool()>& done, double dt = 1.0 / 60, int maxFrames = 1000000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitLimitSeconds);
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end || !Step(dt)) break;
        }
        return done();
    }

private:
    engine::Player& player_;
    Busy busy_;
};

}  // namespace testsupport
