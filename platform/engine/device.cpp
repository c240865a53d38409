#include "engine/device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <vector>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/file.h"
#include "core/utf8.h"
#include "engine/graphics.h"

namespace engine {

namespace {

std::atomic<int> g_width{1920};
std::atomic<int> g_height{1080};
std::atomic<ScreenOrientation> g_orientation{ScreenOrientation::LandscapeLeft};

std::mutex& PowerMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& PowerRoot() {
    static std::optional<std::string> root;
    return root;
}

std::string ReadFirstLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    return core::utf8::Trim(line);
}

// The first power supply of type "Battery", by folder name.
std::optional<std::filesystem::path> FindBattery() {
    std::string root;
    {
        std::lock_guard lock(PowerMutex());
        root = PowerRoot().value_or("/sys/class/power_supply");
    }
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    for (auto& e : entries)
        if (ReadFirstLine(e / "type") == "Battery") return e;
    return std::nullopt;
}

std::string OsRelease() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string v = line.substr(12);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

struct KeyState {
    std::mutex mutex;
    std::set<KeyCode> down;
};
KeyState& Keys() {
    static KeyState* state = new KeyState();   // a feeding thread may outlive main's statics
    return *state;
}

}  // namespace

// ----- Screen -----

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }
ScreenOrientation Screen::orientation() { return g_orientation; }
void Screen::SetResolution(int width, int height) {
    if (width < 1 || height < 1) throw std::invalid_argument("a screen needs a size of at least 1 x 1");
    g_width = width;
    g_height = height;
}
void Screen::SetOrientation(ScreenOrientation orientation) { g_orientation = orientation; }
namespace {
Screen::RefreshRate g_refreshRate;
}
Screen::RefreshRate Screen::refreshRateRatio() { return g_refreshRate; }
void Screen::SetRefreshRate(unsigned numerator, unsigned denominator) {
    if (numerator == 0 || denominator == 0) throw std::invalid_argument("a refresh rate needs a numerator and a denominator above 0");
    g_refreshRate = {numerator, denominator};
}
void Screen::ResetForTesting() {
    g_refreshRate = {};
    g_width = 1920;
    g_height = 1080;
    g_orientation = ScreenOrientation::LandscapeLeft;
}

// ----- SystemInfo -----

float SystemInfo::batteryLevel() {
    auto battery = FindBattery();
    if (!battery) return -1.0f;
    const std::string text = ReadFirstLine(*battery / "capacity");
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), ::isdigit)) return -1.0f;
    const int percent = std::stoi(text);
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

BatteryStatus SystemInfo::batteryStatus() {
    auto battery = FindBattery();
    if (!battery) return BatteryStatus::Unknown;
    const std::string s = ReadFirstLine(*battery / "status");
    if (s == "Charging") return BatteryStatus::Charging;
    if (s == "Discharging") return BatteryStatus::Discharging;
    if (s == "Not charging") return BatteryStatus::NotCharging;
    if (s == "Full") return BatteryStatus::Full;
    return BatteryStatus::Unknown;
}

void SystemInfo::SetPowerSupplyRootForTesting(std::optional<std::string> folder) {
    std::lock_guard lock(PowerMutex());
    PowerRoot() = std::move(folder);
}

std::string SystemInfo::deviceModel() {
    static const std::string model = [] {
        std::string vendor = ReadFirstLine("/sys/class/dmi/id/sys_vendor");
        std::string product = ReadFirstLine("/sys/class/dmi/id/product_name");
        std::string named = vendor.empty() ? product : (product.empty() ? vendor : vendor + " " + product);
        if (!named.empty()) return named;
        utsname u{};
        if (uname(&u) == 0) return std::string(u.machine);
        return std::string("Unknown");
    }();
    return model;
}

std::string SystemInfo::operatingSystem() {
    static const std::string os = [] {
        utsname u{};
        std::string text = "Linux";
        if (uname(&u) == 0) text = std::string(u.sysname) + " " + u.release;
        if (auto pretty = OsRelease(); !pretty.empty()) text += " " + pretty;
        text += sizeof(void*) == 8 ? " 64bit" : " 32bit";
        return text;
    }();
    return os;
}

