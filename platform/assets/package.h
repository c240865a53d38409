#pragma once
// A resource package: its file systems (per play mode), its active manifest, and the
// operations on it. Every operation is started and advanced by the AssetManager; callbacks
// run on the main thread from the manager's per-frame update.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "assets/asset.h"
#include "assets/manifest.h"
#include "assets/operation.h"
#include "assets/parameters.h"

namespace assets {

class Package;
namespace detail { struct PackageState; struct DownloadBatch; struct FetchJob; struct LoadWork; }

class InitializeOperation : public AsyncOperationBase {
public:
    ~InitializeOperation() override;
protected:
    void OnStart() override;
    void OnUpdate() override;
private:
    friend class Package;
    struct Work;
    std::shared_ptr<detail::PackageState> package_;
    std::shared_ptr<Work> work_;
};

class ManifestUpdateOperation : public AsyncOperationBase {
public:
    ~ManifestUpdateOperation() override;
    const std::string& PackageVersion() const { return version_; }
protected:
    void OnStart() override;
    void OnUpdate() override;
private:
    friend class Package;
    struct Work;
    std::shared_ptr<detail::PackageState> package_;
    std::string version_;
    int timeoutSeconds_ = 60;
    std::shared_ptr<Work> work_;
};

// Progress record of a downloader.
struct DownloadProgress {
    std::string PackageName;
    float Progress = 0;   // 0..1 of the bytes
    int TotalDownloadCount = 0;
    int CurrentDownloadCount = 0;
    std::int64_t TotalDownloadBytes = 0;
    std::int64_t CurrentDownloadBytes = 0;
};
// Error record: the first file that failed after its tries.
struct DownloadError {
    std::string PackageName;
    std::string FileName;
    std::string Error;
};

// Downloads every file that the package's current manifest needs and the device lacks.
// Nothing happens until BeginDownload. Status stays None until then.
class ResourceDownloader : public AsyncOperationBase {
public:
    ~ResourceDownloader() override;
    int TotalDownloadCount() const { return totalCount_; }
    std::int64_t TotalDownloadBytes() const { return totalBytes_; }
    int CurrentDownloadCount() const { return currentCount_; }
    std::int64_t CurrentDownloadBytes() const { return currentBytes_; }

    // Each replaces an earlier callback. Progress: whenever the bytes or the count changed
    // since the last call. Error: once, when the download ends with failed files.
    void SetProgressCallback(std::function<void(const DownloadProgress&)> callback) { onProgress_ = std::move(callback); }
    void SetErrorCallback(std::function<void(const DownloadError&)> callback) { onError_ = std::move(callback); }

    // Checks the free space of the cache's disk, then starts. A second call does nothing.
    void BeginDownload();

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnAbort() override;

private:
    friend class Package;
    void Publish();
    std::shared_ptr<detail::PackageState> package_;
    std::shared_ptr<detail::DownloadBatch> batch_;
    std::string packageName_;
    int totalCount_ = 0;
    std::int64_t totalBytes_ = 0;
    int currentCount_ = 0;
    std::int64_t currentBytes_ = 0;
    int reportedCount_ = -1;
    std::int64_t reportedBytes_ = -1;
    bool begun_ = false;
    std::function<void(const DownloadProgress&)> onProgress_;
    std::function<void(const DownloadError&)> onError_;
};

enum class ClearCacheMode { ClearAllBundleFiles, ClearUnusedBundleFiles };

class CacheClearOperation : public AsyncOperationBase {
public:
    int RemovedFiles() const { return removed_; }
protected:
    void OnStart() override;
    void OnUpdate() override;
private:
    friend class Package;
    struct Work;
    std::shared_ptr<detail::PackageState> package_;
    ClearCacheMode mode_ = ClearCacheMode::ClearUnusedBundleFiles;
    std::shared_ptr<Work> work_;
    int removed_ = 0;
};

// ----- loading by location -----

class HandleBase : public AsyncOperationBase {
public:
    ~HandleBase() override;
    const std::string& Location() const { return location_; }
    const std::string& LastError() const { return Error(); }
    // Handles free what they hold with their last reference; kept for callers that release.
    void Release() {}
protected:
    void OnStart() override;
    void OnUpdate() override;
    // Called once, on the main thread, with the asset's bytes.
    virtual void OnLoaded(std::string_view bytes) = 0;
    // False when the handle finishes later than OnLoaded (a scene).
    virtual bool FinishesOnLoad() const { return true; }
private:
    friend class Package;
    std::shared_ptr<detail::PackageState> package_;
    std::shared_ptr<detail::LoadWork> work_;
    std::string location_;
    AssetKind kind_ = AssetKind::Text;
    std::string type_;
    int priority_ = 0;
protected:
    AssetKind kind() const { return kind_; }
    const std::string& recordType() const { return type_; }
};

class AssetHandle : public HandleBase {
public:
    std::shared_ptr<Asset> AssetObject() const { return asset_; }
    template <class T>
    std::shared_ptr<T> GetAssetObject() const { return std::dynamic_pointer_cast<T>(asset_); }
    void Completed(std::function<void(AssetHandle&)> callback) {
        AsyncOperationBase::Completed([cb = std::move(callback)](AsyncOperationBase& op) { cb(static_cast<AssetHandle&>(op)); });
    }
protected:
    void OnLoaded(std::string_view bytes) override;
private:
    friend class Package;
    // Makes the asset from the payload; nullptr means "by the asset's own kind and type".
    std::function<std::shared_ptr<Asset>(std::string_view)> make_;
    std::shared_ptr<Asset> asset_;
};

class RawFileHandle : public HandleBase {
public:
    const std::string& GetRawFileData() const { return bytes_; }
    std::string_view GetRawFileText() const { return bytes_; }
    void Completed(std::function<void(RawFileHandle&)> callback) {
        AsyncOperationBase::Completed([cb = std::move(callback)](AsyncOperationBase& op) { cb(static_cast<RawFileHandle&>(op)); });
    }
protected:
    void OnLoaded(std::string_view bytes) override;
private:
    std::string bytes_;
};

enum class LoadSceneMode { Single, Additive };
enum class LocalPhysicsMode { None };

// The scene is handed to the engine's scene manager (deferred to the end of the frame) under
// its location as the scene name; the handle succeeds in the update after the load.
class SceneHandle : public HandleBase {
public:
    const std::string& SceneName() const { return Location(); }
    void Completed(std::function<void(SceneHandle&)> callback) {
        AsyncOperationBase::Completed([cb = std::move(callback)](AsyncOperationBase& op) { cb(static_cast<SceneHandle&>(op)); });
    }
protected:
    void OnUpdate() override;
    void OnLoaded(std::string_view bytes) override;
    bool FinishesOnLoad() const override { return false; }
private:
    friend class Package;
    LoadSceneMode mode_ = LoadSceneMode::Single;
    bool handedOver_ = false;
    std::int64_t handedOverFrame_ = -1;
};

class Package {
public:
    explicit Package(std::string name);
    ~Package();
    const std::string& PackageName() const;
    PlayMode Mode() const;
    OperationStatus InitializeStatus() const;

