#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/device.h"
#include "engine/graphics.h"
#include "engine/player.h"

using namespace engine;

namespace {

class BatteryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("engine_power_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        SystemInfo::SetPowerSupplyRootForTesting(root.string());
    }
    void TearDown() override {
        SystemInfo::SetPowerSupplyRootForTesting(std::nullopt);
        std::filesystem::remove_all(root);
    }
    void Supply(const std::string& name, const std::string& type, const std::string& capacity, const std::string& status) {
        auto d = root / name;
        std::filesystem::create_directories(d);
        std::ofstream(d / "type") << type << "\n";
        if (!capacity.empty()) std::ofstream(d / "capacity") << capacity << "\n";
        if (!status.empty()) std::ofstream(d / "status") << status << "\n";
    }
    std::filesystem::path root;
};

TEST_F(BatteryTest, LevelAndStatusFromThePowerSupplyFolder) {
    EXPECT_FLOAT_EQ(SystemInfo::batteryLevel(), -1.0f);   // no supply at all
    EXPECT_EQ(SystemInfo::batteryStatus(), BatteryStatus::Unknown);
    Supply("AC", "Mains", "", "");
    EXPECT_FLOAT_EQ(SystemInfo::batteryLevel(), -1.0f);   // mains only

    struct Case { const char* capacity; const char* status; float level; BatteryStatus s; };
    const Case cases[] = {
        {"35", "Discharging", 0.35f, BatteryStatus::Discharging},
        {"100", "Full", 1.0f, BatteryStatus::Full},
        {"0", "Charging", 0.0f, BatteryStatus::Charging},
        {"250", "Not charging", 1.0f, BatteryStatus::NotCharging},
        {"abc", "weird", -1.0f, BatteryStatus::Unknown},
        {"-5", "", -1.0f, BatteryStatus::Unknown},
    };
    for (auto& c : cases) {
        std::filesystem::remove_all(root / "BAT0");
        Supply("BAT0", "Battery", c.capacity, c.status);
        EXPECT_FLOAT_EQ(SystemInfo::batteryLevel(), c.level) << c.capacity;
        EXPECT_EQ(SystemInfo::batteryStatus(), c.s) << c.status;
    }
}

TEST(Device, SystemInfoScreenAndReachability) {
    EXPECT_FALSE(SystemInfo::operatingSystem().empty());
    EXPECT_FALSE(SystemInfo::deviceModel().empty());
    EXPECT_GE(SystemInfo::processorCount(), 1);
    EXPECT_GT(SystemInfo::systemMemorySize(), 0);

    EXPECT_EQ(Screen::width(), 1920);
    Screen::SetResolution(1080, 2340);
    Screen::SetOrientation(ScreenOrientation::Portrait);
    EXPECT_EQ(Screen::width(), 1080);
    EXPECT_EQ(Screen::height(), 2340);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
    EXPECT_THROW(Screen::SetResolution(0, 10), std::invalid_argument);
    EXPECT_EQ(Screen::refreshRateRatio().value(), 60.0);
    Screen::SetRefreshRate(60000, 1001);
    EXPECT_NEAR(Screen::refreshRateRatio().value(), 59.94, 0.001);
    EXPECT_THROW(Screen::SetRefreshRate(60, 0), std::invalid_argument);
    Screen::ResetForTesting();
    EXPECT_EQ(Screen::refreshRateRatio().numerator, 60u);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeLeft);

    const auto real = Application::internetReachability();   // whatever this machine has, without failing
    EXPECT_TRUE(real == NetworkReachability::NotReachable || real == NetworkReachability::ViaCarrier ||
                real == NetworkReachability::ViaLocalArea);
    Application::SetInternetReachabilityForTesting(NetworkReachability::ViaCarrier);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::ViaCarrier);
    Application::SetInternetReachabilityForTesting(std::nullopt);
}

TEST(Device, GraphicsFactsComeFromTheRunningBackend) {
    auto& gpu = GraphicsInfo::Current();
    const GraphicsInfo saved = gpu;
    gpu.running = false;
    EXPECT_EQ(SystemInfo::graphicsDeviceName(), "Null Device");
    EXPECT_EQ(SystemInfo::graphicsDeviceVersion(), "Null");
    EXPECT_EQ(SystemInfo::graphicsMemorySize(), 0);
    gpu.running = true;
    gpu.deviceName = "llvmpipe (LLVM 15.0.6, 256 bits)";
    gpu.deviceVersion = "OpenGL 4.5 (Core Profile) Mesa 22.3.6";
    gpu.memoryMB = 512;
    EXPECT_EQ(SystemInfo::graphicsDeviceName(), gpu.deviceName);
    EXPECT_EQ(SystemInfo::graphicsDeviceVersion(), gpu.deviceVersion);
    EXPECT_EQ(SystemInfo::graphicsMemorySize(), 512);
    gpu = saved;
}

TEST(Device, MachineFactsAreFilledAndStable) {
    EXPECT_NE(SystemInfo::operatingSystem().find("Linux"), std::string::npos);
    EXPECT_FALSE(SystemInfo::processorType().empty());
    EXPECT_FALSE(SystemInfo::deviceModel().empty());
    EXPECT_GT(SystemInfo::systemMemorySize(), 0);
    EXPECT_EQ(SystemInfo::operatingSystem(), SystemInfo::operatingSystem());
}

TEST(Device, KeyNames) {
    const std::pair<const char*, KeyCode> cases[] = {
        {"b", KeyCode::B}, {"B", KeyCode::B}, {"`", KeyCode::BackQuote}, {"BackQuote", KeyCode::BackQuote},
        {"return", KeyCode::Return}, {"[enter]", KeyCode::KeypadEnter}, {"escape", KeyCode::Escape},
        {"tab", KeyCode::Tab}, {"up", KeyCode::UpArrow}, {"DownArrow", KeyCode::DownArrow}, {"7", KeyCode::Alpha7},
        {"Alpha3", KeyCode::Alpha3}, {"f1", KeyCode::F1}, {"F12", KeyCode::F12}, {"f13", KeyCode::None},
        {"", KeyCode::None}, {"nonsense", KeyCode::None},
    };
    for (auto& [name, key] : cases) EXPECT_EQ(KeyCodeFromName(name), key) << name;
}

TEST(Device, KeyDownLastsUntilTheEndOfTheFrame) {
    auto clock = std::make_shared<ManualClock>();
    Player player(clock);
    bool seenInFrame = false;
    player.AddHook(FramePhase::Gui, [&] { seenInFrame = Input::GetKeyDown(KeyCode::BackQuote); });
    Input::PressKeyForTesting(KeyCode::BackQuote);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::BackQuote));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::B));
    player.Step(0.1);
    EXPECT_TRUE(seenInFrame);
    EXPECT_FALSE(Input::anyKeyDown());
    player.Step(0.1);
    EXPECT_FALSE(seenInFrame);
}

}  // namespace
