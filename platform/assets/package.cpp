/*
 * Prepares a package for use, switches it to another manifest version, downloads the bundles its
 * cache lacks and clears that cache. File work runs on worker threads, which touch only copied
 * inputs and a work record shared with the operation. The worker sets the record's done flag last,
 * and the operation's per-frame update then carries the result into the package state, so workers
 * never change that state. Initialisation must succeed before a manifest update or a download list
 * can be made. A generation counter and a request serial keep late results from overwriting newer
 * ones.
 */
#include "assets/package.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "assets/builder.h"
#include "assets/bundle.h"
#include "assets/cache_file.h"
#include "assets/package_files.h"
#include "assets/package_state.h"
#include "assets/transfer.h"
#include "core/file.h"
#include "core/log.h"
#include "engine/player.h"

namespace fs = std::filesystem;

namespace assets {

using detail::FileUrl;
using detail::LoadManifestFrom;
using detail::PackageState;
using detail::ReadVersionFile;
using detail::RecoverUnfinishedDownload;
using detail::UniqueFd;
using detail::WorkerPool;

// ---------------------------------------------------------------- Package

Package::Package(std::string name) : state_(std::make_shared<PackageState>()) { state_->name = std::move(name); }
Package::~Package() = default;
const std::string& Package::PackageName() const { return state_->name; }
PlayMode Package::Mode() const { return state_->mode; }
OperationStatus Package::InitializeStatus() const { return state_->initStatus; }
// Empty until a manifest is active, which in web mode is only after the first manifest update.
std::string Package::GetPackageVersion() const { return state_->active ? state_->active->version : std::string(); }
// The caller shares ownership, so the manifest it holds stays valid when an update makes another
// one active.
std::shared_ptr<const Manifest> Package::ActiveManifest() const { return state_->active; }

// Without an active manifest every location is invalid.
bool Package::CheckLocationValid(const std::string& location) const {
    return state_->active && state_->active->Find(location) != nullptr;
}

// ----- initialisation -----

struct InitializeOperation::Work {
    // Set last by whoever fills the record. The update reads the plain fields below only after
    // seeing it true, which is what makes them readable without a lock.
    std::atomic<bool> done{false};
    bool ok = false;
    std::string error;
    PlayMode mode = PlayMode::Custom;
    std::string builtinDir, cacheDir, editorDir, webBase;
    std::shared_ptr<IRemoteAddresses> remote;
    PublicKey key{};
    std::shared_ptr<const Manifest> active, builtin;
    // The package's counter at the time of the request; a different value at the end means that a
    // later initialisation has taken over.
    std::uint64_t generation = 0;
};

InitializeOperation::~InitializeOperation() = default;

std::shared_ptr<InitializeOperation> Package::InitializeAsync(const InitializeParameters& parameters) {
    auto op = std::make_shared<InitializeOperation>();
    op->package_ = state_;
    auto w = std::make_shared<InitializeOperation::Work>();
    op->work_ = w;
    const AssetSettings& s = AssetManager::Settings();
    // Two overlapping calls get, say, 1 and 2. When the first one ends it finds the package at 2
    // and fails without touching the state. Manifest updates begun before this call are turned
    // away by the same counter.
    w->generation = ++state_->generation;
    // From here until the operation succeeds, manifest updates fail and new downloaders come out
    // empty.
    state_->initStatus = OperationStatus::Processing;
    // A configuration fault is only noted here. The operation is still created and started, so the
    // caller learns of the fault through its status like any other failure.
    std::string keyError;
    auto needKey = [&] {
        if (s.manifestPublicKey.empty()) {
            keyError = "no manifest public key is set: manifests cannot be verified";
            return;
        }
        try {
            w->key = ParsePublicKey(s.manifestPublicKey);
        } catch (const std::exception& e) {
            keyError = e.what();
        }
    };
    auto builtinRoot = [&](const FileSystemParameters& p) { return p.root.empty() ? detail::DefaultBuiltinRoot() : p.root; };
    std::string name = state_->name;
    // The choices go into the work record, not into the package state, which keeps its old folders
    // and manifests until the new set has loaded.
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, EditorSimulateModeParameters>) {
                w->mode = PlayMode::EditorSimulate;
                w->editorDir = p.editorFileSystem.root;
                // Simulated manifests are checked with the simulation's own key, so this mode
                // works without a public key in the settings.
                w->key = detail::SimulationKeys().publicKey;
            } else if constexpr (std::is_same_v<P, OfflinePlayModeParameters>) {
                w->mode = PlayMode::Offline;
                w->builtinDir = builtinRoot(p.builtinFileSystem) + "/" + name;
                needKey();
            } else if constexpr (std::is_same_v<P, HostPlayModeParameters>) {
                w->mode = PlayMode::Host;
                w->builtinDir = builtinRoot(p.builtinFileSystem) + "/" + name;
                w->cacheDir = (p.cacheFileSystem.root.empty() ? detail::DefaultCacheRoot() : p.cacheFileSystem.root) +
                              "/" + name;
                w->remote = p.cacheFileSystem.remote;
                if (!w->remote) keyError = "host mode needs a cache file system with remote addresses";
                else needKey();
            } else {
                // This mode loads no manifest at initialisation: the worker's switch does nothing
                // for it, and the package succeeds with no active manifest.
                w->mode = PlayMode::Web;
                w->remote = p.webServerFileSystem.remote;
                w->builtinDir = detail::DefaultBuiltinRoot() + "/" + name;
                w->webBase = FileUrl(w->builtinDir);
                needKey();
            }
        },
        parameters);
    AssetManager::StartOperation(op);
    if (!keyError.empty()) {
        w->ok = false;
        w->error = keyError;
        // No worker is posted on this path, so the flag is set here; the next update reports the
        // error.
        w->done = true;
        return op;
    }
    // The worker holds its own reference to the record, so the record outlives an operation that
    // is dropped early.
    WorkerPool::Instance().Post([w, name] {
        try {
            switch (w->mode) {
                case PlayMode::EditorSimulate:
                case PlayMode::Offline: {
                    const std::string& dir = w->mode == PlayMode::Offline ? w->builtinDir : w->editorDir;
                    std::string version = ReadVersionFile(fs::path(dir) / (name + ".version"));
                    // Offline and simulated packages have no other source, so a missing version
                    // file fails the initialisation. Host mode below treats the same case as
                    // normal.
                    if (version.empty())
                        throw std::runtime_error(fmt::format("no built-in copy of package {} in \"{}\"", name, dir));
                    w->builtin = LoadManifestFrom(dir, name, version, w->key);
                    w->active = w->builtin;
                    break;
                }
                case PlayMode::Host: {
                    // The built-in copy is optional here. When there is one, it is the active
                    // manifest unless a cached one replaces it below.
                    std::string version = ReadVersionFile(fs::path(w->builtinDir) / (name + ".version"));
                    if (!version.empty()) w->builtin = LoadManifestFrom(w->builtinDir, name, version, w->key);
                    w->active = w->builtin;
                    // The folders themselves are checked too: a link in their place would take
                    // every file written below it elsewhere.
                    fs::create_directories(fs::path(w->cacheDir).parent_path());
                    detail::EnsureCacheFolder(w->cacheDir);
                    for (const char* sub : {"bundles", "downloads", "manifests"})
                        detail::EnsureCacheFolder(w->cacheDir + "/" + sub);
                    // An unreadable cached manifest must not fail the whole initialisation. If
                    // loading throws, the assignment does not happen and the built-in manifest, or
                    // none, stays active.
                    try {
                        std::string cached = ReadVersionFile(fs::path(w->cacheDir) / "active.version", true);
                        if (!cached.empty())
                            w->active =
                                LoadManifestFrom(fs::path(w->cacheDir) / "manifests", name, cached, w->key, true);
                    } catch (const std::exception& e) {
                        core::Log::Warning(fmt::format("Cached manifest of package {} ignored: {}", name, e.what()));
                    }
                    // Comes after the cached manifest has been tried, so it receives the manifest
                    // that will really be active. The pointer is null when there is neither a
                    // cached nor a built-in one.
                    RecoverUnfinishedDownload(name, w->cacheDir + "/bundles", w->active.get());
                    break;
                }
                default: break;
            }
            w->ok = true;
        } catch (const std::exception& e) {
            w->ok = false;
            w->error = e.what();
        }
        // Outside the try block so that success and failure both reach it; otherwise the operation
        // would stay in progress for good.
        w->done = true;
    });
    return op;
}

