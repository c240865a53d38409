#pragma once
// The asset-bundle manager: packages by name, the default package, the operation system
// (advanced once a frame from an engine::Player AfterUpdate hook; finished background work
// also taken up at the frame's start), and loading by location
// through the default package.
#include <cstdint>
#include <memory>
#include <string>

#include "assets/package.h"

namespace assets {

struct AssetSettings {
    // Ed25519 public key (64 hex digits) that manifests must be signed with. Without one,
    // every manifest is refused (the editor simulation signs with a key of its own).
    std::string manifestPublicKey;
    std::string builtinRoot;        // "" → <streaming-assets>/Packages
    std::string cacheRoot;          // "" → <persistent-data>/Packages
    std::string editorSourceRoot;   // "" → <streaming-assets>/PackageSource
    std::string simulationRoot;     // "" → <persistent-data>/EditorSimulation
    // Free space that a download must leave on the cache's disk.
    std::uint64_t cacheReserveBytes = 0;
    double connectTimeoutSeconds = 10;
    double stallTimeoutSeconds = 30;  // a transfer without any byte for this long is a failed try
    // A fetched manifest longer than this is refused (one of 100,000 assets takes about 14 MB).
    std::uint64_t maxManifestBytes = 64ull << 20;
};

class AssetManager {
public:
    // Registers the per-frame update on the current engine::Player (when there is one; after
    // a new Player, call it again). Initialising again replaces the settings and keeps the
    // packages.
    static void Initialize(AssetSettings settings = {});
    static bool Initialized();
    // Ends transfers, drops every package and operation, removes the frame hook.
    static void Destroy();
    static const AssetSettings& Settings();
    static void SetManifestPublicKey(std::string hex);

    // Throws std::runtime_error when a package of that name exists or the name is not a
    // plain file name.
    static std::shared_ptr<Package> CreatePackage(const std::string& name);
    static std::shared_ptr<Package> TryGetPackage(const std::string& name);
    // Throws std::runtime_error when there is no such package.
    static std::shared_ptr<Package> GetPackage(const std::string& name);
    static bool ContainsPackage(const std::string& name);
    static void SetDefaultPackage(const std::shared_ptr<Package>& package);
    static std::shared_ptr<Package> DefaultPackage();

    // Calls the start hook now; the update hook then runs once a frame until it finishes.
    static void StartOperation(const std::shared_ptr<AsyncOperationBase>& operation);
    // The per-frame update of the game's own operations (the Player hook calls it). Without
    // a Player, callable by hand: it then advances the manager's own operations as well.
    static void Update();
    // Takes up what finished in the background for the manager's own operations (loads,
    // initialisation, manifest updates, downloads, cache clearing): their status and callbacks.
    // A Player FrameStart hook calls it, so that a routine waiting on such an operation goes
    // on in the frame in which its work is ready rather than one later; with a Player, it
    // alone advances them, so work that ends while a frame runs is taken up as the next one
    // begins. The game's own operations are advanced by Update alone, once a frame.
    static void Deliver();
    // File work, fetches and downloads still running in real time beside the frame loop, from
    // any thread. While it is 0, every result of this layer waits for the next update.
    static std::size_t IoPendingCount();

    // Through the default package; throws std::runtime_error when none is set.
    static bool CheckLocationValid(const std::string& location);
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, int priority = 0);
    template <class T>
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, int priority = 0) {
        return RequireDefault().LoadAssetAsync<T>(location, priority);
    }
    static std::shared_ptr<RawFileHandle> LoadRawFileAsync(const std::string& location, int priority = 0);
    static std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location,
                                                       LoadSceneMode mode = LoadSceneMode::Single,
                                                       LocalPhysicsMode physics = LocalPhysicsMode::None,
                                                       bool suspendLoad = false, int priority = 100);

private:
    static Package& RequireDefault();
    // One pass over the running operations: the game's own when `gameOperations`, the
    // manager's own when `ownOperations`.
    static void Advance(bool gameOperations, bool ownOperations);
};

}  // namespace assets
