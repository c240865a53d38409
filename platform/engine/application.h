#pragma once
#include <string>

namespace engine {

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
    static void ResetForTesting();           // clears the quit request and settings

    static const std::string& streamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);   // created when missing
    static std::string platform();            // "Android" as the content is built for
};

}  // namespace engine