void InitializeOperation::OnStart() {}

void InitializeOperation::OnUpdate() {
    auto& w = *work_;
    if (!w.done) return;
    auto& p = *package_;
    // Checked before anything is written to the package. Its status is left alone as well, since
    // it now belongs to the later initialisation.
    if (w.generation != p.generation) {
        SetStatus(OperationStatus::Failed, "superseded by a later initialisation of the package");
        return;
    }
    // Only the status changes on failure; the folders, key and manifests of an earlier
    // initialisation stay as they were.
    if (!w.ok) {
        p.initStatus = OperationStatus::Failed;
        SetStatus(OperationStatus::Failed, w.error);
        return;
    }
    // The whole set is replaced within one update, so code on the same thread never meets the new
    // folders with the old manifest.
    p.mode = w.mode;
    p.builtinDir = w.builtinDir;
    p.cacheDir = w.cacheDir;
    p.editorDir = w.editorDir;
    p.webBase = w.webBase;
    p.remote = w.remote;
    p.key = w.key;
    p.builtin = w.builtin;
    p.active = w.active;
    // Cleared even when there is no built-in manifest, or names from an earlier initialisation
    // would still count as built in.
    p.builtinNames.clear();
    if (p.builtin)
        for (const auto& b : p.builtin->bundles) p.builtinNames.insert(b.name);
    p.bundles.clear();
    // Must precede the operation's own status: finishing runs the completion callbacks, and one
    // that starts a manifest update at once needs the package to be initialised already.
    p.initStatus = OperationStatus::Succeed;
    SetStatus(OperationStatus::Succeed);
}

