#pragma once
// A player on a manual clock with the UI components registered, a 960x540 screen, and scene
// objects loaded from JSON text; everything a test leaves in the scene goes at its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/device.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/layout.h"
#include "ui/widgets.h"

class UiSceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ui::RegisterComponents();
        ui::RegisterLayoutComponents();
        engine::Screen::SetResolution(960, 540);
        clock_ = std::make_shared<engine::ManualClock>();
        player_ = std::make_unique<engine::Player>(clock_);
    }
    void TearDown() override {
        for (auto* r : engine::SceneObject::Roots()) engine::SceneObject::Destroy(r);
        player_->Step(0.0);
        player_.reset();
        engine::Screen::ResetForTesting();
    }
    // The first root of a scene made of these objects (a JSON list's items), or null.
    engine::SceneObject* Load(const std::string& objects) {
        auto roots = engine::SceneManager::InstantiateText(R"({"name": "T", "objects": [)" + objects + "]}");
        return roots.empty() ? nullptr : roots[0];
    }

    std::shared_ptr<engine::ManualClock> clock_;
    std::unique_ptr<engine::Player> player_;
};
