#include "assets/package.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "assets/builder.h"
#include "assets/bundle.h"
#include "assets/cache_file.h"
#include "assets/package_state.h"
#include "assets/transfer.h"
#include "core/log.h"
#include "engine/player.h"
#include "engine/scene.h"

namespace fs = std::filesystem;

namespace assets {

using detail::PackageState;
using detail::WorkerPool;

namespace {

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// "<dir>/<package>.version", or "" when the file is absent. Throws on an unsafe text. A file of
// the cache is read as detail::ReadCacheFile reads it.
std::string ReadVersionFile(const fs::path& file, bool inCache = false) {
    std::string text;
    if (inCache) {
        if (!detail::ReadCacheFile(file.string(), text)) return {};
    } else {
        std::error_code ec;
        if (!fs::exists(file, ec)) return {};
        text = ReadFile(file);
    }
    std::string v = Trim(std::move(text));
    if (!IsSafeFileName(v)) throw ManifestError(fmt::format("\"{}\" holds no usable version", file.string()));
    return v;
}

// A manifest file read into memory that the kernel maps in one go: a start-up's largest
// document should not pay a page fault for every 4 KiB of it. A file of the cache is opened
// as detail::OpenCacheFile opens it.
class MappedText {
public:
    MappedText(const fs::path& path, bool inCache) {
        int fd = inCache ? detail::OpenCacheFile(path.string(), O_RDONLY) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error(fmt::format("cannot read \"{}\"", path.string()));
        }
        size_ = static_cast<std::size_t>(st.st_size);
        capacity_ = (size_ + 64 + 4095) & ~std::size_t(4095);
        void* p = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            throw std::runtime_error(fmt::format("cannot map \"{}\"", path.string()));
        }
        data_ = static_cast<char*>(p);
        std::size_t done = 0;
        while (done < size_) {
            ssize_t k = ::read(fd, data_ + done, size_ - done);
            if (k <= 0) break;
            done += static_cast<std::size_t>(k);
        }
        ::close(fd);
        if (done != size_) {
            ::munmap(data_, capacity_);
            throw std::runtime_error(fmt::format("cannot read \"{}\"", path.string()));
        }
    }
    ~MappedText() { ::munmap(data_, capacity_); }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    std::string_view view() const { return {data_, size_}; }
    std::size_t capacity() const { return capacity_; }
private:
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

std::shared_ptr<const Manifest> LoadManifestFrom(const fs::path& dir, const std::string& package,
                                                 const std::string& version, const PublicKey& key,
                                                 bool inCache = false) {
    MappedText text(dir / Manifest::FileName(package, version), inCache);
    const fs::path sigPath = dir / Manifest::SignatureFileName(package, version);
    std::string sig;
    if (!inCache) sig = ReadFile(sigPath);
    else if (!detail::ReadCacheFile(sigPath.string(), sig))
        throw std::runtime_error(fmt::format("cannot read \"{}\"", sigPath.string()));
    return VerifyAndParse(text.view(), text.capacity(), sig, key, package, version);
}

std::string FileUrl(const std::string& dir) { return "file://" + fs::absolute(dir).string(); }

// Downloaded files are not flushed one by one: after a crash, those an unfinished download
// may have written are kept only if they match the active manifest byte for byte.
void RecoverUnfinishedDownload(const std::string& package, const std::string& bundleDir, const Manifest* active) {
    std::unordered_map<std::string_view, const BundleInfo*> byName;
    bool indexed = false;
    int removed = detail::RecoverUnsyncedFiles(bundleDir, [&](const std::string& file, const std::string& path) {
        if (!indexed && active) {
            byName.reserve(active->bundles.size());
            for (const auto& b : active->bundles) byName.emplace(b.name, &b);
        }
        indexed = true;
        auto it = byName.find(file);
        if (it == byName.end()) return false;
        std::string bytes;
        if (!detail::ReadCacheFile(path, bytes)) return false;
        return bytes.size() == it->second->size && HashBytes(bytes) == it->second->hash;
    });
    if (removed > 0)
        core::Log::Warning(fmt::format("Package {}: {} cached files of an unfinished download did not verify and were removed",
                                       package, removed));
}

}  // namespace