// ----- manifest update -----

struct ManifestUpdateOperation::Work {
    // Used for up to two rounds: first for the look-up of a local copy, then, reset to false, for
    // verifying the fetched files.
    std::atomic<bool> done{false};
    bool ok = false;
    // These three flags mark the phases of the update: a fetch is wanted, the two transfers have
    // been started, their result has been taken up. Only needFetch is set by a worker, before
    // done.
    bool needFetch = false;
    bool fetching = false;
    bool verifying = false;
    std::string error;
    std::shared_ptr<const Manifest> manifest;
    std::shared_ptr<detail::FetchJob> text, sig;
    // The first detects a new initialisation, the second orders the update requests among
    // themselves.
    std::uint64_t generation = 0, serial = 0;
};

ManifestUpdateOperation::~ManifestUpdateOperation() = default;

std::shared_ptr<ManifestUpdateOperation> Package::UpdatePackageManifestAsync(const std::string& version,
                                                                             int timeoutSeconds) {
    auto op = std::make_shared<ManifestUpdateOperation>();
    op->package_ = state_;
    op->version_ = version;
    op->timeoutSeconds_ = timeoutSeconds;
    auto w = std::make_shared<ManifestUpdateOperation::Work>();
    op->work_ = w;
    w->generation = state_->generation;
    // Numbers requests in the order they were made. If request 2 finishes before request 1, the
    // activated serial is 2, and request 1 later fails the test 1 > 2 and leaves the active
    // manifest alone.
    w->serial = ++state_->updateSerial;
    // Runs the start hook at once, so the package, version, timeout and work record must all be in
    // place before this call.
    AssetManager::StartOperation(op);
    return op;
}

