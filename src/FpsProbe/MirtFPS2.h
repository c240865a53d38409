#pragma once
// A developer probe, independent of the performance overlay: uncaps the frame rate, shows the
// frames per second and the screen size as two large red labels near the bottom-left
// corner, and measures an average frame rate over a fixed time into the log.
//
// Times are seconds of real time since start-up (unaffected by the time scale). The shown
// rate is that of the last closed half-second window (200 until the first one closes); the
// size label stays empty until the screen size first changes.
//
// Scene fields: "OpenFps" (bool), "avgCostTime", "avgFps", "lowFps", "maxFps" (numbers).
#include <string>

#include "engine/object.h"
#include "gui/gui.h"

class MirtFPS2 : public engine::Component {
public:
    void ReadFields(const nlohmann::ordered_json& fields) override;
    // Vertical sync off, target frame rate 600.
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnGUI() override;

    // Starts an averaging run; it ends after avgCostTime seconds (never by itself when
    // avgCostTime <= 0) or at StopAvg().
    void StartAvg();
    // Ends the run: avgFps = floor(frames / elapsed) (0 when no time has passed) and logs
    // "平均fps = {0}" at error level.
    void StopAvg();
    // Editor action "去除垂直同步": vertical sync off, target frame rate 1000.
    void SetQuality();

    bool OpenFps = true;
    // 统计平均fps的总时长 单位(秒)
    float avgCostTime = 60;
    // 平均fps
    float avgFps = 0;
    float lowFps = 2147483648.0f;   // 2^31
    float maxFps = 0;

    // What the labels show.
    int shownFps() const { return fps; }
    const std::string& shownSize() const { return _size; }
    bool averaging() const { return isAvg; }

private:
    static float Now();

    float m_LastUpdateShowTime = 0;
    float m_UpdateShowDeltaTime = 0.5f;
    int m_FrameUpdate = 0;
    float m_FPS = 200;
    int fps = 0;
    int _width = 0, _height = 0;
    std::string _size;
    gui::GUIStyle guiStyle;
    bool isAvg = false;
    float avgTime = 0;
    int avgFrameCount = 0;
};

// An empty companion of the probe, kept so that scenes that carry it still load.
class FpsMirt : public engine::Component {};
