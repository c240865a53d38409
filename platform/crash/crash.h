#pragma once
// Crash reporting. The client configures it once at start-up: the upload endpoint, then the
// application id, then the handler. The handler catches uncaught exceptions (terminate) and
// fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) and writes one report file per
// crash into "<persistent data>/crashes/". Reports stay on the device: nothing is uploaded
// yet; the endpoint is kept for the uploader.
//
// Endpoint and application id are settings of the client, read from the client settings file
// in the streaming-assets folder (LoadSettings), never constants of the code.
#include <string>
#include <string_view>

namespace crash {

// The keys of the client settings file that belong to crash reporting.
struct Settings {
    std::string endpoint;   // "crashEndpoint": https address whose path is "/pb/async"
    std::string appId;      // "crashAppId": 10 lowercase hexadecimal characters
};

// The client settings file's name inside the streaming-assets folder.
inline constexpr const char* ClientSettingsFileName = "client.settings.json";

// Reads the crash keys of a client settings file (a JSON object; other keys belong to other
// layers and are ignored; an absent key reads as empty text). Throws std::runtime_error with
// the path and the reason when the file cannot be read, is not a JSON object, or a key is not
// a text.
Settings LoadSettings(const std::string& path);

// Whether the text is a valid upload endpoint: "https://host[:port]/pb/async[?query]", no
// user part, no fragment. On false, *why (when given) tells what is wrong.
bool IsValidEndpoint(std::string_view url, std::string* why = nullptr);
// Whether the text is exactly 10 lowercase hexadecimal characters.
bool IsValidAppId(std::string_view appId);

class CrashReport {
public:
    // Sets the upload endpoint. An invalid one is logged as an error and leaves the endpoint
    // unset (reports are then still written, without an endpoint).
    static void SetEndpoint(std::string_view url);
    // Initialises with the application id. An invalid id is logged as an error; the layer
    // stays uninitialised and returns false. forceOnUiThread is accepted for the callers'
    // sake; reports are written on the crashing thread either way.
    static bool Init(std::string_view appId, bool forceOnUiThread = false);
    // Installs the handlers (terminate and the fatal signals). Needs a successful Init and a
    // persistent-data folder (or SetReportFolder); otherwise logs an error and returns false.
    // The report folder is created here, so nothing is allocated when a crash comes.
    static bool EnableHandler();

    // Folder for the reports; by default "<persistent data>/crashes". Set before
    // EnableHandler.
    static void SetReportFolder(std::string folder);

    static const std::string& endpoint();
    static const std::string& appId();
    static bool initialized();
    static bool handlerEnabled();
    static std::string reportFolder();

    // Restores the previous handlers and forgets the configuration.
    static void ResetForTesting();
};

}  // namespace crash
