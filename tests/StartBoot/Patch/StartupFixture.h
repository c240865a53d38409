#pragma once
// A whole client start on a manual clock: the first scene (boot object, start-up window, SDK
// object), a service record and an asset host served on loopback, a package made by the
// package builder, and the desktop stand-in of the publisher SDK.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "android/desktop_sdk.h"
#include "assets/builder.h"
#include "assets/manifest.h"
#include "core/log.h"
#include "engine/player.h"
#include "events/events.h"
#include "support/io_pacing.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

class PatchWindow;
class PatchOperation;

namespace patchtest {

// What the package carries: the hot-code list, its images and modules, and a data file
// whose text tells builds apart.
struct PackageContent {
    std::vector<std::string> images{"Meta"};
    std::vector<std::string> modules{"Game"};
    // Names listed but left out of the package.
    std::vector<std::string> missing;
    // Names whose bytes are not a loadable module.
    std::vector<std::string> broken;
    // Names stored as data records instead of raw bytes.
    std::vector<std::string> records;
    std::string data = "one";
    // A second data folder: a second bundle of its own.
    std::string data2 = "two";
    bool withList = true;
    // The list as a record of another type.
    bool listOfWrongType = false;
};

class StartupFixture : public ::testing::Test {
protected:
    static constexpr const char* Version = "1.4.20";

    testsupport::TempDir dir;
    testsupport::LoopbackServer server;
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::unique_ptr<engine::Player> player;
    assets::KeyPair keys = assets::GenerateKeyPair();
    std::shared_ptr<android::DesktopSdkActivity> sdk;
    // The service record served to the client from StartClient on; tests change it before.
    nlohmann::ordered_json serviceRecord;
    // Step texts of the patch states, in order.
    std::vector<std::string> steps;
    struct LogLine {
        core::LogType type;
        std::string text;
    };
    // Written by whatever thread logs.
    std::vector<LogLine> Logs() const;

    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Streaming() const { return dir.Path() / "streaming"; }
    std::filesystem::path Persistent() const { return dir.Path() / "persistent"; }
    std::filesystem::path CacheBundles() const { return Persistent() / "Packages/DefaultPackage/bundles"; }

    // Builds the package of `version` into the host folder, and into the built-in copy when asked.
    assets::BuildResult BuildHost(const PackageContent& content, const std::string& version = Version);
    assets::BuildResult BuildBuiltin(const PackageContent& content, const std::string& version);
    // Both at once: the device already holds what the host serves.
    void BuildSame(const PackageContent& content = {});
    // The host path of a file of the host's version.
    std::string HostPath(const std::string& file, const std::string& version = Version) const;

    void SetSdk(android::DesktopSdkSettings settings);
    // Loads the first scene; its Boot starts at the next frame.
    void StartClient(bool withWindow = true, bool withSdk = true);

    // Runs frames of dt until the predicate holds; bounded in frames and in real time. While
    // requests or asset work are in flight the clock waits for them (ioTime Stops), so a
    // time limit is reached by frames and not by the machine's load; a test that holds I/O
    // back on purpose sets ioTime to Passes.
    bool RunUntil(const std::function<bool()>& done, double dt = 1.0 / 60, int maxFrames = 20000);
    testsupport::IoTime ioTime = testsupport::IoTime::Stops;
    void Frames(int n, double dt = 1.0 / 60);

    PatchWindow* Window() const;
    PatchOperation* Operation() const;
    std::string CurrentState() const;
    std::vector<std::string> OpenBoxes() const;
    // Presses OK on the newest open box whose text contains `part`; false when none.
    bool ClickBox(const std::string& part);
    bool HasBox(const std::string& part) const;
    bool InGameScene() const;
    bool Logged(const std::string& part) const;
    int CountLogged(const std::string& part) const;

private:
    void WriteSource(const std::filesystem::path& root, const PackageContent& content);
    // From SetUp on, kept after TearDown until the next SetUp.
    std::unique_ptr<testsupport::LogCapture> log_;
    int stderrSink_ = -1;
    events::EventGroup stepGroup_;
};

}  // namespace patchtest