    // Initialising again (also in another mode) replaces the file systems and the manifest.
    std::shared_ptr<InitializeOperation> InitializeAsync(const InitializeParameters& parameters);
    // The active manifest's version ("" before any manifest is active).
    std::string GetPackageVersion() const;
    std::shared_ptr<ManifestUpdateOperation> UpdatePackageManifestAsync(const std::string& packageVersion,
                                                                        int timeoutSeconds = 60);
    // Counts are known at once; a package that cannot download (not host mode, no manifest)
    // gets an empty downloader.
    std::shared_ptr<ResourceDownloader> CreateResourceDownloader(int downloadingMaxNumber, int tries);
    std::shared_ptr<CacheClearOperation> ClearCacheFilesAsync(ClearCacheMode mode);
    std::shared_ptr<CacheClearOperation> ClearUnusedBundleFilesAsync() {
        return ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles);
    }

    bool CheckLocationValid(const std::string& location) const;
    // Any type: the asset's own kind (TextAsset, the registered record type, RecordAsset).
    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, int priority = 0);
    template <class T>
    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, int priority = 0);
    std::shared_ptr<RawFileHandle> LoadRawFileAsync(const std::string& location, int priority = 0);
    std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location, LoadSceneMode mode = LoadSceneMode::Single,
                                                LocalPhysicsMode physics = LocalPhysicsMode::None,
                                                bool suspendLoad = false, int priority = 100);

    // The active manifest (nullptr before one is active).
    std::shared_ptr<const Manifest> ActiveManifest() const;

private:
    friend class AssetManager;
    std::shared_ptr<AssetHandle> StartAssetLoad(const std::string& location, int priority,
                                                std::function<std::shared_ptr<Asset>(std::string_view)> make);
    std::shared_ptr<detail::PackageState> state_;
};

// ----- templates -----
struct AssetAccess {
    static void SetName(Asset& a, std::string n) { a.name_ = std::move(n); }
    static void SetBytes(TextAsset& a, std::string_view b) { a.bytes_ = std::string(b); }
    static void SetJson(RecordAsset& a, nlohmann::ordered_json j) { a.json_ = std::move(j); }
};

template <class T>
std::shared_ptr<AssetHandle> Package::LoadAssetAsync(const std::string& location, int priority) {
    static_assert(std::is_base_of_v<Asset, T>, "assets derive from assets::Asset");
    return StartAssetLoad(location, priority, [](std::string_view bytes) -> std::shared_ptr<Asset> {
        auto t = std::make_shared<T>();
        if constexpr (std::is_same_v<T, TextAsset>) {
            AssetAccess::SetBytes(*t, bytes);
        } else if constexpr (std::is_same_v<T, RecordAsset>) {
            AssetAccess::SetJson(*t, nlohmann::ordered_json::parse(bytes));
        } else {
            ReadRecord(nlohmann::ordered_json::parse(bytes), *t);
        }
        return t;
    });
}

}  // namespace assets