// Looks for the wanted version in the places the play mode allows and records either a manifest,
// an error or the need to fetch. It does not finish the operation itself: even an immediate
// failure is reported by the next update.
void ManifestUpdateOperation::OnStart() {
    auto w = work_;
    auto& p = *package_;
    auto fail = [&](std::string e) {
        w->error = std::move(e);
        w->done = true;
    };
    if (p.initStatus != OperationStatus::Succeed) return fail(fmt::format("package {} is not initialised", p.name));
    // The version becomes part of file names in the cache folder and of the requested addresses,
    // so it has to be usable as a plain file name.
    if (!IsSafeFileName(version_)) return fail(fmt::format("unusable package version \"{}\"", version_));
    switch (p.mode) {
        // The requested version is not compared with the active one: any usable version name
        // succeeds here.
        case PlayMode::EditorSimulate:
            w->manifest = p.active;   // the simulated build is the source folder as it is
            w->ok = true;
            w->done = true;
            return;
        case PlayMode::Offline:
            if (p.builtin && p.builtin->version == version_) {
                w->manifest = p.builtin;
                w->ok = true;
                w->done = true;
                return;
            }
            return fail(fmt::format("the built-in copy of package {} is version {}, not {}", p.name,
                                    p.builtin ? p.builtin->version : std::string("(none)"), version_));
        case PlayMode::Host: {
            // Copies for the worker, because a new initialisation may change the package state
            // while it runs.
            std::string cacheDir = p.cacheDir, name = p.name, version = version_;
            auto builtin = p.builtin;
            PublicKey key = p.key;
            WorkerPool::Instance().Post([w, cacheDir, name, version, builtin, key] {
                fs::path dir = fs::path(cacheDir) / "manifests";
                std::error_code ec;
                // The cached copy is tried first, then the built-in one, and only then the
                // network. With the error code a failing look-up counts as a missing file instead
                // of throwing.
                if (fs::exists(dir / Manifest::FileName(name, version), ec)) {
                    std::shared_ptr<const Manifest> cached;
                    try {
                        cached = LoadManifestFrom(dir, name, version, key, true);
                    } catch (const std::exception& e) {
                        core::Log::Warning(fmt::format("Cached manifest {} {} refused: {}", name, version, e.what()));
                    }
                    if (cached) {
                        try {
                            // Written before the manifest is accepted, so that the next
                            // initialisation, which reads this file, starts with the version used
                            // now.
                            core::WriteFileAtomically((fs::path(cacheDir) / "active.version").string(), version + "\n");
                            w->manifest = std::move(cached);
                            w->ok = true;
                            w->done = true;
                            return;
                        } catch (const std::exception& e) {
                            // Not used while it cannot be made the active version; the log says where and why.
                            core::Log::Warning(fmt::format(
                                "Cache folder \"{}\" of package {} cannot be written, its manifest {} is not used: {}",
                                cacheDir, name, version, e.what()));
                        }
                    }
                }
                // Also reached when a cached copy was refused or could not be made active, so a
                // matching built-in copy still saves the download.
                if (builtin && builtin->version == version) {
                    w->manifest = builtin;
                    w->ok = true;
                    w->done = true;
                    return;
                }
                // The worker only records the need. The update starts the transfers, as it may
                // read the package's remote addresses.
                w->needFetch = true;
                w->done = true;
            });
            return;
        }
        case PlayMode::Web:
            w->needFetch = true;
            w->done = true;
            return;
        default: return fail("package has no file system");
    }
}

// Moves through the phases, at most one a frame: start the fetch, wait for both files and hand
// them to a worker, then activate. A manifest found locally, or an error from the start hook,
// skips straight to the last part.
void ManifestUpdateOperation::OnUpdate() {
    auto w = work_;
    auto& p = *package_;
    if (!w->done) return;
    if (w->needFetch && !w->fetching) {
        // Both files from the host: main address first, the fall-back on failure.
        w->fetching = true;
        auto make = [&](const std::string& file, std::uint64_t maxBytes) {
            auto job = std::make_shared<detail::FetchJob>();
            job->maxBytes = maxBytes;
            if (p.remote) {
                job->urls = {p.remote->MainAddress(file), p.remote->FallbackAddress(file)};
            } else {
                // Only web mode gets here, since host mode cannot be initialised without remote
                // addresses. The files then come from the built-in folder through a file address,
                // which the job has to be told to accept.
                job->urls = {p.webBase + "/" + file};
                job->allowFile = true;
            }
            job->timeoutSeconds = timeoutSeconds_;
            detail::TransferEngine::Instance().Fetch(job);
            return job;
        };
        w->text = make(Manifest::FileName(p.name, version_), AssetManager::Settings().maxManifestBytes);
        w->sig = make(Manifest::SignatureFileName(p.name, version_), kMaxSignatureFileBytes);
        return;
    }
    if (w->fetching) {
        // The done flag is still true from the first round, so these two job flags are what holds
        // the operation back during the transfers.
        if (!w->text->done || !w->sig->done) return;
        if (!w->verifying) {
            w->verifying = true;
            if (!w->text->ok || !w->sig->ok) {
                SetStatus(OperationStatus::Failed,
                          fmt::format("manifest {} {} could not be fetched: {}", p.name, version_,
                                      !w->text->ok ? w->text->error : w->sig->error));
                return;
            }
            // Reset before posting. If it stayed true, the next update would pass the guard at the
            // top and the verifying test, and take an unfinished result for a failure.
            w->done = false;
            // Left empty in web mode, which tells the worker not to store the files.
            std::string cacheDir = p.mode == PlayMode::Host ? p.cacheDir : std::string();
            std::string name = p.name, version = version_;
            PublicKey key = p.key;
            WorkerPool::Instance().Post([w, cacheDir, name, version, key] {
                try {
                    // Throws before anything is written, so files that fail verification do not
                    // reach the cache.
                    w->manifest = VerifyAndParse(w->text->body, w->sig->body, key, name, version);
                    if (!cacheDir.empty()) {
                        fs::path dir = fs::path(cacheDir) / "manifests";
                        // The order matters: the version file comes last, so it only names a
                        // manifest whose text and signature are already stored. A failure in
                        // between leaves the previous version active, and the update fails.
                        core::WriteFileAtomically((dir / Manifest::FileName(name, version)).string(), w->text->body);
                        core::WriteFileAtomically((dir / Manifest::SignatureFileName(name, version)).string(),
                                                  w->sig->body);
                        core::WriteFileAtomically((fs::path(cacheDir) / "active.version").string(), version + "\n");
                    }
                    w->ok = true;
                } catch (const std::exception& e) {
                    w->error = e.what();
                }
                w->text->body.clear();
                w->sig->body.clear();
                w->done = true;
            });
            return;
        }
    }
    // The result was made with the folders and key of the earlier initialisation, so it is not
    // activated, even if it loaded well.
    if (w->generation != p.generation) {
        SetStatus(OperationStatus::Failed, "the package was initialised again meanwhile");
        return;
    }
    if (!w->ok) {
        SetStatus(OperationStatus::Failed, w->error);
        return;
    }
    // A late update of an earlier request does not undo a newer one.
    if (w->serial > p.activatedSerial) {
        p.active = w->manifest;
        p.activatedSerial = w->serial;
    }
    // A request overtaken by a newer one succeeds too, although its manifest was not made active.
    SetStatus(OperationStatus::Succeed);
}