namespace detail {

bool PackageState::InBuiltin(const BundleInfo& b) const {
    return builtinNames.count(b.name) > 0;
}

std::shared_ptr<BundleLoad> PackageState::AcquireBundle(const BundleInfo& b, int priority) {
    auto it = bundles.find(b.name);
    if (it != bundles.end())
        if (auto existing = it->second.lock()) return existing;
    auto load = std::make_shared<BundleLoad>();
    load->info = b;
    bundles[b.name] = load;
    std::string path;
    bool inCache = false;
    switch (mode) {
        case PlayMode::EditorSimulate: path = editorDir + "/" + b.name; break;
        case PlayMode::Offline: path = builtinDir + "/" + b.name; break;
        case PlayMode::Host:
            if (InBuiltin(b)) {
                path = builtinDir + "/" + b.name;
            } else {
                // A bad cached copy goes, so that the next load or downloader fetches it again;
                // a missing one is fetched from the host by this load.
                path = cacheDir + "/bundles/" + b.name;
                inCache = true;
                load->cachePath = path;
                load->remote = remote;
            }
            break;
        case PlayMode::Web: {
            auto job = std::make_shared<FetchJob>();
            if (remote) {
                job->urls = {remote->MainAddress(b.name), remote->FallbackAddress(b.name)};
            } else {
                job->urls = {webBase + "/" + b.name};
                job->allowFile = true;
            }
            job->timeoutSeconds = 60;
            load->fetch = job;
            TransferEngine::Instance().Fetch(job);
            return load;
        }
        default: load->Fail("package has no file system"); return load;
    }
    WorkerPool::Instance().Post(
        [load, path, inCache] {
            try {
                std::string bytes;
                if (inCache) {
                    if (!ReadCacheFile(path, bytes)) {
                        if (load->remote) load->needsFetch = true;   // the main thread starts the fetch
                        else load->Fail(fmt::format("bundle {} is not on the device", load->info.name));
                        return;
                    }
                } else {
                    std::error_code ec;
                    if (!fs::exists(path, ec)) {
                        load->Fail(fmt::format("bundle {} is not on the device", load->info.name));
                        return;
                    }
                    bytes = ReadFile(path);
                }
                load->Verify(std::move(bytes), inCache ? path : std::string());
            } catch (const std::exception& e) {
                load->Fail(e.what());
            }
        },
        priority);
    return load;
}

void BundleLoad::Fail(std::string message) {
    error = std::move(message);
    ok = false;
    done = true;
}

void BundleLoad::Verify(std::string bytes, const std::string& dropPath, const std::string& storePath) {
    if (bytes.size() != info.size || HashBytes(bytes) != info.hash) {
        if (!dropPath.empty()) ::unlink(dropPath.c_str());
        Fail(fmt::format("bundle {} does not match the manifest (size or hash)", info.name));
        return;
    }
    if (!storePath.empty()) {
        try {
            WriteFileAtomic(storePath, bytes);
        } catch (const std::exception& e) {
            // The bytes are verified: this load goes on from memory, a later one fetches again.
            core::Log::Warning(fmt::format("bundle {} could not be kept in the cache: {}", info.name, e.what()));
        }
    }
    try {
        reader = std::make_shared<BundleReader>(std::move(bytes));
    } catch (const std::exception& e) {
        Fail(fmt::format("bundle {}: {}", info.name, e.what()));
        return;
    }
    ok = true;
    done = true;
}

bool BundleLoad::Poll(int priority) {
    if (done) return true;
    if (needsFetch.exchange(false)) {
        auto job = std::make_shared<FetchJob>();
        job->urls = {remote->MainAddress(info.name), remote->FallbackAddress(info.name)};
        job->timeoutSeconds = 60;
        job->maxBytes = info.size;   // a host that sends more is refused while it sends
        fetch = job;
        TransferEngine::Instance().Fetch(std::move(job));
        return false;
    }
    if (fetch && fetch->done && !verifying) {
        verifying = true;
        auto self = shared_from_this();
        if (!fetch->ok) {
            Fail(cachePath.empty() ? fetch->error
                                   : fmt::format("bundle {} is not on the device and could not be fetched: {}",
                                                 info.name, fetch->error));
            return true;
        }
        WorkerPool::Instance().Post([self] { self->Verify(std::move(self->fetch->body), {}, self->cachePath); },
                                    priority);
    }
    return done;
}

struct LoadWork {
    std::shared_ptr<BundleLoad> bundle;
};

}  // namespace detail

