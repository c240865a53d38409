/*
 * Builds a scene record in JSON, instantiates it in a freshly reset engine and lets tests reach
 * the resulting objects by path. A profile patch passes through Profile and SceneOptions into
 * OverlayScene; Load instantiates that record and returns the overlay component, whose effects are
 * then read back as line texts, colours and child counts. Engine settings, profiler counters and
 * the scene are shared by the whole process, so SetUp and TearDown both reset them. Play has to
 * come before Frame, because Frame steps the Player that Play creates.
 */
#pragma once
// A scene with the overlay as a designer lays it out: a canvas holding the overlay's object
// with its three containers (vertical layout groups), and an inactive "Templates" object
// holding active templates of a metric line, a system-information line and a graph (a raw
// image with a caption below it). Tests run it in play mode (a Player on a manual clock) or
// in preview mode (no Player).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/profiler.h"
#include "engine/scene.h"
#include "ui/layout.h"
#include "ui/widgets.h"

namespace overlaytest {

using Json = nlohmann::ordered_json;
using NuvexPerformanceTools::NuvexFpsCounter;

// Sorts the messages logged during its lifetime by type. Messages from before its construction are
// missing, so where a test creates it decides what is counted. The subscription holds this, so the
// object must stay in place until its destructor unsubscribes.
class LogCapture {
public:
    LogCapture() {
        token_ = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) {
            if (t == core::LogType::Warning) warnings.push_back(m);
            if (t == core::LogType::Error) errors.push_back(m);
            if (t == core::LogType::Log) infos.push_back(m);
        });
    }
    ~LogCapture() { core::Log::Unsubscribe(token_); }
    std::vector<std::string> warnings, errors, infos;
private:
    int token_ = 0;
};

// The profile's record: the defaults with the given keys replaced.
inline Json Profile(Json patch = Json::object()) {
    // Just the type is written here, so a key absent from the patch is left to the loader's
    // default. A patched key is replaced as a whole; nested objects are not merged.
    Json p = {{"$type", "PerformanceProfile"}};
    for (auto& [k, v] : patch.items()) p[k] = v;
    return p;
}

struct SceneOptions {
    // May also be null, for an overlay without a profile, or a string that names a profile's
    // location.
    Json profile = Profile();
    Json counterFields = Json::object();   // extra fields of the overlay
    bool contentHolder = false;            // the performance container holds a "Content" child
    // Further root objects, instantiated in the same scene, so their components can refer to the
    // overlay by path.
    Json extraRoots = Json::array();
};