// ----- downloader -----

namespace {

// The bundles of `m` that have an entry in the folder that may be a regular file (a file
// system that does not tell an entry's kind in its listing leaves it to the look-up), each
// once. A listing runs on one thread and costs about half a look-up per entry, while the
// look-ups of every bundle are shared by several threads: it pays only when the folder holds
// few entries against the bundles. False when it holds many (by the folder's size, a few dozen
// bytes an entry, then by the count listed) or cannot be listed.
bool ListFewCachedBundles(int dirfd, const Manifest& m, std::vector<std::uint32_t>& out) {
    // With 1000 bundles the limit is 250 entries. A folder of 16384 bytes suggests 256 entries and
    // is refused without listing; one of 4096 bytes suggests 64 and is listed, until a 251st entry
    // turns up. Every entry counts, including the dot entries and files that are no bundles.
    const std::size_t most = m.bundles.size() / 4;
    struct stat st;
    if (::fstat(dirfd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) / 64 > most) return false;
    std::vector<char> listed(m.bundles.size(), 0);
    constexpr std::size_t kBuffer = 64 * 1024;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
    for (std::size_t entries = 0;;) {
        // Returns the bytes filled, 0 at the end of the folder and a negative value on error. It
        // moves the descriptor's read position, which the later look-ups by name do not depend on.
        const ssize_t n = ::getdents64(dirfd, buffer.get(), kBuffer);
        if (n < 0 && errno == EINTR) continue;
        // The output may already hold some bundles when false is returned; the caller overwrites
        // the whole list in that case.
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + at);
            // Records differ in length, so each one says where the next begins. The step comes
            // before the tests below, whose continue would otherwise repeat the same record
            // endlessly.
            at += e->d_reclen;
            if (++entries > most) return false;
            if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
            const std::ptrdiff_t i = m.FindBundle(e->d_name);
            if (i < 0 || listed[i]) continue;
            listed[i] = 1;
            out.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

// The size checks of the download list, in slices that the calling thread and idle workers
// take. The calling thread does not wait long for a slice that a worker holds: after a moment
// it checks those files itself, so a worker that the machine has stopped does not hold the
// list up. The checks are shared with the workers, which may finish after the call.
struct SizeChecks {
    static constexpr std::size_t kSlice = 128;

    // Members are initialised in the order they are declared, not the order written here: count
    // needs check, and done needs count. Keep the declarations below in that order.
    SizeChecks(std::shared_ptr<const Manifest> m, std::vector<std::uint32_t> c, UniqueFd d)
        : manifest(std::move(m)), check(std::move(c)), dir(std::move(d)), count((check.size() + kSlice - 1) / kSlice),
          done(new std::atomic<bool>[count]), have(new std::atomic<char>[manifest->bundles.size()]) {
        for (std::size_t k = 0; k < count; ++k) done[k].store(false, std::memory_order_relaxed);
        for (std::uint32_t i : check) have[i].store(0, std::memory_order_relaxed);
    }

    // Held here, like the folder descriptor below, because a worker may still be checking files
    // after the caller has its list.
    const std::shared_ptr<const Manifest> manifest;
    const std::vector<std::uint32_t> check;   // bundle indices
    const UniqueFd dir;
    // Rounded up: 300 files make (300 + 127) / 128 = 3 slices, the last one with 44 files. No
    // files make no slices.
    const std::size_t count;                  // slices
    // Runs past count, as each thread takes one number too many before it stops.
    std::atomic<std::size_t> next{0};
    const std::unique_ptr<std::atomic<bool>[]> done;
    // Atomic because two threads can check the same slice at once, when the caller repeats one
    // that a worker is slow with.
    const std::unique_ptr<std::atomic<char>[]> have;   // by bundle index

    void Slice(std::size_t k) {
        for (std::size_t j = k * kSlice; j < std::min(check.size(), (k + 1) * kSlice); ++j) {
            const BundleInfo& b = manifest->bundles[check[j]];
            struct stat st;
            // Links are not followed, so a link to a matching file does not count. The size must
            // match exactly: 4999 bytes for a bundle of 5000 means the bundle is downloaded.
            have[check[j]].store(::fstatat(dir.get(), b.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == b.size,
                                 std::memory_order_relaxed);
        }
        // The release pairs with the acquire in the caller's wait: whoever sees this flag also
        // sees the results above, which is why they can be stored relaxed.
        done[k].store(true, std::memory_order_release);
    }
    void Take() {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) Slice(k);
    }
    // The calling thread's part: every slice is checked when it returns.
    void Finish() {
        Take();
        // One deadline for all slices together, not a millisecond for each. Once it has passed,
        // every slice still open is checked here without waiting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        for (std::size_t k = 0; k < count; ++k) {
            while (!done[k].load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
            }
            if (!done[k].load(std::memory_order_acquire)) Slice(k);
        }
    }
};

}  // namespace