// ---------------------------------------------------------------- Package

Package::Package(std::string name) : state_(std::make_shared<PackageState>()) { state_->name = std::move(name); }
Package::~Package() = default;
const std::string& Package::PackageName() const { return state_->name; }
PlayMode Package::Mode() const { return state_->mode; }
OperationStatus Package::InitializeStatus() const { return state_->initStatus; }
std::string Package::GetPackageVersion() const { return state_->active ? state_->active->version : std::string(); }
std::shared_ptr<const Manifest> Package::ActiveManifest() const { return state_->active; }

bool Package::CheckLocationValid(const std::string& location) const {
    return state_->active && state_->active->Find(location) != nullptr;
}

// ----- initialisation -----

struct InitializeOperation::Work {
    std::atomic<bool> done{false};
    bool ok = false;
    std::string error;
    PlayMode mode = PlayMode::Custom;
    std::string builtinDir, cacheDir, editorDir, webBase;
    std::shared_ptr<IRemoteAddresses> remote;
    PublicKey key{};
    std::shared_ptr<const Manifest> active, builtin;
    std::uint64_t generation = 0;
};

InitializeOperation::~InitializeOperation() = default;

std::shared_ptr<InitializeOperation> Package::InitializeAsync(const InitializeParameters& parameters) {
    auto op = std::make_shared<InitializeOperation>();
    op->package_ = state_;
    auto w = std::make_shared<InitializeOperation::Work>();
    op->work_ = w;
    const AssetSettings& s = AssetManager::Settings();
    w->generation = ++state_->generation;
    state_->initStatus = OperationStatus::Processing;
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
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, EditorSimulateModeParameters>) {
                w->mode = PlayMode::EditorSimulate;
                w->editorDir = p.editorFileSystem.root;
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
        w->done = true;
        return op;
    }
    WorkerPool::Instance().Post([w, name] {
        try {
            switch (w->mode) {
                case PlayMode::EditorSimulate:
                case PlayMode::Offline: {
                    const std::string& dir = w->mode == PlayMode::Offline ? w->builtinDir : w->editorDir;
                    std::string version = ReadVersionFile(fs::path(dir) / (name + ".version"));
                    if (version.empty())
                        throw std::runtime_error(fmt::format("no built-in copy of package {} in \"{}\"", name, dir));
                    w->builtin = LoadManifestFrom(dir, name, version, w->key);
                    w->active = w->builtin;
                    break;
                }
                case PlayMode::Host: {
                    std::string version = ReadVersionFile(fs::path(w->builtinDir) / (name + ".version"));
                    if (!version.empty()) w->builtin = LoadManifestFrom(w->builtinDir, name, version, w->key);
                    w->active = w->builtin;
                    // The folders themselves are checked too: a link in their place would take
                    // every file written below it elsewhere.
                    fs::create_directories(fs::path(w->cacheDir).parent_path());
                    detail::EnsureCacheFolder(w->cacheDir);
                    for (const char* sub : {"bundles", "downloads", "manifests"})
                        detail::EnsureCacheFolder(w->cacheDir + "/" + sub);
                    try {
                        std::string cached = ReadVersionFile(fs::path(w->cacheDir) / "active.version", true);
                        if (!cached.empty())
                            w->active =
                                LoadManifestFrom(fs::path(w->cacheDir) / "manifests", name, cached, w->key, true);
                    } catch (const std::exception& e) {
                        core::Log::Warning(fmt::format("Cached manifest of package {} ignored: {}", name, e.what()));
                    }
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
        w->done = true;
    });
    return op;
}

void InitializeOperation::OnStart() {}

void InitializeOperation::OnUpdate() {
    auto& w = *work_;
    if (!w.done) return;
    auto& p = *package_;
    if (w.generation != p.generation) {
        SetStatus(OperationStatus::Failed, "superseded by a later initialisation of the package");
        return;
    }
    if (!w.ok) {
        p.initStatus = OperationStatus::Failed;
        SetStatus(OperationStatus::Failed, w.error);
        return;
    }
    p.mode = w.mode;
    p.builtinDir = w.builtinDir;
    p.cacheDir = w.cacheDir;
    p.editorDir = w.editorDir;
    p.webBase = w.webBase;
    p.remote = w.remote;
    p.key = w.key;
    p.builtin = w.builtin;
    p.active = w.active;
    p.builtinNames.clear();
    if (p.builtin)
        for (const auto& b : p.builtin->bundles) p.builtinNames.insert(b.name);
    p.bundles.clear();
    p.initStatus = OperationStatus::Succeed;
    SetStatus(OperationStatus::Succeed);
}

// ----- manifest update -----

struct ManifestUpdateOperation::Work {
    std::atomic<bool> done{false};
    bool ok = false;
    bool needFetch = false;
    bool fetching = false;
    bool verifying = false;
    std::string error;
    std::shared_ptr<const Manifest> manifest;
    std::shared_ptr<detail::FetchJob> text, sig;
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
    w->serial = ++state_->updateSerial;
    AssetManager::StartOperation(op);
    return op;
}

void ManifestUpdateOperation::OnStart() {
    auto w = work_;
    auto& p = *package_;
    auto fail = [&](std::string e) {
        w->error = std::move(e);
        w->done = true;
    };
    if (p.initStatus != OperationStatus::Succeed) return fail(fmt::format("package {} is not initialised", p.name));
    if (!IsSafeFileName(version_)) return fail(fmt::format("unusable package version \"{}\"", version_));
    switch (p.mode) {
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
            std::string cacheDir = p.cacheDir, name = p.name, version = version_;
            auto builtin = p.builtin;
            PublicKey key = p.key;
            WorkerPool::Instance().Post([w, cacheDir, name, version, builtin, key] {
                fs::path dir = fs::path(cacheDir) / "manifests";
                std::error_code ec;
                if (fs::exists(dir / Manifest::FileName(name, version), ec)) {
                    try {
                        w->manifest = LoadManifestFrom(dir, name, version, key, true);
                        WriteFileAtomic(fs::path(cacheDir) / "active.version", version + "\n");
                        w->ok = true;
                        w->done = true;
                        return;
                    } catch (const std::exception& e) {
                        core::Log::Warning(fmt::format("Cached manifest {} {} refused: {}", name, version, e.what()));
                    }
                }
                if (builtin && builtin->version == version) {
                    w->manifest = builtin;
                    w->ok = true;
                    w->done = true;
                    return;
                }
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

void ManifestUpdateOperation::OnUpdate() {
    auto w = work_;
    auto& p = *package_;
    if (!w->done) return;
    if (w->needFetch && !w->fetching) {
        // Both files from the host: main address first, the fall-back on failure.
        w->fetching = true;
        auto make = [&](const std::string& file) {
            auto job = std::make_shared<detail::FetchJob>();
            if (p.remote) {
                job->urls = {p.remote->MainAddress(file), p.remote->FallbackAddress(file)};
            } else {
                job->urls = {p.webBase + "/" + file};
                job->allowFile = true;
            }
            job->timeoutSeconds = timeoutSeconds_;
            detail::TransferEngine::Instance().Fetch(job);
            return job;
        };
        w->text = make(Manifest::FileName(p.name, version_));
        w->sig = make(Manifest::SignatureFileName(p.name, version_));
        return;
    }
    if (w->fetching) {
        if (!w->text->done || !w->sig->done) return;
        if (!w->verifying) {
            w->verifying = true;
            if (!w->text->ok || !w->sig->ok) {
                SetStatus(OperationStatus::Failed,
                          fmt::format("manifest {} {} could not be fetched: {}", p.name, version_,
                                      !w->text->ok ? w->text->error : w->sig->error));
                return;
            }
            w->done = false;
            std::string cacheDir = p.mode == PlayMode::Host ? p.cacheDir : std::string();
            std::string name = p.name, version = version_;
            PublicKey key = p.key;
            WorkerPool::Instance().Post([w, cacheDir, name, version, key] {
                try {
                    w->manifest = VerifyAndParse(w->text->body, w->sig->body, key, name, version);
                    if (!cacheDir.empty()) {
                        fs::path dir = fs::path(cacheDir) / "manifests";
                        WriteFileAtomic(dir / Manifest::FileName(name, version), w->text->body);
                        WriteFileAtomic(dir / Manifest::SignatureFileName(name, version), w->sig->body);
                        WriteFileAtomic(fs::path(cacheDir) / "active.version", version + "\n");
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
    SetStatus(OperationStatus::Succeed);
}

// ----- downloader -----

ResourceDownloader::~ResourceDownloader() = default;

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
    batch->maxConcurrent = std::max(1, maxNumber);
    batch->maxTries = std::max(1, tries);
    batch->connectTimeoutSeconds = s.connectTimeoutSeconds;
    batch->stallSeconds = s.stallTimeoutSeconds;
    // A file counts as present when its size is the manifest's (its bytes are verified when
    // it is loaded). The checks run in slices that the main thread and idle workers share.
    const auto& bundles = p.active->bundles;
    std::vector<char> have(bundles.size(), 0);
    int dirfd = ::open(batch->bundleDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        struct Slices {
            std::atomic<std::size_t> next{0};
            std::atomic<std::size_t> done{0};
            std::mutex m;
            std::condition_variable cv;
        };
        constexpr std::size_t kSlice = 512;
        const std::size_t count = (bundles.size() + kSlice - 1) / kSlice;
        auto slices = std::make_shared<Slices>();
        auto work = [&bundles, &have, &p, dirfd, count, slices] {
            for (std::size_t k; (k = slices->next.fetch_add(1)) < count;) {
                for (std::size_t i = k * kSlice; i < std::min(bundles.size(), (k + 1) * kSlice); ++i) {
                    const BundleInfo& b = bundles[i];
                    struct stat st;
                    have[i] = !p.InBuiltin(b) && ::fstatat(dirfd, b.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == b.size;
                }
                if (slices->done.fetch_add(1) + 1 == count) {
                    std::lock_guard lock(slices->m);
                    slices->cv.notify_all();
                }
            }
        };
        // Workers that start after every slice is taken find nothing to do and touch nothing else.
        for (int w = 0; w < 7 && count > 1; ++w)
            WorkerPool::Instance().Post([slices, count, work] {
                if (slices->next.load() < count) work();
            }, 2);
        work();
        std::unique_lock lock(slices->m);
        slices->cv.wait(lock, [&] { return slices->done.load() == count; });
        ::close(dirfd);
    }
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        const BundleInfo& b = bundles[i];
        if (have[i] || p.InBuiltin(b)) continue;
        detail::DownloadFile f;
        f.name = b.name;
        f.size = b.size;
        f.hash = b.hash;
        f.mainUrl = p.remote->MainAddress(b.name);
        f.fallbackUrl = p.remote->FallbackAddress(b.name);
        d->totalBytes_ += static_cast<std::int64_t>(b.size);
        batch->files.push_back(std::move(f));
    }
    d->totalCount_ = static_cast<int>(batch->files.size());
    d->batch_ = std::move(batch);
    return d;
}

void ResourceDownloader::BeginDownload() {
    if (begun_) return;
    begun_ = true;
    AssetManager::StartOperation(shared_from_this());
}

void ResourceDownloader::OnStart() {
    if (!batch_ || totalCount_ == 0) {
        SetProgress(1);
        SetStatus(OperationStatus::Succeed);
        return;
    }
    // Before a byte is written: will the download fit on the cache's disk? Only the bytes still
    // to come count: the partial files of an earlier, stopped download already hold the rest.
    struct statvfs vfs;
    if (::statvfs(batch_->bundleDir.c_str(), &vfs) == 0) {
        std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        std::uint64_t reserve = AssetManager::Settings().cacheReserveBytes;
        std::uint64_t need = 0;
        int partfd = ::open(batch_->partDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::string partName;
        for (const auto& f : batch_->files) {
            std::int64_t have = -1;
            if (partfd >= 0) {
                partName.assign(f.name).append(".part");
                have = detail::CacheFileSize(partfd, partName.c_str());
            }
            // A part file longer than its bundle is started over.
            need += have >= 0 && static_cast<std::uint64_t>(have) <= f.size ? f.size - static_cast<std::uint64_t>(have)
                                                                            : f.size;
        }
        if (partfd >= 0) ::close(partfd);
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

void ResourceDownloader::Publish() {
    currentCount_ = batch_->currentCount.load();
    currentBytes_ = std::max<std::int64_t>(0, batch_->currentBytes.load());
    if (totalBytes_ > 0) SetProgress(static_cast<float>(static_cast<double>(currentBytes_) / totalBytes_));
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
        std::lock_guard lock(batch_->errorMutex);
        e.FileName = batch_->firstFailedFile;
        e.Error = batch_->firstError;
    }
    std::string text = batch_->cancelled && e.FileName.empty()
                           ? std::string("download cancelled")
                           : fmt::format("download failed: {} of {} files; first {}: {}", batch_->failedCount.load(),
                                         totalCount_, e.FileName, e.Error);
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
    if (batch_) detail::TransferEngine::Instance().Cancel(batch_);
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
    work_ = std::make_shared<Work>();
    if (p.mode != PlayMode::Host || p.cacheDir.empty()) {
        work_->done = true;
        return;
    }
    auto keep = std::make_shared<std::unordered_set<std::string>>();
    if (mode_ == ClearCacheMode::ClearUnusedBundleFiles && p.active)
        for (const auto& b : p.active->bundles) keep->insert(b.name);
    std::string dir = p.cacheDir;
    auto w = work_;
    WorkerPool::Instance().Post([w, keep, dir] {
        auto sweep = [&](const std::string& sub, std::string_view suffix) {
            std::string path = dir + "/" + sub;
            DIR* d = ::opendir(path.c_str());
            if (!d) return;
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                // The download journal (and a replacement being written) is not a cached file:
                // it goes only once the files it lists have reached the disk.
                if (n.starts_with(detail::kUnsyncedJournal)) continue;
                std::string base = n;
                if (!suffix.empty()) {
                    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                        base = n.substr(0, n.size() - suffix.size());
                }
                if (keep->count(base)) continue;
                if (::unlinkat(dirfd(d), n.c_str(), 0) == 0 ||
                    (errno == EISDIR && detail::RemoveCacheEntry(path + "/" + n)))
                    w->removed++;
                else if (w->error.empty()) w->error = fmt::format("cannot remove \"{}/{}\"", path, n);
            }
            ::closedir(d);
        };
        sweep("bundles", "");
        sweep("downloads", ".part");
        w->done = true;
    });
}

void CacheClearOperation::OnUpdate() {
    if (!work_->done) return;
    removed_ = work_->removed;
    if (work_->error.empty()) SetStatus(OperationStatus::Succeed);
    else SetStatus(OperationStatus::Failed, work_->error);
}

// ----- loading -----

HandleBase::~HandleBase() = default;

std::shared_ptr<AssetHandle> Package::StartAssetLoad(const std::string& location, int priority,
                                                     std::function<std::shared_ptr<Asset>(std::string_view)> make) {
    auto h = std::make_shared<AssetHandle>();
    h->package_ = state_;
    h->location_ = location;
    h->priority_ = priority;
    h->make_ = std::move(make);
    AssetManager::StartOperation(h);
    return h;
}

std::shared_ptr<AssetHandle> Package::LoadAssetAsync(const std::string& location, int priority) {
    return StartAssetLoad(location, priority, nullptr);
}

std::shared_ptr<RawFileHandle> Package::LoadRawFileAsync(const std::string& location, int priority) {
    auto h = std::make_shared<RawFileHandle>();
    h->package_ = state_;
    h->location_ = location;
    h->priority_ = priority;
    AssetManager::StartOperation(h);
    return h;
}

std::shared_ptr<SceneHandle> Package::LoadSceneAsync(const std::string& location, LoadSceneMode mode,
                                                     LocalPhysicsMode, bool, int priority) {
    auto h = std::make_shared<SceneHandle>();
    h->package_ = state_;
    h->location_ = location;
    h->priority_ = priority;
    h->mode_ = mode;
    AssetManager::StartOperation(h);
    return h;
}

void HandleBase::OnStart() {
    auto& p = *package_;
    const AssetInfo* info = p.active ? p.active->Find(location_) : nullptr;
    if (!info) {
        SetStatus(OperationStatus::Failed, fmt::format("unknown location: {}", location_));
        return;
    }
    kind_ = info->kind;
    type_ = std::string(info->type);
    work_ = std::make_shared<detail::LoadWork>();
    work_->bundle = p.AcquireBundle(p.active->bundles[info->bundle], priority_);
}

void HandleBase::OnUpdate() {
    if (!work_ || !work_->bundle) return;
    auto& b = *work_->bundle;
    if (!b.Poll(priority_)) return;
    auto bundle = std::move(work_->bundle);
    if (!bundle->ok) {
        SetStatus(OperationStatus::Failed, fmt::format("cannot load {}: {}", location_, bundle->error));
        return;
    }
    const std::string_view* payload = bundle->reader->Get(location_);
    if (!payload) {
        SetStatus(OperationStatus::Failed, fmt::format("bundle {} lacks {}", bundle->info.name, location_));
        return;
    }
    try {
        OnLoaded(*payload);
    } catch (const std::exception& e) {
        SetStatus(OperationStatus::Failed, fmt::format("cannot read {}: {}", location_, e.what()));
        return;
    }
    if (FinishesOnLoad() && Status() == OperationStatus::Processing) SetStatus(OperationStatus::Succeed);
}

void AssetHandle::OnLoaded(std::string_view bytes) {
    if (make_) {
        asset_ = make_(bytes);
    } else if (kind() == AssetKind::Text) {
        auto t = std::make_shared<TextAsset>();
        AssetAccess::SetBytes(*t, bytes);
        asset_ = t;
    } else {
        auto json = nlohmann::ordered_json::parse(bytes);
        AssetTypes::Maker maker = kind() == AssetKind::Record ? AssetTypes::Find(recordType()) : AssetTypes::Maker();
        if (maker) {
            asset_ = maker(json);
        } else {
            auto r = std::make_shared<RecordAsset>();
            AssetAccess::SetJson(*r, std::move(json));
            asset_ = r;
        }
    }
    if (asset_) AssetAccess::SetName(*asset_, Location());
}

void RawFileHandle::OnLoaded(std::string_view bytes) { bytes_ = std::string(bytes); }

void SceneHandle::OnLoaded(std::string_view bytes) {
    if (kind() != AssetKind::Scene) throw std::runtime_error("not a scene");
    auto json = nlohmann::ordered_json::parse(bytes);
    engine::SceneManager::LoadScene(Location(), std::move(json),
                                    mode_ == LoadSceneMode::Single ? engine::LoadSceneMode::Single
                                                                   : engine::LoadSceneMode::Additive);
    handedOver_ = true;
    handedOverFrame_ = engine::Time::frameCount();
}

void SceneHandle::OnUpdate() {
    if (!handedOver_) {
        HandleBase::OnUpdate();
        return;
    }
    // The scene manager loads at the end of the frame in which it was handed the scene: a
    // later pass of that same frame has nothing to see yet.
    if (engine::Player::Current() && engine::Time::frameCount() == handedOverFrame_) return;
    if (mode_ == LoadSceneMode::Additive || engine::SceneManager::activeSceneName() == Location())
        SetStatus(OperationStatus::Succeed);
    else
        SetStatus(OperationStatus::Failed, fmt::format("scene {} did not load", Location()));
}

}  // namespace assets
