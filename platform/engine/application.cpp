#include "engine/application.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace engine {

namespace {

struct AppState {
    std::atomic<int> targetFrameRate{-1};
    std::atomic<int> vSyncCount{0};
    std::atomic<bool> runInBackground{false};
    std::atomic<bool> quitting{false};
    std::atomic<int> exitCode{0};
    std::mutex mutex;   // paths and the reachability override
    std::string streamingAssets;
    bool streamingAssetsSet = false;
    std::string persistentData;
    bool persistentDataSet = false;
    std::optional<NetworkReachability> reachabilityOverride;
};
AppState& A() {
    static AppState* state = new AppState();   // read by I/O threads until the process ends
    return *state;
}

std::string ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string DefaultPersistentDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/Quorv";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/Quorv";
    return "/tmp/Quorv";
}

void MakeDirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("cannot create the folder " + path + ": " + ec.message());
}

bool IsCarrierName(std::string_view name) {
    for (std::string_view prefix : {"rmnet", "wwan", "ccmni", "ppp", "pdp", "usb-modem"})
        if (name.substr(0, prefix.size()) == prefix) return true;
    return false;
}

}  // namespace

int Application::targetFrameRate() { return A().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { A().targetFrameRate = fps > 0 ? fps : -1; }
int QualitySettings::vSyncCount() { return A().vSyncCount; }
void QualitySettings::SetVSyncCount(int count) { A().vSyncCount = std::clamp(count, 0, 4); }

bool Application::runInBackground() { return A().runInBackground; }
void Application::SetRunInBackground(bool value) { A().runInBackground = value; }

void Application::Quit(int exitCode) {
    A().exitCode = exitCode;
    A().quitting = true;
}
bool Application::isQuitting() { return A().quitting; }
int Application::exitCode() { return A().exitCode; }

void Application::ResetForTesting() {
    auto& a = A();
    a.quitting = false;
    a.exitCode = 0;
    a.targetFrameRate = -1;
    a.vSyncCount = 0;
    a.runInBackground = false;
    std::lock_guard lock(a.mutex);
    a.reachabilityOverride.reset();
}

const std::string& Application::streamingAssetsPath() {
    auto& a = A();
    std::lock_guard lock(a.mutex);
    if (!a.streamingAssetsSet) {
        a.streamingAssets = ExecutableDir() + "/StreamingAssets";
        a.streamingAssetsSet = true;
    }
    return a.streamingAssets;
}

void Application::SetStreamingAssetsPath(std::string path) {
    auto& a = A();
    std::lock_guard lock(a.mutex);
    a.streamingAssets = std::move(path);
    a.streamingAssetsSet = true;
}

const std::string& Application::persistentDataPath() {
    auto& a = A();
    std::lock_guard lock(a.mutex);
    if (!a.persistentDataSet) {
        a.persistentData = DefaultPersistentDir();
        std::error_code ec;
        std::filesystem::create_directories(a.persistentData, ec);   // a failure shows at the first write
        a.persistentDataSet = true;
    }
    return a.persistentData;
}

void Application::SetPersistentDataPath(std::string path) {
    if (path.empty()) throw std::runtime_error("the persistent-data folder cannot be empty");
    MakeDirs(path);
    auto& a = A();
    std::lock_guard lock(a.mutex);
    a.persistentData = std::move(path);
    a.persistentDataSet = true;
}

std::string Application::platform() { return "Android"; }

NetworkReachability Application::internetReachability() {
    {
        auto& a = A();
        std::lock_guard lock(a.mutex);
        if (a.reachabilityOverride) return *a.reachabilityOverride;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool local = false, carrier = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_name) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = i->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        (IsCarrierName(i->ifa_name) ? carrier : local) = true;
    }
    freeifaddrs(list);
    if (local) return NetworkReachability::ViaLocalArea;
    if (carrier) return NetworkReachability::ViaCarrier;
    return NetworkReachability::NotReachable;
}

void Application::SetInternetReachabilityForTesting(std::optional<NetworkReachability> value) {
    auto& a = A();
    std::lock_guard lock(a.mutex);
    a.reachabilityOverride = value;
}

}  // namespace engine
