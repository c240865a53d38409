/*
 * Lets tests drive the patch window and check what it sends back. SetUp registers the component
 * types, starts the event system and creates the player, then subscribes to the log and to five
 * user messages. A test loads the window from its JSON fragment and afterwards reads the recorded
 * log lines and message names. TearDown undoes this, with the event system going last.
 */
#pragma once
// A Player on a manual clock with the start-up window of the first scene.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file.h"
#include "core/log.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "events/events.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/UserEventDefine.h"
#include "ui/widgets.h"

inline nlohmann::ordered_json WindowFragment() {
    return nlohmann::ordered_json::parse(core::ReadWholeFile(std::string(QUORV_FRAGMENTS_DIR) + "/PatchWindow.json").value_or(""));
}

// Collects log lines and user messages.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::RegisterComponents();
        auto& registry = engine::ComponentRegistry::Instance();
        // The registry is reached through a shared instance, so a later test in the same process
        // can find the name already registered.
        if (!registry.Has("PatchWindow")) registry.Register<PatchWindow>("PatchWindow");
        events::UniEvent::Initialize();
        clock_ = std::make_shared<engine::ManualClock>();
        player_ = std::make_unique<engine::Player>(clock_);
        logToken_ = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) {
            log_.push_back({t, m});
        });
        // Each listener appends its message's name, so sent_ shows order and repeats: the same
        // message sent twice gives two entries.
        userGroup_.AddListener<UserEventDefine::UserTryInitialize>([this](const events::IEventMessage&) { sent_.push_back("UserTryInitialize"); });
        userGroup_.AddListener<UserEventDefine::UserBeginDownloadWebFiles>([this](const events::IEventMessage&) { sent_.push_back("UserBeginDownloadWebFiles"); });
        userGroup_.AddListener<UserEventDefine::UserTryRequestPackageVersion>([this](const events::IEventMessage&) { sent_.push_back("UserTryRequestPackageVersion"); });
        userGroup_.AddListener<UserEventDefine::UserTryUpdatePackageManifest>([this](const events::IEventMessage&) { sent_.push_back("UserTryUpdatePackageManifest"); });
        userGroup_.AddListener<UserEventDefine::UserTryDownloadWebFiles>([this](const events::IEventMessage&) { sent_.push_back("UserTryDownloadWebFiles"); });
    }
    void TearDown() override {
        userGroup_.RemoveAllListener();
        core::Log::Unsubscribe(logToken_);
        // Objects go while the player and event system still exist; the zero-length step then runs
        // a frame without advancing time.
        for (auto* r : engine::SceneObject::Roots()) engine::SceneObject::Destroy(r);
        player_->Step(0.0);
        player_.reset();
        events::UniEvent::Destroy();
    }

    // Loads the window as the first scene carries it.
    PatchWindow* LoadWindow(nlohmann::ordered_json fragment = WindowFragment()) {
        // The explicit array keeps "objects" a list even with its single element, hence the one
        // root expected below.
        nlohmann::ordered_json scene = {{"name", "Start"}, {"objects", nlohmann::ordered_json::array({fragment})}};
        auto roots = engine::SceneManager::Instantiate(scene);
        EXPECT_EQ(roots.size(), 1u);
        // EXPECT_EQ does not leave the function, so an empty result must be caught before
        // indexing; the caller then gets null.
        return roots.empty() ? nullptr : roots[0]->GetComponent<PatchWindow>();
    }

    // Matches the whole text and the type, not a part of the line.
    bool Logged(core::LogType type, const std::string& message) const {
        for (auto& [t, m] : log_) if (t == type && m == message) return true;
        return false;
    }

    std::shared_ptr<engine::ManualClock> clock_;
    std::unique_ptr<engine::Player> player_;
    int logToken_ = 0;
    std::vector<std::pair<core::LogType, std::string>> log_;
    events::EventGroup userGroup_;
    std::vector<std::string> sent_;
};