ResourceDownloader::~ResourceDownloader() = default;

// Takes the list from the manifest active now; a later manifest update does not change it. If the
// package is not ready or not in host mode, the downloader has no batch and succeeds with nothing
// to do once it is started.
std::shared_ptr<ResourceDownloader> Package::CreateResourceDownloader(int maxNumber, int tries) {
    auto d = std::make_shared<ResourceDownloader>();
    d->package_ = state_;
    d->packageName_ = state_->name;
    auto& p = *state_;
    if (p.mode != PlayMode::Host || !p.active || p.initStatus != OperationStatus::Succeed) return d;
    const AssetSettings& s = AssetManager::Settings();
    auto batch = std::make_shared<detail::DownloadBatch>();
    batch->bundleDir = p.cacheDir + "/bundles";
    batch->partDir = p.cacheDir + "/downloads";
    // Zero or negative arguments are raised to one, so a download has at least one transfer and
    // one try.
    batch->maxConcurrent = std::max(1, maxNumber);
    batch->maxTries = std::max(1, tries);
    batch->connectTimeoutSeconds = s.connectTimeoutSeconds;
    batch->stallSeconds = s.stallTimeoutSeconds;
    // A file counts as present when it is a regular file of the manifest's size (its bytes are
    // verified when it is loaded). The sizes are looked up in slices that the main thread and
    // idle workers share; when the folder holds few entries for the manifest (a first run, a
    // cleared cache), only the bundles its listing names are looked up.
    const Manifest& manifest = *p.active;
    const auto& bundles = manifest.bundles;
    std::vector<char> have(bundles.size(), 0);
    // If the folder cannot be opened, no bundle counts as present and all but the built-in ones
    // are listed.
    UniqueFd dir = detail::OpenFolder(batch->bundleDir);
    if (dir) {
        std::vector<std::uint32_t> check;
        if (!ListFewCachedBundles(dir.get(), manifest, check)) {
            // The listing did not pay or failed, so every bundle is looked up; this also replaces
            // whatever the listing had collected.
            check.resize(bundles.size());
            for (std::uint32_t i = 0; i < check.size(); ++i) check[i] = i;
        }
        std::erase_if(check, [&](std::uint32_t i) { return p.InBuiltin(bundles[i]); });
        // One slice is left to the calling thread: 3 slices bring in 2 workers, 8 or more bring in
        // 7, and a single slice none.
        auto job = std::make_shared<SizeChecks>(p.active, std::move(check), std::move(dir));
        // Workers that start after every slice is taken find nothing to do.
        for (std::size_t w = 0; w < 7 && w + 1 < job->count; ++w)
            WorkerPool::Instance().Post([job] { job->Take(); }, 2);
        job->Finish();
        // Relaxed is enough: for each slice the caller has either seen the done flag or made the
        // check itself.
        for (std::uint32_t i : job->check) have[i] = job->have[i].load(std::memory_order_relaxed);
    }
    // An upper bound, since built-in bundles are not looked up and so still count as absent here.
    batch->files.reserve(bundles.size() - static_cast<std::size_t>(std::count(have.begin(), have.end(), 1)));
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        const BundleInfo& b = bundles[i];
        if (have[i] || p.InBuiltin(b)) continue;
        detail::DownloadFile f;
        f.name = b.name;
        f.size = b.size;
        f.hash = b.hash;
        f.mainUrl = p.remote->MainAddress(b.name);
        f.fallbackUrl = p.remote->FallbackAddress(b.name);
        // Adds the full size even when part of the file is already on disk, unlike the disk space
        // check in the start hook.
        d->totalBytes_ += static_cast<std::int64_t>(b.size);
        batch->files.push_back(std::move(f));
    }
    d->totalCount_ = static_cast<int>(batch->files.size());
    d->batch_ = std::move(batch);
    return d;
}

