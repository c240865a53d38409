/*
 * Gives each engine test a fresh world, a player driven by a hand-moved clock, and a component
 * that writes its life-cycle calls into a journal. A test attaches Recorder components that point
 * at the fixture's journal, advances with Frame, and compares the journal with the expected
 * sequence. The application state is static, so it is reset before the player is built and again
 * after it is gone.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/application.h"
#include "engine/object.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "support/log_capture.h"

namespace enginetest {

using testsupport::LogCapture;

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::ResetForTesting();
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
    }
    void TearDown() override {
        // Reset by hand so that the OnDestroy calls of the dying world are over before the
        // application state is cleared.
        player.reset();
        engine::Application::ResetForTesting();
    }
    void Frame(double dt = 0.1) { player->Step(dt); }

    std::shared_ptr<engine::ManualClock> clock;
    std::unique_ptr<engine::Player> player;
    std::vector<std::string> j;   // journal of Recorder calls; outlives the player's end
};

// Writes "<name>.<event>" into a shared journal for each life-cycle call.
class Recorder : public engine::Component {
public:
    Recorder() = default;
    Recorder(std::vector<std::string>* journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    // Cloning an object comes through here. The added mark tells a copy's entries from the
    // original's ("t" becomes "t'"); onUpdate is not carried over, so a copy starts without a
    // callback.
    Recorder(const Recorder& o) : engine::Component(o), value(o.value), journal_(o.journal_), name_(o.name_ + "'") {}
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        Note("Update");
        if (auto f = onUpdate) f();   // a copy: the callback may replace itself
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnGUI() override { Note("OnGUI"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void ReadFields(const nlohmann::ordered_json& f) override {
        if (f.contains("value")) value = f.at("value").get<int>();   // a text here throws
    }
    // A default-constructed Recorder has no journal and stays silent, which suits tests that need
    // only onUpdate.
    void Note(const std::string& e) { if (journal_) journal_->push_back(name_ + "." + e); }

    std::function<void()> onUpdate;
    int value = 0;
private:
    std::vector<std::string>* journal_ = nullptr;
    std::string name_;
};

// The journal entries that start with a prefix, in order.
inline std::vector<std::string> Only(const std::vector<std::string>& journal, const std::string& prefix) {
    std::vector<std::string> out;
    // With start position 0, rfind can match only at the beginning, so this is a plain prefix
    // test.
    for (auto& e : journal)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

}  // namespace enginetest