std::string SystemInfo::processorType() {
    static const std::string processor = [] {
        std::string name = core::KeyValueField("/proc/cpuinfo", "model name");
        if (name.empty()) name = core::KeyValueField("/proc/cpuinfo", "Hardware");
        if (name.empty()) {
            utsname u{};
            if (uname(&u) == 0) name = u.machine;
        }
        return name.empty() ? std::string("Unknown") : name;
    }();
    return processor;
}

int SystemInfo::processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

int SystemInfo::systemMemorySize() {
    static const int megabytes = [] {
        const std::string total = core::KeyValueField("/proc/meminfo", "MemTotal");   // "16314236 kB"
        try {
            return static_cast<int>(std::stoll(total) / 1024);
        } catch (...) {
            return 0;
        }
    }();
    return megabytes;
}

std::string SystemInfo::graphicsDeviceName() {
    const auto& gpu = GraphicsInfo::Current();
    return gpu.running ? gpu.deviceName : "Null Device";
}
std::string SystemInfo::graphicsDeviceVersion() {
    const auto& gpu = GraphicsInfo::Current();
    return gpu.running ? gpu.deviceVersion : "Null";
}
int SystemInfo::graphicsMemorySize() {
    const auto& gpu = GraphicsInfo::Current();
    return gpu.running ? gpu.memoryMB : 0;
}

// ----- FramePacing -----

double FramePacing::IntervalSeconds() {
    if (const int sync = QualitySettings::vSyncCount(); sync > 0)
        return static_cast<double>(sync) / Screen::refreshRateRatio().value();
    const int fps = Application::targetFrameRate();
    return fps > 0 ? 1.0 / fps : 0.0;
}

// ----- keys -----

KeyCode KeyCodeFromName(std::string_view name) {
    const std::string n = core::utf8::ToLowerAscii(name);
    if (n.size() == 1) {
        const char ch = n[0];
        if (ch >= 'a' && ch <= 'z') return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (ch - 'a'));
        if (ch >= '0' && ch <= '9') return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (ch - '0'));
        if (ch == '`') return KeyCode::BackQuote;
        if (ch == ' ') return KeyCode::Space;
    }
    static const std::pair<const char*, KeyCode> kNames[] = {
        {"return", KeyCode::Return}, {"enter", KeyCode::Return}, {"[enter]", KeyCode::KeypadEnter},
        {"keypadenter", KeyCode::KeypadEnter}, {"escape", KeyCode::Escape}, {"tab", KeyCode::Tab},
        {"space", KeyCode::Space}, {"backspace", KeyCode::Backspace}, {"delete", KeyCode::Delete},
        {"up", KeyCode::UpArrow}, {"uparrow", KeyCode::UpArrow}, {"down", KeyCode::DownArrow},
        {"downarrow", KeyCode::DownArrow}, {"left", KeyCode::LeftArrow}, {"leftarrow", KeyCode::LeftArrow},
        {"right", KeyCode::RightArrow}, {"rightarrow", KeyCode::RightArrow}, {"backquote", KeyCode::BackQuote},
    };
    for (auto& [text, key] : kNames)
        if (n == text) return key;
    if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f' && std::isdigit(static_cast<unsigned char>(n[1]))) {
        const std::string digits = n.substr(1);
        if (std::all_of(digits.begin(), digits.end(), ::isdigit)) {
            const int f = std::stoi(digits);
            if (f >= 1 && f <= 12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + f - 1);
        }
    }
    if (n.size() == 6 && n.rfind("alpha", 0) == 0 && std::isdigit(static_cast<unsigned char>(n[5])))
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (n[5] - '0'));
    return KeyCode::None;
}

bool Input::GetKeyDown(KeyCode key) {
    auto& k = Keys();
    std::lock_guard lock(k.mutex);
    return k.down.count(key) != 0;
}

bool Input::anyKeyDown() {
    auto& k = Keys();
    std::lock_guard lock(k.mutex);
    return !k.down.empty();
}

void Input::PressKey(KeyCode key) {
    if (key == KeyCode::None) return;
    auto& k = Keys();
    std::lock_guard lock(k.mutex);
    k.down.insert(key);
}

namespace detail {
void ResetInputFrame() {
    auto& k = Keys();
    std::lock_guard lock(k.mutex);
    k.down.clear();
}
}  // namespace detail

}  // namespace engine
