#pragma once
// A package source with every kind of asset, built with a key made for the run, and a
// Player on a manual clock whose frames run the asset manager.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "assets/assets.h"
#include "assets/builder.h"
#include "engine/application.h"
#include "engine/player.h"
#include "support/io_pacing.h"
#include "support/loopback_server.h"

namespace assets_test {

struct Remote : assets::IRemoteAddresses {
    std::string main, fallback;
    Remote(std::string m, std::string f) : main(std::move(m)), fallback(std::move(f)) {}
    std::string MainAddress(const std::string& file) override { return main + "/" + file; }
    std::string FallbackAddress(const std::string& file) override { return fallback + "/" + file; }
};

inline std::string GameDllBytes(int version) { return "\x7f" "ELF game module v" + std::to_string(version); }

inline std::string Blob(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

class PackageFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    std::unique_ptr<engine::Player> player;
    assets::KeyPair keys = assets::GenerateKeyPair();

    void SetUp() override {
        player = std::make_unique<engine::Player>(clock);
        engine::Application::SetStreamingAssetsPath((dir.Path() / "streaming").string());
        engine::Application::SetPersistentDataPath((dir.Path() / "persistent").string());
        assets::AssetManager::Initialize(Settings());
    }
    void TearDown() override {
        assets::AssetManager::Destroy();
        player.reset();
    }
    assets::AssetSettings Settings() const {
        assets::AssetSettings s;
        s.manifestPublicKey = assets::ToHex(keys.publicKey);
        return s;
    }
    std::filesystem::path CacheDir() const { return dir.Path() / "persistent/Packages/DefaultPackage"; }

    // Version 2 changes the game module and the data folder; the rest stays.
    void WriteSource(int version, std::filesystem::path root = {}) {
        if (root.empty()) root = dir.Path() / "src";
        std::filesystem::remove_all(root);
        dir.Write(root / "Assets/Design/GameCfg/AllHotATOs.json",
                  R"({"$type": "HotATOCfg", "allHotATOS": ["Meta"], "allHotDllS": ["Game"]})");
        dir.Write(root / "Assets/HotDlls/Game.dll.bytes", GameDllBytes(version));
        dir.Write(root / "Assets/Scenes/Quorv.scene",
                  R"({"name": "Quorv", "objects": [{"name": "GameRoot", "active": true, "components": [], "children": []}]})");
        dir.Write(root / "Assets/Big/blob.bytes", Blob(400'000));
        dir.Write(root / "Assets/Data/a.txt", version >= 2 ? "data two" : "data one");
    }
    assets::BuildResult Build(const std::string& version, bool builtin) {
        assets::BuildOptions o;
        o.sourceDir = dir.Path() / "src";
        o.packageName = "DefaultPackage";
        o.version = version;
        o.outputDir = dir.Path() / "cdn";
        if (builtin) o.builtinDir = dir.Path() / "streaming/Packages";
        o.keys = keys;
        return assets::BuildPackage(o);
    }
    // Real I/O of the layer (and of a loopback host) in flight holds the manual clock.
    static std::size_t IoPending() { return assets::AssetManager::IoPendingCount(); }
    // A test that holds I/O back on purpose lets frames pass meanwhile.
    testsupport::IoTime ioTime = testsupport::IoTime::Stops;
    // Runs frames until the operation is done; the frames wait for the real I/O (bounded).
    template <class Op>
    void Await(const std::shared_ptr<Op>& op) {
        testsupport::IoPacer pace(*player, IoPending);
        pace.waitLimitSeconds = 20;
        pace.time = ioTime;
        pace.Until([&] { return op->IsDone(); });
        ASSERT_TRUE(op->IsDone()) << "operation did not finish";
    }
};

// The package fixture with a loopback host serving the built versions under "/cdn", main and
// fall-back address alike.
class HostedPackageFixture : public PackageFixture {
protected:
    testsupport::LoopbackServer server;

    void SetUp() override {
        PackageFixture::SetUp();
        server.ServeFolder("/cdn", dir.Path() / "cdn");
    }
    // Host mode on version 1.0.0 (the package is made the first time).
    std::shared_ptr<assets::Package> InitHost() {
        auto p = assets::AssetManager::TryGetPackage("DefaultPackage");
        if (!p) p = assets::AssetManager::CreatePackage("DefaultPackage");
        assets::HostPlayModeParameters params;
        const std::string base = server.Url("/cdn/DefaultPackage/1.0.0");
        params.cacheFileSystem = assets::FileSystemParameters::Cache(std::make_shared<Remote>(base, base));
        auto init = p->InitializeAsync(params);
        Await(init);
        EXPECT_EQ(init->Status(), assets::OperationStatus::Succeed) << init->Error();
        return p;
    }
    std::shared_ptr<assets::Package> InitAndUpdate() {
        auto p = InitHost();
        auto update = p->UpdatePackageManifestAsync("1.0.0");
        Await(update);
        EXPECT_EQ(update->Status(), assets::OperationStatus::Succeed) << update->Error();
        return p;
    }
};

}  // namespace assets_test