// Two kinds of reference occur in the fields: "Perf" is a child of the overlay's own object, while
// "/Templates/Line" starts at a scene root.
inline Json OverlayScene(const SceneOptions& o) {
    Json fields = {
        {"activeProfile", o.profile},
        {"performanceMetricsContainer", "Perf"},
        {"graphsContainer", "Graphs"},
        {"systemInfoContainer", "Sys"},
        {"metricTextTemplate", "/Templates/Line"},
        {"systemInfoTextTemplate", "/Templates/SysLine"},
        {"graphTemplate", "/Templates/Graph"},
    };
    // Runs after the defaults, so a test can also override them: graphTemplate set to
    // "/Templates/Line" replaces the usual graph template.
    for (auto& [k, v] : o.counterFields.items()) fields[k] = v;
    auto group = [](const char* name, Json children = Json::array()) {
        return Json{{"name", name},
                    {"components", Json::array({Json{{"type", "LayoutRect"}, {"fields", {{"sizeDelta", {400, 300}}}}},
                                                Json{{"type", "VerticalLayoutGroup"}}})},
                    {"children", children}};
    };
    Json perfChildren = Json::array();
    // "Keep" is there to show whether a build empties the holder before filling it.
    if (o.contentHolder)
        perfChildren.push_back(Json{{"name", "Content"}, {"children", Json::array({Json{{"name", "Keep"}}})}});
    Json objects = Json::array({
        Json{{"name", "Canvas"},
             {"components", Json::array({Json{{"type", "ScreenScaler"}}})},
             {"children",
              Json::array({Json{{"name", "Overlay"},
                                {"components", Json::array({Json{{"type", "NuvexFpsCounter"}, {"fields", fields}}})},
                                {"children", Json::array({group("Perf", perfChildren), group("Graphs"), group("Sys")})}}})}},
        Json{{"name", "Templates"},
             {"active", false},
             {"children",
              Json::array({
                  Json{{"name", "Line"}, {"components", Json::array({Json{{"type", "Text"}, {"fields", {{"text", "line"}, {"color", {0.5, 0.5, 0.5, 1}}}}}})}},
                  Json{{"name", "SysLine"}, {"components", Json::array({Json{{"type", "Text"}, {"fields", {{"text", "sys"}}}}})}},
                  Json{{"name", "Graph"},
                       {"components", Json::array({Json{{"type", "LayoutRect"}, {"fields", {{"sizeDelta", {256, 32}}}}}, Json{{"type", "RawImage"}}})},
                       {"children", Json::array({Json{{"name", "Caption"}, {"components", Json::array({Json{{"type", "Text"}}})}}})}},
              })}},
    });
    for (auto& r : o.extraRoots) objects.push_back(r);
    return Json{{"name", "Overlay"}, {"objects", objects}};
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::ResetForTesting();
        engine::Screen::ResetForTesting();
        engine::ProfilerCounters::ResetForTesting();
        ui::RegisterComponents();
        ui::RegisterLayoutComponents();
        NuvexFpsCounter::Register();
        // Process id and test name keep tests that run side by side out of each other's folder;
        // whatever an earlier run left there is removed.
        dataDir = std::filesystem::temp_directory_path() /
                  ("overlay-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dataDir);
        engine::Application::SetPersistentDataPath(dataDir.string());
    }
    void TearDown() override {
        // The Player's end releases every scene object (a preview scene's too).
        if (!player) player = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        player.reset();
        core::Culture::SetCurrentForTesting(nullptr);
        engine::ProfilerCounters::ResetForTesting();
        engine::Application::ResetForTesting();
        std::filesystem::remove_all(dataDir);
    }

    // Play mode: a Player that has run its first frame, so the next Step's frame time is dt.
    void Play() {
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
        player->RunFrame();
    }
    // Needs a preceding Play: in preview mode player is null.
    void Frame(double dt) { player->Step(dt); }

    // The result is looked up by path, so a live "Canvas" from an earlier Load would be found
    // first. Destroy the old roots before loading again.
    NuvexFpsCounter* Load(const SceneOptions& options = {}) {
        engine::SceneManager::Instantiate(OverlayScene(options));
        return Counter();
    }
    static NuvexFpsCounter* Counter() {
        auto* o = Object("Canvas/Overlay");
        return o ? o->GetComponent<NuvexFpsCounter>() : nullptr;
    }
    // The first segment is matched against the live roots and the rest goes to FindChild:
    // "Canvas/Overlay/Perf" becomes root "Canvas" and child path "Overlay/Perf". Destroyed roots
    // are skipped because they can still be listed.
    static engine::SceneObject* Object(const char* path) {
        for (auto* root : engine::SceneObject::Roots()) {
            if (root->IsDestroyed()) continue;
            std::string p = path;
            auto slash = p.find('/');
            if (root->name() != p.substr(0, slash)) continue;
            return slash == std::string::npos ? root : root->FindChild(p.substr(slash + 1));
        }
        return nullptr;
    }
    // The texts of the live children of an object, in sibling order.
    static std::vector<std::string> Lines(const char* path) {
        std::vector<std::string> out;
        auto* holder = Object(path);
        // A missing object reads the same as an empty container.
        if (!holder) return out;
        for (auto& child : holder->children()) {
            if (child->IsDestroyed()) continue;
            auto* text = child->GetComponent<ui::Text>();
            // A child without a text appears as its name in angle brackets, such as "<Content>",
            // so it still counts in comparisons.
            out.push_back(text ? text->text : "<" + child->name() + ">");
        }
        return out;
    }
    // Returns the first live match in sibling order, or null. The prefix must stand at position 0,
    // so "1% LOW" does not find "0.1% LOW: 6".
    static ui::Text* LineStartingWith(const char* path, const std::string& prefix) {
        auto* holder = Object(path);
        if (!holder) return nullptr;
        for (auto& child : holder->children()) {
            if (child->IsDestroyed()) continue;
            auto* text = child->GetComponent<ui::Text>();
            if (text && text->text.rfind(prefix, 0) == 0) return text;
        }
        return nullptr;
    }
    // The CSV logs written into the persistent-data folder.
    std::vector<std::filesystem::path> CsvLogs() const {
        std::vector<std::filesystem::path> out;
        // The folder may not exist when nothing was logged, and iterating a missing directory
        // would throw.
        if (!std::filesystem::exists(dataDir)) return out;
        for (auto& e : std::filesystem::directory_iterator(dataDir))
            if (e.path().extension() == ".csv") out.push_back(e.path());
        return out;
    }
    // Counts children not yet destroyed; children().size() may still include destroyed ones. A
    // missing object counts as 0.
    static int LiveChildren(const char* path) {
        int n = 0;
        if (auto* o = Object(path))
            for (auto& c : o->children()) n += !c->IsDestroyed();
        return n;
    }

    std::filesystem::path dataDir;
    std::shared_ptr<engine::ManualClock> clock;
    // Null means preview mode.
    std::unique_ptr<engine::Player> player;
};

// Line colours under the default profile: the frame rate is green at 59, yellow at 29 and red at
// 28, and a line without a colour setting is white.
inline const ui::Color kGreen{0.1f, 0.8f, 0.1f, 1.0f};
inline const ui::Color kYellow{0.9f, 0.9f, 0.1f, 1.0f};
inline const ui::Color kRed{0.8f, 0.2f, 0.1f, 1.0f};
inline const ui::Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace overlaytest
