#pragma once
// Internal to the asset manager: the state of one package behind its handle.
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "assets/bundle.h"
#include "assets/manifest.h"
#include "assets/operation.h"
#include "assets/parameters.h"

namespace assets::detail {

struct FetchJob;

// One bundle being read (and verified) for the loads that want it at the same time.
struct BundleLoad : std::enable_shared_from_this<BundleLoad> {
    BundleInfo info;
    std::atomic<bool> done{false};
    bool ok = false;                        // valid once done
    std::string error;
    std::shared_ptr<BundleReader> reader;
    std::shared_ptr<FetchJob> fetch;        // web mode, or host mode for a file not in the cache
    bool verifying = false;                 // main thread

    // Host mode: where the cached copy lives and where a missing one is fetched from.
    std::string cachePath;
    std::shared_ptr<IRemoteAddresses> remote;
    std::atomic<bool> needsFetch{false};    // set by the worker that found no cached copy

    void Fail(std::string message);
    // Checks size and hash; a mismatching file at dropPath is removed. Verified bytes are
    // stored at storePath (when given) before they are used.
    void Verify(std::string bytes, const std::string& dropPath, const std::string& storePath = {});
    // Main thread: starts and advances a fetch; true once done.
    bool Poll(int priority);
};

struct PackageState {
    std::string name;
    PlayMode mode = PlayMode::Custom;
    OperationStatus initStatus = OperationStatus::None;
    std::uint64_t generation = 0;       // counts initialisations
    std::uint64_t updateSerial = 0;     // counts manifest updates started
    std::uint64_t activatedSerial = 0;

    std::string builtinDir;   // <builtin root>/<package>
    std::string cacheDir;     // <cache root>/<package>
    std::string editorDir;
    std::string webBase;      // web mode without remote addresses
    std::shared_ptr<IRemoteAddresses> remote;
    PublicKey key{};

    std::shared_ptr<const Manifest> active, builtin;
    std::unordered_set<std::string> builtinNames;
    std::unordered_map<std::string, std::weak_ptr<BundleLoad>> bundles;

    bool InBuiltin(const BundleInfo& b) const;
    std::shared_ptr<BundleLoad> AcquireBundle(const BundleInfo& b, int priority);
};

std::string DefaultBuiltinRoot();
std::string DefaultCacheRoot();
const KeyPair& SimulationKeys();

}  // namespace assets::detail
