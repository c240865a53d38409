#pragma once
// Internal to the asset manager: fetches and download batches on the client's shared transfer
// engine (net::Engine, one I/O thread). Results are published through atomics and read by
// the main thread in the manager's per-frame update; nothing here calls back into the main
// thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assets/journal.h"
#include "assets/manifest.h"
#include "assets/worker_pool.h"

namespace assets::detail {

// Whether a remote address may be fetched: http and https only (file:// for the one
// internal case of a web package read from the built-in folder).
bool AllowedRemoteUrl(const std::string& url, bool allowFile);

// Fetches a small file into memory, trying each address in turn. A reply longer than
// maxBytes fails its try: refused from its announced length before its body, otherwise when
// its bytes pass the limit; the memory it holds meanwhile stays within the limit.
struct FetchJob {
    std::vector<std::string> urls;
    double timeoutSeconds = 60;
    std::uint64_t maxBytes = 0;   // set by each caller: the largest file it can take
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

// One engine at a time, made and ended by the runtime (runtime/runtime.h) after the I/O
// engine and the worker pool, whose threads it uses; its end stops every transfer it runs.
class TransferEngine {
public:
    // Throws std::logic_error while another one lives or without an I/O engine or worker pool.
    TransferEngine();
    ~TransferEngine();
    TransferEngine(const TransferEngine&) = delete;
    TransferEngine& operator=(const TransferEngine&) = delete;
    // The engine that lives now; throws std::logic_error when there is none (no runtime made).
    static TransferEngine& Instance();

    void Fetch(std::shared_ptr<FetchJob> job);
    void Start(std::shared_ptr<DownloadBatch> batch);
    // Ends every running transfer; their jobs and batches finish as cancelled. Without an
    // engine nothing runs, and nothing is done.
    static void CancelAll();
    // Ends one batch's transfers (the batch finishes as cancelled), with or without an engine.
    static void Cancel(const std::shared_ptr<DownloadBatch>& batch);
private:
    struct Impl;
    std::shared_ptr<Impl> impl_;   // shared with hashing tasks that may outlive a shutdown
};

}  // namespace assets::detail