// Further calls do nothing. The downloader must be owned by a shared pointer, as the one handed
// out by the package is.
void ResourceDownloader::BeginDownload() {
    if (begun_) return;
    begun_ = true;
    AssetManager::StartOperation(shared_from_this());
}

void ResourceDownloader::OnStart() {
    // With nothing to fetch, the operation finishes inside the start call, and its completion
    // callbacks run there, before any update.
    if (!batch_ || totalCount_ == 0) {
        SetProgress(1);
        SetStatus(OperationStatus::Succeed);
        return;
    }
    // Before a byte is written: will the download fit on the cache's disk? Only the bytes still
    // to come count: the partial files of an earlier, stopped download already hold the rest.
    struct statvfs vfs;
    // If the file system cannot be queried, the check is skipped and the download starts.
    if (::statvfs(batch_->bundleDir.c_str(), &vfs) == 0) {
        std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        std::uint64_t reserve = AssetManager::Settings().cacheReserveBytes;
        std::uint64_t need = 0;
        const UniqueFd partDir = detail::OpenFolder(batch_->partDir);
        std::string partName;
        for (const auto& f : batch_->files) {
            // For a bundle of 1000 bytes: a part file of 400 leaves 600 to come, one of 1000
            // leaves none, and one of 1200 or a missing one counts the full 1000.
            std::int64_t have = -1;
            if (partDir) {
                partName.assign(f.name).append(".part");
                have = detail::CacheFileSize(partDir.get(), partName.c_str());
            }
            // A part file longer than its bundle is started over.
            need += have >= 0 && static_cast<std::uint64_t>(have) <= f.size ? f.size - static_cast<std::uint64_t>(have)
                                                                            : f.size;
        }
        // The values are unsigned, so the first test has to guard the subtraction. With 600 needed
        // and 100 reserved, 650 available fails, as 50 is left over, while 700 is just enough.
        if (available < need || available - need < reserve) {
            std::string e = fmt::format(
                "not enough free disk space for the download: {} bytes needed (plus {} kept free), {} available",
                need, reserve, available);
            core::Log::Error(fmt::format("Package {}: {}", packageName_, e));
            SetStatus(OperationStatus::Failed, e);
            return;
        }
    }
    detail::TransferEngine::Instance().Start(batch_);
}

// Copies the transfer counters into the downloader's own fields, which the progress callback and
// the final check in the update use.
void ResourceDownloader::Publish() {
    currentCount_ = batch_->currentCount.load();
    currentBytes_ = std::max<std::int64_t>(0, batch_->currentBytes.load());
    if (totalBytes_ > 0) SetProgress(static_cast<float>(static_cast<double>(currentBytes_) / totalBytes_));
    // Called every frame, but the callback only hears of a change in files or bytes.
    if (currentCount_ == reportedCount_ && currentBytes_ == reportedBytes_) return;
    reportedCount_ = currentCount_;
    reportedBytes_ = currentBytes_;
    if (onProgress_) {
        DownloadProgress d{packageName_, Progress(), totalCount_, currentCount_, totalBytes_, currentBytes_};
        try {
            onProgress_(d);
        } catch (const std::exception& e) {
            core::Log::Exception(e);   // the caller's fault does not end the download
        }
    }
}

