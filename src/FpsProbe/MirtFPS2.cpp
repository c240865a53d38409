/*
 * Counts frames against the real-time clock and turns them into a shown rate and, on request, a
 * long-run average. Update closes a window once enough time has passed, floors its rate into fps,
 * and feeds that figure to the low and high marks of a running average; OnGUI only draws what
 * Update left behind. StartAvg resets the run's state, and StopAvg, called by hand or from Update,
 * computes the result.
 */
#include "FpsProbe/MirtFPS2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/format.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/player.h"
#include "json/jsonmap.h"

namespace {

// The shown rate as an int; a rate beyond int's range (a window of no duration) is capped.
int FloorToInt(float value) {
    const float f = std::floor(value);
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends up
    // here.
    if (!(f > static_cast<float>(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
    // The limit is 2^31 because int's maximum has no exact float form; the cast below would be
    // undefined from there on.
    if (f >= 2147483648.0f) return std::numeric_limits<int>::max();
    return static_cast<int>(f);
}

// The editor-set fields; absent keys keep the component's values.
struct ProbeFields {
    bool OpenFps;
    float avgCostTime, avgFps, lowFps, maxFps;
};
QUORV_JSON_RECORD(ProbeFields, OpenFps, avgCostTime, avgFps, lowFps, maxFps)

}  // namespace

float MirtFPS2::Now() { return static_cast<float>(engine::Time::realtimeSinceStartup()); }

void MirtFPS2::ReadFields(const nlohmann::ordered_json& fields) {
    // Starts from the current values, so keys missing from the scene write back what was there.
    ProbeFields f{OpenFps, avgCostTime, avgFps, lowFps, maxFps};
    jsonmap::Read(fields, f);   // a value of the wrong type throws, naming the field
    OpenFps = f.OpenFps;
    avgCostTime = f.avgCostTime;
    avgFps = f.avgFps;
    lowFps = f.lowFps;
    maxFps = f.maxFps;
}

void MirtFPS2::Awake() {
    engine::QualitySettings::SetVSyncCount(0);
    engine::Application::SetTargetFrameRate(600);
}

void MirtFPS2::Start() {
    m_LastUpdateShowTime = Now();
    // Red (1, 0, 0, 1), size 40, no background.
    guiStyle = gui::GUIStyle{"label", 40, false, engine::Color32{255, 0, 0, 255}};
    _width = engine::Screen::width();
    _height = engine::Screen::height();
}

void MirtFPS2::Update() {
    // Switched off, this also halts an averaging run: no frames are counted and its time limit is
    // not tested.
    if (!OpenFps) return;
    ++m_FrameUpdate;
    const float now = Now();
    const float elapsed = now - m_LastUpdateShowTime;
    if (elapsed >= m_UpdateShowDeltaTime) {
        // Divides by the time really passed, not the nominal half second: 31 frames in 0.52 s give
        // 59.6, shown as 59.
        m_FPS = static_cast<float>(m_FrameUpdate) / elapsed;
        m_FrameUpdate = 0;
        m_LastUpdateShowTime = now;
    }
    fps = FloorToInt(m_FPS);
    if (isAvg) {
        // Samples the shown whole rate, which changes only when a window closes, so single slow
        // frames are smoothed out.
        lowFps = std::min(lowFps, static_cast<float>(fps));
        maxFps = std::max(maxFps, static_cast<float>(fps));
        ++avgFrameCount;
        if (avgCostTime > 0 && now - avgTime >= avgCostTime) StopAvg();
    }
    const int w = engine::Screen::width(), h = engine::Screen::height();
    if (w != _width || h != _height) {
        _width = w;
        _height = h;
        _size = core::FormatInvariant("{0}_{1}", w, h);
    }
}

void MirtFPS2::OnGUI() {
    const float y = static_cast<float>(engine::Screen::height()) - 100.0f;
    gui::GUI::Label({100, y, 100, 100}, std::to_string(fps), guiStyle);
    gui::GUI::Label({240, y, 100, 100}, _size, guiStyle);
}

void MirtFPS2::StartAvg() {
    isAvg = true;
    avgFrameCount = 0;
    avgTime = Now();
    // Starts at the top of the range so that the first sample replaces it.
    lowFps = 2147483648.0f;
    maxFps = 0;
}

void MirtFPS2::StopAvg() {
    isAvg = false;
    const float elapsed = Now() - avgTime;
    // Without elapsed time there is no rate (0 / 0 when no run was started).
    avgFps = elapsed > 0 ? std::floor(static_cast<float>(avgFrameCount) / elapsed) : 0.0f;
    core::Log::Error(core::Format("平均fps = {0}", static_cast<std::int64_t>(avgFps)));
}

void MirtFPS2::SetQuality() {
    engine::QualitySettings::SetVSyncCount(0);
    engine::Application::SetTargetFrameRate(1000);
}
