#pragma once
// Internal to the asset manager: the worker pool (file reads, hashing, clearing) and the
// transfer engine (libcurl multi on one I/O thread). Results are published through atomics
// and read by the main thread in the manager's per-frame update; nothing here calls back
// into the main thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assets/manifest.h"

namespace assets::detail {

class WorkerPool {
public:
    static WorkerPool& Instance();
    // Higher priority first; equal priorities in posting order.
    void Post(std::function<void()> task, int priority = 0);
    ~WorkerPool();
private:
    WorkerPool();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Work of this layer running in real time beside the frame loop: worker tasks queued or
// running, fetches not done and download batches not finished. From any thread.
std::size_t IoPendingCount();

// Flushes a folder's entries (names renamed into it) to the disk.
void SyncDirectory(const std::string& dir);

// Downloads do not flush each file. Before a batch writes its first byte, the names it may
// write are put (flushed) in this file of the cache folder; once the batch has ended, a
// worker flushes the whole file system and only then removes it. A journal found when the
// cache is opened means those files may hold bytes that never reached the disk.
inline constexpr const char* kUnsyncedJournal = ".unsynced";

// When the cache is opened: every file of bundleDir that a leftover journal lists is kept
// only if verifies(name, path) says so (otherwise removed); then the journal goes. Does
// nothing when no journal is there or a download of this process still relies on it.
// Returns the number of files removed.
int RecoverUnsyncedFiles(const std::string& bundleDir,
                         const std::function<bool(const std::string& name, const std::string& path)>& verifies);

// Whether a remote address may be fetched: http and https only (file:// for the one
// internal case of a web package read from the built-in folder).
bool AllowedRemoteUrl(const std::string& url, bool allowFile);

// Fetches a small file into memory, trying each address in turn.
struct FetchJob {
    std::vector<std::string> urls;
    double timeoutSeconds = 60;
    std::uint64_t maxBytes = 512ull << 20;
    bool allowFile = false;

    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    // Valid once done.
    bool ok = false;
    std::string body;
    std::string error;
};

struct DownloadFile {
    std::string name;
    std::uint64_t size = 0;
    Hash256 hash{};
    std::string mainUrl;
    std::string fallbackUrl;
};

struct DownloadBatch {
    // Set before the batch is started, then read-only.
    std::vector<DownloadFile> files;
    std::string bundleDir;     // verified files appear here, by an atomic rename
    std::string partDir;       // "<name>.part" while downloading (same file system)
    int maxConcurrent = 10;
    int maxTries = 3;
    double connectTimeoutSeconds = 10;
    double stallSeconds = 30;  // no byte for this long ends the try

    // Published by the I/O thread.
    std::atomic<std::int64_t> currentBytes{0};
    std::atomic<int> currentCount{0};
    std::atomic<int> failedCount{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
    std::mutex errorMutex;
    std::string firstFailedFile;   // under errorMutex
    std::string firstError;
};

class TransferEngine {
public:
    static TransferEngine& Instance();
    ~TransferEngine();
    void Fetch(std::shared_ptr<FetchJob> job);
    void Start(std::shared_ptr<DownloadBatch> batch);
    // Ends every running transfer; their jobs and batches finish as cancelled.
    void CancelAll();
    // Ends one batch's transfers (the batch finishes as cancelled).
    void Cancel(const std::shared_ptr<DownloadBatch>& batch);
private:
    TransferEngine();
    struct Impl;
    std::shared_ptr<Impl> impl_;   // shared with hashing tasks that may outlive a shutdown
};

}  // namespace assets::detail