void ResourceDownloader::OnUpdate() {
    // Read before the counters are published. The other way round, the transfer could finish in
    // between, and the completeness test below would see an old file count and report a good
    // download as failed.
    bool finished = batch_->finished.load();
    Publish();
    if (!finished) return;
    if (batch_->failedCount == 0 && !batch_->cancelled && currentCount_ == totalCount_) {
        SetStatus(OperationStatus::Succeed);
        return;
    }
    DownloadError e;
    e.PackageName = packageName_;
    {
        // The transfer side shares these strings, so they are copied under the lock, which is
        // released before the callback runs.
        std::lock_guard lock(batch_->errorMutex);
        e.FileName = batch_->firstFailedFile;
        e.Error = batch_->firstError;
    }
    // A cancelled download in which a file had already failed still reports that file; the plain
    // text is for a cancellation alone.
    std::string text = batch_->cancelled && e.FileName.empty()
                           ? std::string("download cancelled")
                           : fmt::format("download failed: {} of {} files; first {}: {}", batch_->failedCount.load(),
                                         totalCount_, e.FileName, e.Error);
    // Runs before the status is set, so the error callback comes ahead of the completion
    // callbacks. A cancellation without a failed file does not call it.
    if (!e.FileName.empty() && onError_) {
        try {
            onError_(e);
        } catch (const std::exception& ex) {
            core::Log::Exception(ex);
        }
    }
    SetStatus(OperationStatus::Failed, text);
}

void ResourceDownloader::OnAbort() {
    // A downloader made while the package was not ready has no batch to cancel.
    if (batch_) detail::TransferEngine::Cancel(batch_);
}

// ----- cache clearing -----

struct CacheClearOperation::Work {
    std::atomic<bool> done{false};
    int removed = 0;
    std::string error;
};

std::shared_ptr<CacheClearOperation> Package::ClearCacheFilesAsync(ClearCacheMode mode) {
    auto op = std::make_shared<CacheClearOperation>();
    op->package_ = state_;
    op->mode_ = mode;
    AssetManager::StartOperation(op);
    return op;
}

void CacheClearOperation::OnStart() {
    auto& p = *package_;
    // Created before the early return below, since the update reads it without a null check.
    work_ = std::make_shared<Work>();
    // Other play modes have no cache: the operation succeeds with nothing removed.
    if (p.mode != PlayMode::Host || p.cacheDir.empty()) {
        work_->done = true;
        return;
    }
    // Stays empty for any mode other than clearing unused bundles, and also when no manifest is
    // active; the sweep then removes all bundles and partial files.
    auto keep = std::make_shared<std::unordered_set<std::string>>();
    if (mode_ == ClearCacheMode::ClearUnusedBundleFiles && p.active)
        for (const auto& b : p.active->bundles) keep->insert(b.name);
    std::string dir = p.cacheDir;
    auto w = work_;
    WorkerPool::Instance().Post([w, keep, dir] {
        auto sweep = [&](const std::string& sub, std::string_view suffix) {
            std::string path = dir + "/" + sub;
            const core::UniqueDir listing(::opendir(path.c_str()));
            // A folder that cannot be opened is passed over and does not fail the operation.
            if (!listing) return;
            while (dirent* e = ::readdir(listing.get())) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                // The download journal (and a replacement being written) is not a cached file:
                // it goes only once the files it lists have reached the disk.
                if (n.starts_with(detail::kUnsyncedJournal)) continue;
                // A partial file is judged by its bundle: "a.part" is kept if the manifest lists
                // "a", so a stopped download can go on from it. A file named just ".part" keeps
                // its full name.
                std::string base = n;
                if (!suffix.empty()) {
                    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                        base = n.substr(0, n.size() - suffix.size());
                }
                if (keep->count(base)) continue;
                // A folder cannot be unlinked and gives EISDIR, and only then is it removed by
                // path. Other failures do not stop the sweep, but only the first is kept for the
                // error text.
                if (::unlinkat(::dirfd(listing.get()), n.c_str(), 0) == 0 ||
                    (errno == EISDIR && detail::RemoveCacheEntry(path + "/" + n)))
                    w->removed++;
                else if (w->error.empty()) w->error = fmt::format("cannot remove \"{}/{}\"", path, n);
            }
        };
        // The manifests folder and the active version file are not swept, so the package can still
        // start with its cached version afterwards.
        sweep("bundles", "");
        sweep("downloads", ".part");
        w->done = true;
    });
}

void CacheClearOperation::OnUpdate() {
    if (!work_->done) return;
    // Set before the status so that completion callbacks can read it; a failed clearing also tells
    // how many entries it did remove.
    removed_ = work_->removed;
    if (work_->error.empty()) SetStatus(OperationStatus::Succeed);
    else SetStatus(OperationStatus::Failed, work_->error);
}

}  // namespace assets
