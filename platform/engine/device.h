#pragma once
// The device as the system queries it: the screen, system information (battery, model,
// operating system), network reachability (on Application) and keyboard input.
#include <optional>
#include <string>
#include <string_view>

#include "engine/application.h"

namespace engine {

enum class ScreenOrientation { Unknown = 0, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

// Headless: a 1920 x 1080 landscape screen unless the app or a test sets another.
struct Screen {
    static int width();
    static int height();
    static ScreenOrientation orientation();
    static void SetResolution(int width, int height);   // throws std::invalid_argument for sizes below 1
    static void SetOrientation(ScreenOrientation orientation);
    // The display's refresh rate as a ratio (60/1 headless, or what the window's display
    // reported). SetRefreshRate throws std::invalid_argument for a zero part.
    struct RefreshRate {
        unsigned numerator = 60, denominator = 1;
        double value() const { return static_cast<double>(numerator) / denominator; }
    };
    static RefreshRate refreshRateRatio();
    static void SetRefreshRate(unsigned numerator, unsigned denominator);
    static void ResetForTesting();
};

// How far apart the Player starts frames: QualitySettings::vSyncCount() refreshes of the
// display when that is above 0 (targetFrameRate is then ignored), else 1 / targetFrameRate;
// 0 when unpaced.
struct FramePacing {
    static double IntervalSeconds();
};

enum class BatteryStatus { Unknown = 0, Charging, Discharging, NotCharging, Full };

struct SystemInfo {
    // Charge 0..1 of the first battery under the power-supply folder; -1 when the OS does not tell.
    static float batteryLevel();
    static BatteryStatus batteryStatus();
    // The model, operating system, processor and memory size do not change while the process
    // runs: they are read once (the overlay asks every frame).
    static std::string deviceModel();       // vendor and product from the firmware tables, else the machine type
    static std::string operatingSystem();   // e.g. "Linux 6.1.0 Debian GNU/Linux 12 (bookworm) 64bit"
    static std::string processorType();     // the processor's model name from /proc/cpuinfo
    static int processorCount();
    static int systemMemorySize();          // MB
    // From the render backend's GraphicsInfo while one runs; without one "Null Device",
    // "Null" and 0.
    static std::string graphicsDeviceName();
    static std::string graphicsDeviceVersion();   // API and version, e.g. "OpenGL 4.5 (Core Profile) Mesa 22.3.6"
    static int graphicsMemorySize();        // MB; 0 when the driver does not tell

    // Tests point the battery readings at a folder laid out like /sys/class/power_supply
    // (nullopt: the real one).
    static void SetPowerSupplyRootForTesting(std::optional<std::string> folder);
};

enum class KeyCode {
    None = 0,
    Backspace = 8, Tab = 9, Return = 13, Escape = 27, Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    BackQuote = 96,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
    KeypadEnter = 271, UpArrow = 273, DownArrow = 274, RightArrow = 275, LeftArrow = 276,
    F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// Key names as scene fields and the terminal give them: "a".."z", "0".."9", "`", "return",
// "[enter]", "escape", "tab", "space", "backspace", "delete", "up", "down", "left", "right",
// "f1".."f12" (case ignored); also the enumerator names ("BackQuote", "B"). None when unknown.
KeyCode KeyCodeFromName(std::string_view name);

// Keys that went down this frame. A press fed between frames or during a frame is seen by
// everything that runs until the end of that frame, then cleared. Thread-safe.
struct Input {
    static bool GetKeyDown(KeyCode key);
    static bool anyKeyDown();
    static void PressKey(KeyCode key);               // the app's keyboard feed
    static void PressKeyForTesting(KeyCode key) { PressKey(key); }
};

}  // namespace engine
