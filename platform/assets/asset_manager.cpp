/*
 * Runs the asset layer's asynchronous operations and keeps the state they share, namely settings,
 * packages by name, the default package and the operation lists, in one process-wide ManagerState.
 * StartOperation puts an operation in `added` and starts it; Advance moves it to `operations` and
 * updates it pass by pass until it is done, and SetStatus then runs its callbacks. With a Player,
 * two hooks split the work between the start of a frame and its update. ManagerState has no lock,
 * so the calls that use it belong on one thread; the registry of asset types has its own mutex.
 * Initialize must precede CreatePackage and GetPackage, which throw otherwise.
 */
#include "assets/asset_manager.h"

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "assets/builder.h"
#include "assets/package_state.h"
#include "assets/transfer.h"
#include "core/log.h"
#include "engine/application.h"
#include "engine/player.h"

namespace assets {

// ---------------------------------------------------------------- operations

const char* ToString(OperationStatus s) {
    switch (s) {
        case OperationStatus::None: return "None";
        case OperationStatus::Processing: return "Processing";
        case OperationStatus::Succeed: return "Succeed";
        case OperationStatus::Failed: return "Failed";
    }
    return "None";
}

// A callback added after the end runs at once inside this call, and its exception reaches the
// caller. One added earlier waits in completed_ for SetStatus, which logs its exception instead.
void AsyncOperationBase::Completed(std::function<void(AsyncOperationBase&)> callback) {
    if (!callback) return;
    if (IsDone()) {
        callback(*this);
        return;
    }
    completed_.push_back(std::move(callback));
}

// Callbacks run only on the step from not done to done. Going from Processing to Succeed sets the
// progress to 1 and runs them; a further status after that changes status_ and error_ but calls
// nobody.
void AsyncOperationBase::SetStatus(OperationStatus status, std::string error) {
    bool wasDone = IsDone();
    status_ = status;
    error_ = std::move(error);
    if (wasDone || !IsDone()) return;
    if (status_ == OperationStatus::Succeed) progress_ = 1;
    // Taken out before the first callback runs, so that the loop walks a vector no callback can
    // change. A Completed call from inside a callback finds the operation done and runs at once.
    auto callbacks = std::move(completed_);
    completed_.clear();
    auto keep = weak_from_this().lock();   // a callback may drop the last other reference
    for (auto& cb : callbacks) {
        // Caught one by one, so that a callback that throws does not keep the later ones from
        // running.
        try {
            cb(*this);
        } catch (const std::exception& e) {
            core::Log::Exception(e);
        }
    }
}

void AsyncOperationBase::Abort() {
    // Past this test the status can only be Processing, and OnAbort is called while it still is;
    // the callbacks run afterwards, from SetStatus.
    if (IsDone() || status_ == OperationStatus::None) return;
    OnAbort();
    SetStatus(OperationStatus::Failed, "aborted");
}

void AsyncOperationBase::InternalStart() {
    // Set before OnStart, because OnStart may itself finish the operation; set afterwards, it
    // would overwrite that final status.
    status_ = OperationStatus::Processing;
    OnStart();
}

void AsyncOperationBase::InternalUpdate() {
    if (status_ == OperationStatus::Processing) OnUpdate();
}

// ---------------------------------------------------------------- asset types

namespace {
// The mutex and the map are function-local statics, built on first use, so that a Register call
// made while another file's globals are being initialised finds them ready.
std::mutex& TypesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, AssetTypes::Maker>& Types() {
    static std::map<std::string, AssetTypes::Maker> t;
    return t;
}
}  // namespace

void AssetTypes::Register(const std::string& typeName, Maker maker) {
    std::lock_guard lock(TypesMutex());
    // Registering a name again replaces its earlier maker.
    Types()[typeName] = std::move(maker);
}

void AssetTypes::Unregister(const std::string& typeName) {
    std::lock_guard lock(TypesMutex());
    Types().erase(typeName);
}

// Returns a copy made under the lock. The caller thus runs the maker without holding the mutex, so
// a maker may use the registry itself, and a later Unregister does not touch the copy.
AssetTypes::Maker AssetTypes::Find(const std::string& typeName) {
    if (typeName.empty()) return {};
    std::lock_guard lock(TypesMutex());
    auto it = Types().find(typeName);
    return it == Types().end() ? Maker() : it->second;
}

// ---------------------------------------------------------------- parameters

const char* ToString(PlayMode mode) {
    switch (mode) {
        case PlayMode::EditorSimulate: return "EditorSimulateMode";
        case PlayMode::Offline: return "OfflinePlayMode";
        case PlayMode::Host: return "HostPlayMode";
        case PlayMode::Web: return "WebPlayMode";
        case PlayMode::Custom: return "CustomPlayMode";
    }
    return "CustomPlayMode";
}

FileSystemParameters FileSystemParameters::Builtin(std::string root) {
    return {FileSystemKind::Builtin, std::move(root), nullptr};
}
FileSystemParameters FileSystemParameters::Cache(std::shared_ptr<IRemoteAddresses> remote, std::string root) {
    return {FileSystemKind::Cache, std::move(root), std::move(remote)};
}
FileSystemParameters FileSystemParameters::WebServer(std::shared_ptr<IRemoteAddresses> remote) {
    return {FileSystemKind::WebServer, {}, std::move(remote)};
}
FileSystemParameters FileSystemParameters::Editor(std::string packageRoot) {
    return {FileSystemKind::Editor, std::move(packageRoot), nullptr};
}

// ---------------------------------------------------------------- manager

namespace {

// Operations started since the last pass wait in `added`, those already taken up are in
// `operations`. Keeping them apart lets an update start another operation without changing the
// list that Advance walks.
struct ManagerState {
    AssetSettings settings;
    bool initialized = false;
    std::map<std::string, std::shared_ptr<Package>> packages;
    std::shared_ptr<Package> defaultPackage;
    std::vector<std::shared_ptr<AsyncOperationBase>> operations, added;
    std::uint64_t epoch = 0;   // counts Destroy calls, so an update in progress notices one
    engine::Player* player = nullptr;
    int hook = -1, deliverHook = -1;
    // Owned only by the hook: expired once the hook is gone, also when its Player ended
    // (a later Player may sit at the same address).
    std::weak_ptr<int> hookAlive;
};

ManagerState& M() {
    static ManagerState m;
    return m;
}

}  // namespace

namespace detail {

std::string DefaultBuiltinRoot() {
    const auto& s = M().settings;
    return s.builtinRoot.empty() ? engine::Application::streamingAssetsPath() + "/Packages" : s.builtinRoot;
}
std::string DefaultCacheRoot() {
    const auto& s = M().settings;
    return s.cacheRoot.empty() ? engine::Application::persistentDataPath() + "/Packages" : s.cacheRoot;
}
const KeyPair& SimulationKeys() {
    // Made once per process: the simulated build is signed and verified like any other,
    // with a key that never leaves the process.
    static const KeyPair keys = GenerateKeyPair();
    return keys;
}

}  // namespace detail

// Builds the package anew on each call, replacing the copy from an earlier one, and returns its
// folder. Since outputDir is left unset, BuildPackage writes only the built-in layout: with no
// simulationRoot set, package "Main" ends up in EditorSimulation/Main below the persistent data
// path. Errors of the build pass through as exceptions.
std::string EditorSimulateModeHelper::SimulateBuild(const std::string& packageName) {
    const auto& s = M().settings;
    std::string sourceRoot =
        s.editorSourceRoot.empty() ? engine::Application::streamingAssetsPath() + "/PackageSource" : s.editorSourceRoot;
    std::string simRoot =
        s.simulationRoot.empty() ? engine::Application::persistentDataPath() + "/EditorSimulation" : s.simulationRoot;
    BuildOptions o;
    o.sourceDir = std::filesystem::path(sourceRoot) / packageName;
    o.packageName = packageName;
    o.version = "Simulate";
    o.builtinDir = simRoot;
    o.keys = detail::SimulationKeys();
    BuildResult r = BuildPackage(o);
    return r.builtinPackageDir.string();
}

void AssetManager::Initialize(AssetSettings settings) {
    auto& m = M();
    m.settings = std::move(settings);
    m.initialized = true;
    engine::Player* current = engine::Player::Current();
    // Adds hooks only when none are alive or they belong to another Player. Without this test a
    // second Initialize on the same Player would advance the operations twice in a frame.
    if (current && (m.hookAlive.expired() || m.player != current)) {
        auto alive = std::make_shared<int>(0);
        m.hookAlive = alive;
        m.player = current;
        m.hook = current->AddHook(engine::FramePhase::AfterUpdate, [alive] { AssetManager::Update(); });
        m.deliverHook = current->AddHook(engine::FramePhase::FrameStart, [alive] { AssetManager::Deliver(); });
    } else if (!current) {
        core::Log::Warning("AssetManager initialised without a Player: call AssetManager::Update once a frame");
    }
}

bool AssetManager::Initialized() { return M().initialized; }

std::size_t AssetManager::IoPendingCount() { return detail::IoPendingCount(); }

void AssetManager::Destroy() {
    auto& m = M();
    // Unless its Player is still the current one, m.player may point to a Player that has ended,
    // so it is compared before it is used.
    if (!m.hookAlive.expired() && m.player && engine::Player::Current() == m.player) {
        m.player->RemoveHook(m.hook);
        m.player->RemoveHook(m.deliverHook);
    }
    m.hookAlive.reset();
    m.hook = m.deliverHook = -1;
    m.player = nullptr;
    detail::TransferEngine::CancelAll();
    // The operations are dropped without a final status being set here, so this step does not run
    // their Completed callbacks. The settings stay until the next Initialize replaces them.
    m.operations.clear();
    m.added.clear();
    m.packages.clear();
    m.defaultPackage.reset();
    m.initialized = false;
    // Tells an Advance pass further up the call stack that its operations were dropped. It then
    // returns at once instead of putting the unfinished ones back into the emptied list.
    m.epoch++;
}

const AssetSettings& AssetManager::Settings() { return M().settings; }
void AssetManager::SetManifestPublicKey(std::string hex) { M().settings.manifestPublicKey = std::move(hex); }

std::shared_ptr<Package> AssetManager::CreatePackage(const std::string& name) {
    auto& m = M();
    if (!m.initialized) throw std::runtime_error("the asset manager is not initialised");
    if (!IsSafeFileName(name)) throw std::runtime_error(fmt::format("unusable package name \"{}\"", name));
    if (m.packages.count(name)) throw std::runtime_error(fmt::format("package {} already exists", name));
    auto p = std::make_shared<Package>(name);
    m.packages[name] = p;
    return p;
}

std::shared_ptr<Package> AssetManager::TryGetPackage(const std::string& name) {
    auto& m = M();
    auto it = m.packages.find(name);
    return it == m.packages.end() ? nullptr : it->second;
}

std::shared_ptr<Package> AssetManager::GetPackage(const std::string& name) {
    if (!M().initialized) throw std::runtime_error("the asset manager is not initialised");
    auto p = TryGetPackage(name);
    if (!p) throw std::runtime_error(fmt::format("no package named {}", name));
    return p;
}

bool AssetManager::ContainsPackage(const std::string& name) { return TryGetPackage(name) != nullptr; }
// The package need not be one that CreatePackage made. Null unsets the default, after which the
// loading calls below throw.
void AssetManager::SetDefaultPackage(const std::shared_ptr<Package>& package) { M().defaultPackage = package; }
std::shared_ptr<Package> AssetManager::DefaultPackage() { return M().defaultPackage; }

// Starts an operation at most once: null, or any status other than None, makes this a no-op. An
// exception from the start becomes a Failed status with its text, so callers learn of it through
// Completed rather than from a throw here. An operation that ends during its start is dropped from
// the lists by the next full pass.
void AssetManager::StartOperation(const std::shared_ptr<AsyncOperationBase>& op) {
    if (!op || op->Status() != OperationStatus::None) return;
    M().added.push_back(op);
    try {
        op->InternalStart();
    } catch (const std::exception& e) {
        core::Log::Exception(e);
        if (!op->IsDone()) op->SetStatus(OperationStatus::Failed, e.what());
    }
}

void AssetManager::Advance(bool gameOperations, bool ownOperations) {
    auto& m = M();
    if (m.added.empty() && m.operations.empty()) return;
    std::uint64_t epoch = m.epoch;
    if (!m.added.empty()) {
        m.operations.insert(m.operations.end(), m.added.begin(), m.added.end());
        m.added.clear();
    }
    // Walks a local list, because an update may call Destroy, which clears m.operations. The local
    // references also keep each operation alive until its own update has returned.
    auto current = std::move(m.operations);
    m.operations.clear();
    for (auto& op : current) {
        if (op->IsDone()) continue;
        // A skipped operation stays in the list for the other kind of pass. Under a Player hook
        // Update passes (true, false) and Deliver (false, true), so each kind is advanced by one
        // of the two hooks only.
        const bool game = dynamic_cast<GameAsyncOperation*>(op.get()) != nullptr;
        if (game ? !gameOperations : !ownOperations) continue;
        // A game operation that throws is logged and, if still Processing, updated again at the
        // next pass; one of the manager's own ends as Failed with the exception's text.
        try {
            op->InternalUpdate();
        } catch (const std::exception& e) {
            core::Log::Exception(e);
            // The system's own operations decide their status; ours end here.
            if (!game && !op->IsDone()) op->SetStatus(OperationStatus::Failed, e.what());
        }
        if (m.epoch != epoch) return;   // destroyed from inside an update
    }
    // Operations started meanwhile are in `added` and join at the next pass.
    for (auto& op : current)
        if (!op->IsDone()) m.operations.push_back(std::move(op));
}

void AssetManager::Update() {
    // With a Player the manager's own operations move on as a frame begins (Deliver) only: here,
    // later in the frame, they would take up work that ended meanwhile, in a frame that
    // depends on how fast the machine did it.
    Advance(true, M().hookAlive.expired());
}

void AssetManager::Deliver() { Advance(false, true); }

// The reference does not own the package: `p` is gone on return, and the default package pointer
// or another owner must keep it alive. Use it at once, as the forwarding calls below do, and do
// not store it.
Package& AssetManager::RequireDefault() {
    auto p = M().defaultPackage;
    if (!p) throw std::runtime_error("no default package is set");
    return *p;
}

bool AssetManager::CheckLocationValid(const std::string& location) { return RequireDefault().CheckLocationValid(location); }
std::shared_ptr<AssetHandle> AssetManager::LoadAssetAsync(const std::string& location, int priority) {
    return RequireDefault().LoadAssetAsync(location, priority);
}
std::shared_ptr<RawFileHandle> AssetManager::LoadRawFileAsync(const std::string& location, int priority) {
    return RequireDefault().LoadRawFileAsync(location, priority);
}
std::shared_ptr<SceneHandle> AssetManager::LoadSceneAsync(const std::string& location, LoadSceneMode mode,
                                                          LocalPhysicsMode physics, bool suspendLoad, int priority) {
    return RequireDefault().LoadSceneAsync(location, mode, physics, suspendLoad, priority);
}

}  // namespace assets
