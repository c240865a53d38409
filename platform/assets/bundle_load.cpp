#include "assets/package_state.h"

#include <filesystem>

#include <fmt/format.h>

#include "assets/builder.h"
#include "assets/cache_file.h"
#include "assets/transfer.h"
#include "core/file.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace assets::detail {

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
            job->maxBytes = b.size;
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
            core::WriteFileAtomically(storePath, bytes);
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

}  // namespace assets::detail
