#pragma once
#include <optional>
#include <string>

namespace engine {

enum class NetworkReachability { NotReachable = 0, ViaCarrier = 1, ViaLocalArea = 2 };

// Application settings as the system sets and reads them.
struct Application {
    static int targetFrameRate();            // -1: unpaced (the default)
    static void SetTargetFrameRate(int fps);
    static bool runInBackground();
    static void SetRunInBackground(bool value);

    // Quit is requested; the Player ends its Run loop after the current frame.
    static void Quit(int exitCode = 0);
    static bool isQuitting();
    static int exitCode();
    static void ResetForTesting();           // clears the quit request and settings (vSyncCount too)

    // Defaults: "StreamingAssets" beside the executable; the user's data folder
    // ($XDG_DATA_HOME or ~/.local/share) + "/Quorv", created when first read.
    static const std::string& streamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);   // created when missing; throws std::runtime_error when it cannot be

    // From the network interfaces: one that is up, running and not loopback with an address
    // → local area (mobile-data names such as rmnet*/wwan*/ccmni*/ppp* → carrier).
    static NetworkReachability internetReachability();
    static void SetInternetReachabilityForTesting(std::optional<NetworkReachability> value);
    static std::string platform();            // "Android" as the content is built for
};

// Quality settings as the system sets them.
struct QualitySettings {
    // Frames are paced to every n-th refresh of the display for n > 0, and targetFrameRate is
    // then ignored; 0 (the default) leaves pacing to targetFrameRate.
    static int vSyncCount();
    static void SetVSyncCount(int count);    // clamped to 0..4
};

}  // namespace engine
