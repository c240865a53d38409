/*
 * Checks the on-screen log: engine log entries are cut into display lines, kept in a bounded
 * queue, joined into one text and drawn as a label. The fixture puts the component on a scene
 * object and steps a player with a manual clock, so delivery from other threads, drawing and
 * destruction happen at known points. Screen and gui state is shared by the process and is reset
 * around each test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "engine/device.h"
#include "engine/object.h"
#include "engine/player.h"
#include "gui/gui.h"
#include "Main/ConsoleToScreen.h"

struct ConsoleToScreenTestAccess {
    static const std::deque<std::string>& Lines(const ConsoleToScreen& c) { return c._lines; }
    static const std::string& Text(const ConsoleToScreen& c) { return c._logStr; }
};

namespace {

using Lines = std::vector<std::string>;

// Copies the queue into a vector, so it can be compared with a braced list and does not change
// when more is logged.
Lines LinesOf(const ConsoleToScreen& c) {
    const auto& l = ConsoleToScreenTestAccess::Lines(c);
    return Lines(l.begin(), l.end());
}

class ConsoleToScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::ResetForTesting();
        gui::ResetForTesting();
        player_ = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        object_ = engine::SceneObject::Create("LogConsole");
        console_ = object_->AddComponent<ConsoleToScreen>();
        player_->Step(0);
    }
    void TearDown() override {
        player_.reset();
        gui::ResetForTesting();
        engine::Screen::ResetForTesting();
    }
    std::unique_ptr<engine::Player> player_;
    std::shared_ptr<engine::SceneObject> object_;
    ConsoleToScreen* console_ = nullptr;
};

TEST_F(ConsoleToScreenTest, MessagesAreCutIntoDisplayLinesOfAtMost120Characters) {
    const std::string s120(120, 'x'), s240(240, 'y');
    std::string wide;   // 121 code points of three bytes each
    for (int i = 0; i < 121; ++i) wide += "中";
    struct Case {
        std::optional<std::string> message;
        Lines lines;
    };
    // A message of exactly 120 or 240 characters leaves no empty line behind. The limit counts
    // characters, not bytes: the wide text is 363 bytes long, and its first line takes 120 x 3 =
    // 360 of them. Line feeds split, a carriage return stays in its line, an empty message is one
    // empty line and an absent one is none.
    const std::vector<Case> cases = {
        {s120, {s120}},
        {s120 + "z", {s120, "z"}},
        {s240, {std::string(120, 'y'), std::string(120, 'y')}},
        {s240 + "!", {std::string(120, 'y'), std::string(120, 'y'), "!"}},
        {wide, {wide.substr(0, 360), "中"}},
        {"a\n\nb\r", {"a", "", "b\r"}},
        {"", {""}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Log is called directly on a component without a scene object, so each case starts with
        // no lines.
        ConsoleToScreen fresh;
        fresh.Log(c.message, "stack", core::LogType::Error);
        EXPECT_EQ(LinesOf(fresh), c.lines) << c.message.value_or("(absent)");
    }
}

TEST_F(ConsoleToScreenTest, KeepsTheNewestFiftyLinesOfTheEngineLogWhileEnabled) {
    for (int i = 1; i <= 60; ++i) core::Log::Warning("message " + std::to_string(i));
    std::string expected;
    // Of 60 messages the newest 50 are kept, which drops 1 to 10 and makes message 11 the first.
    for (int i = 11; i <= 60; ++i) expected += (i > 11 ? "\n" : "") + std::string("message ") + std::to_string(i);
    EXPECT_EQ(ConsoleToScreenTestAccess::Text(*console_), expected);

    // Every level is shown, never the stack text.
    core::Log::Exception(std::runtime_error("boom"));
    EXPECT_EQ(LinesOf(*console_).back(), "boom");

    console_->SetEnabled(false);
    core::Log::Info("while disabled");
    console_->SetEnabled(true);
    core::Log::Info("after");
    const Lines lines = LinesOf(*console_);
    // "boom" pushed out message 11 and "after" pushed out message 12, so the count stays at 50.
    // The two standing side by side shows that nothing was taken in while the component was
    // disabled.
    EXPECT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[lines.size() - 2], "boom");
    EXPECT_EQ(lines.back(), "after");

    // A line logged on another thread reaches the lines on the main thread.
    std::thread([] { core::Log::Info("from a worker"); }).join();
    EXPECT_EQ(LinesOf(*console_).back(), "after");
    player_->Step(1.0 / 60);
    EXPECT_EQ(LinesOf(*console_).back(), "from a worker");
}

TEST_F(ConsoleToScreenTest, DrawsOneLabelScaledFromTheReferenceLayout) {
    engine::Screen::SetResolution(2400, 1600);
    console_->fontSize = 4;
    core::Log::Info("shown");
    player_->Step(1.0 / 60);
    const auto frame = gui::LastFrame();
    ASSERT_EQ(frame.calls.size(), 1u);
    const auto& label = frame.calls[0];
    EXPECT_EQ(label.kind, gui::CallKind::Label);
    EXPECT_EQ(label.text, "shown");
    EXPECT_EQ(label.rect, (gui::Rect{10, 10, 800, 370}));
    // The screen is twice the 1200 x 800 layout in both directions, so the position and the size
    // double.
    EXPECT_EQ(label.screenRect, (gui::Rect{20, 20, 1600, 740}));
    // A font size of 4 is raised to 10, while the 22 set below is used as it is.
    EXPECT_EQ(label.fontSize, 10);
    console_->fontSize = 22;
    player_->Step(1.0 / 60);
    EXPECT_EQ(gui::LastFrame().calls[0].fontSize, 22);
}

// The component is kept alive past its destruction, so a subscription it left behind would
// show as a line it still received.
TEST_F(ConsoleToScreenTest, ADestroyedConsoleNoLongerListens) {
    auto kept = std::static_pointer_cast<ConsoleToScreen>(console_->shared_from_this());
    core::Log::Info("before the end");
    engine::SceneObject::Destroy(object_.get());
    player_->Step(1.0 / 60);
    object_.reset();
    ASSERT_TRUE(kept->IsDestroyed());
    core::Log::Info("after the console");
    std::thread([] { core::Log::Info("after the console, from a worker"); }).join();
    // An entry from another thread is delivered in a step, so one is run before the lines are
    // checked.
    player_->Step(1.0 / 60);
    EXPECT_EQ(LinesOf(*kept).back(), "before the end");
}

}  // namespace
