#include "assets/transfer.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <queue>
#include <set>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "assets/builder.h"
#include "assets/cache_file.h"
#include "net/curl_engine.h"

namespace assets::detail {

namespace {
std::atomic<std::size_t> g_ioPending{0};

void FetchDone(FetchJob& job) {
    job.done = true;
    g_ioPending.fetch_sub(1);
}
}  // namespace

std::size_t IoPendingCount() { return g_ioPending.load(); }

// ---------------------------------------------------------------- worker pool

struct WorkerPool::Impl {
    struct Task {
        int priority;
        std::uint64_t seq;
        std::function<void()> fn;
        bool operator<(const Task& o) const {
            return priority != o.priority ? priority < o.priority : seq > o.seq;
        }
    };
    std::mutex m;
    std::condition_variable cv;
    std::priority_queue<Task> tasks;
    std::uint64_t seq = 0;
    bool stop = false;
    std::vector<std::thread> threads;

    void Run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || !tasks.empty(); });
                if (stop) return;
                fn = std::move(const_cast<Task&>(tasks.top()).fn);
                tasks.pop();
            }
            try {
                fn();
            } catch (...) {
                // Tasks publish their own errors; an escaped one must not end the worker.
            }
            g_ioPending.fetch_sub(1);
        }
    }
};

WorkerPool::WorkerPool() : impl_(std::make_unique<Impl>()) {
    unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    for (unsigned i = 0; i < n; ++i) impl_->threads.emplace_back([this] { impl_->Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stop = true;
    }
    impl_->cv.notify_all();
    for (auto& t : impl_->threads) t.join();
}

WorkerPool& WorkerPool::Instance() {
    static WorkerPool pool;
    return pool;
}

void WorkerPool::Post(std::function<void()> task, int priority) {
    g_ioPending.fetch_add(1);
    {
        std::lock_guard lock(impl_->m);
        impl_->tasks.push({priority, impl_->seq++, std::move(task)});
    }
    impl_->cv.notify_one();
}

bool AllowedRemoteUrl(const std::string& url, bool allowFile) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    return starts("http://") || starts("https://") || (allowFile && starts("file://"));
}

// ---------------------------------------------------------------- file work

void SyncDirectory(const std::string& dir) {
    UniqueFd fd = OpenFolder(dir);
    if (fd) ::fsync(fd.get());   // some file systems refuse it for folders; the files themselves are flushed
}

// ---------------------------------------------------------------- journal

namespace {

// Per cache folder: the batches of this process that rely on its journal (started, or
// ended with their flush still to come) and every name the journal must list.
struct JournalState {
    struct Folder {
        int open = 0;
        bool flushFailed = false;   // the journal stays until the cache is opened again
        std::set<std::string> names;
    };
    std::mutex m;
    std::map<std::string, Folder> folders;

    static JournalState& Instance() {
        // Never destroyed: a flush may still run on a worker while the program exits.
        static JournalState* state = new JournalState;
        return *state;
    }
};

std::string JournalPath(const std::string& dir) { return dir + "/" + kUnsyncedJournal; }

// Throws std::runtime_error when the journal cannot be written: nothing may be downloaded then.
void OpenJournal(const std::string& dir, const std::vector<DownloadFile>& files) {
    auto& j = JournalState::Instance();
    std::lock_guard lock(j.m);
    auto& f = j.folders[dir];
    std::set<std::string> names = f.names;
    if (f.open == 0 && names.empty()) {
        // A journal left by an earlier run that could not be cleared keeps its names.
        try {
            std::string old;
            ReadCacheFile(JournalPath(dir), old);
            for (std::size_t at = 0, end; at < old.size(); at = end + 1) {
                end = old.find('\n', at);
                if (end == std::string::npos) end = old.size();
                if (end > at) names.insert(old.substr(at, end - at));
            }
        } catch (const std::exception&) {
        }
    }
    for (const auto& file : files) names.insert(file.name);
    std::string text;
    for (const auto& n : names) text += n + "\n";
    try {
        WriteFileAtomic(JournalPath(dir), text);
    } catch (...) {
        if (f.open == 0 && f.names.empty()) j.folders.erase(dir);
        throw;
    }
    f.names = std::move(names);
    f.open++;
}

// On a worker, after the batch has ended and reported it.
void CloseJournal(const std::string& dir, bool renamedAny) {
    bool flushed = true;
    if (renamedAny) {
        UniqueFd fd = OpenFolder(dir);
        flushed = fd && ::syncfs(fd.get()) == 0;
    }
    auto& j = JournalState::Instance();
    std::lock_guard lock(j.m);
    auto it = j.folders.find(dir);
    if (it == j.folders.end()) return;
    auto& f = it->second;
    f.open--;
    if (!flushed) f.flushFailed = true;
    // Earlier batches flushed before they let go; the last one out has flushed everything.
    if (f.open > 0 || f.flushFailed) return;
    j.folders.erase(it);
    ::unlink(JournalPath(dir).c_str());
    SyncDirectory(dir);
}

}  // namespace

int RecoverUnsyncedFiles(const std::string& dir,
                         const std::function<bool(const std::string&, const std::string&)>& verifies) {
    auto& j = JournalState::Instance();
    std::lock_guard lock(j.m);   // no batch of this process starts meanwhile
    auto it = j.folders.find(dir);
    if (it != j.folders.end() && it->second.open > 0) return 0;
    const std::string journal = JournalPath(dir);
    std::string text;
    try {
        if (!ReadCacheFile(journal, text)) return 0;   // no journal: every file of the folder reached the disk
    } catch (const std::exception&) {
        return 0;
    }
    int removed = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(at, end - at);
        at = end + 1;
        if (!IsSafeFileName(name)) continue;   // names only, never a path out of the folder
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        bool keep = false;
        try {
            keep = S_ISREG(st.st_mode) && verifies(name, path);
        } catch (const std::exception&) {
            keep = false;
        }
        if (!keep && RemoveCacheEntry(path)) removed++;
    }
    // The kept files' bytes and the removals reach the disk before the journal goes.
    UniqueFd fd = OpenFolder(dir);
    bool flushed = fd && ::syncfs(fd.get()) == 0;
    if (flushed) {
        ::unlink(journal.c_str());
        SyncDirectory(dir);
        if (it != j.folders.end()) j.folders.erase(it);
    }
    return removed;
}

namespace {

constexpr std::uint64_t kHashStep = 1 << 20;

// One try of one file: the part file, how much of it is written and how much hashed. The
// hash follows the writes on the worker pool, so verifying a finished file costs only the
// last chunk.
struct FileWork {
    std::shared_ptr<DownloadBatch> batch;
    std::size_t index = 0;
    UniqueFd fd;
    std::string partPath, finalPath;
    std::uint64_t expectedSize = 0;
    Hash256 expected{};
    std::uint64_t offset = 0;   // bytes already in the part file when the try began
    bool started = false;       // I/O thread only

    std::mutex m;
    std::uint64_t written = 0;
    std::uint64_t hashed = 0;
    bool busy = false;
    bool final = false;
    bool transferOk = false;
    bool readFailed = false;
    bool dropPart = false;     // the server refused the range: the next try starts over
    std::string error;
    crypto_generichash_state state;
};

struct FileResult {
    std::shared_ptr<FileWork> work;
    bool ok = false;
    std::string error;
};

}  // namespace

// ---------------------------------------------------------------- engine

// Runs on the client's shared transfer engine (net::Engine): a turn hook takes in new work and
// schedules; completions come back on the same I/O thread.
struct TransferEngine::Impl : std::enable_shared_from_this<TransferEngine::Impl> {
    int hook = 0;

    std::mutex m;   // guards the inboxes and stop
    bool stop = false;
    bool cancelAll = false;
    std::uint64_t cancelsDone = 0;
    std::condition_variable cancelled;
    std::vector<std::shared_ptr<FetchJob>> newFetches;
    std::vector<std::shared_ptr<DownloadBatch>> newBatches;
    std::vector<FileResult> results;

    // I/O thread only.
    struct Transfer {
        net::CurlEasy easy;     // with the engine while the transfer runs
        CURL* handle = nullptr;
        std::shared_ptr<FetchJob> fetch;
        std::size_t urlIndex = 0;
        std::shared_ptr<FileWork> work;
        Impl* impl = nullptr;
        char errbuf[CURL_ERROR_SIZE] = {};
    };
    struct BatchState {
        std::shared_ptr<DownloadBatch> batch;
        std::deque<std::size_t> pending;
        std::vector<int> tries;
        int active = 0;
        int accounted = 0;
        int renamed = 0;   // files moved into the cache folder by this batch
        bool journaled = false;
    };
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers;
    std::vector<std::unique_ptr<BatchState>> batches;
    std::set<std::string> inFlight;   // final paths being downloaded by some batch

    static void Wake() { net::Engine::Instance().Wake(); }

    // From the worker pool. After shutdown nobody reads.
    void Post(FileResult r) {
        {
            std::lock_guard lock(m);
            if (stop) return;
            results.push_back(std::move(r));
        }
        Wake();
    }

    // I/O thread: hands a transfer to the engine; its completion comes back here.
    void Run(std::shared_ptr<Transfer> t) {
        CURL* e = t->handle;
        transfers[e] = t;
        net::Engine::Instance().Add(std::move(t->easy), [self = shared_from_this(), t](net::CurlEasy easy, CURLcode code) {
            t->easy = std::move(easy);
            self->transfers.erase(t->handle);
            if (t->fetch) self->FinishFetch(t, code);
            else self->FinishFileTransfer(t, code);
        });
    }

    // ----- fetch -----
    static size_t FetchWrite(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t bytes = size * n;
        if (t->fetch->cancelled) return 0;
        if (t->fetch->body.size() + bytes > t->fetch->maxBytes) return 0;
        t->fetch->body.append(data, bytes);
        return bytes;
    }

    void StartFetchTry(std::shared_ptr<Transfer> t) {
        auto& job = *t->fetch;
        const std::string& url = job.urls[t->urlIndex];
        job.body.clear();
        try {
            t->easy = net::NewTransfer(url, job.allowFile ? net::Protocols::WebOrFile : net::Protocols::Web, 5);
        } catch (const std::exception& e) {
            job.ok = false;
            job.error = e.what();
            FetchDone(job);
            return;
        }
        CURL* e = t->handle = t->easy.get();
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(1.0, job.timeoutSeconds * 1000)));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &FetchWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        Run(std::move(t));
    }

    void StartFetch(std::shared_ptr<FetchJob> job) {
        std::vector<std::string> usable;
        std::string refused;
        for (auto& u : job->urls) {
            if (u.empty()) continue;
            if (AllowedRemoteUrl(u, job->allowFile)) usable.push_back(u);
            else refused = u;
        }
        if (usable.empty()) {
            job->ok = false;
            job->error = refused.empty() ? "no address to fetch from"
                                         : fmt::format("address refused (only http and https): {}", refused);
            FetchDone(*job);
            return;
        }
        job->urls = std::move(usable);
        auto t = std::make_shared<Transfer>();
        t->fetch = std::move(job);
        StartFetchTry(std::move(t));
    }

    void FinishFetch(std::shared_ptr<Transfer> t, CURLcode code) {
        auto job = t->fetch;
        if (code == CURLE_OK && !job->cancelled) {
            job->ok = true;
            FetchDone(*job);
            return;
        }
        std::string err = job->cancelled ? "cancelled" : DescribeError(t->handle, code, t->errbuf, job->urls[t->urlIndex]);
        if (!job->cancelled && t->urlIndex + 1 < job->urls.size()) {
            job->error = err;
            t->urlIndex++;
            t->errbuf[0] = 0;
            StartFetchTry(std::move(t));
            return;
        }
        job->ok = false;
        job->error = err;
        job->body.clear();
        FetchDone(*job);
    }

    static std::string DescribeError(CURL* e, CURLcode code, const char* errbuf, const std::string& url) {
        if (code == CURLE_HTTP_RETURNED_ERROR) {
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            return fmt::format("HTTP {} from {}", status, url);
        }
        std::string detail = errbuf && errbuf[0] ? errbuf : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT && detail.find("imeout") == std::string::npos &&
            detail.find("timed out") == std::string::npos)
            detail = "timed out: " + detail;
        return fmt::format("{} ({})", detail, url);
    }

    // ----- downloads -----
    static size_t FileWrite(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        auto& w = *t->work;
        size_t bytes = size * n;
        if (w.batch->cancelled) return 0;
        if (!w.started) {
            w.started = true;
            long status = 0;
            curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
            if (w.offset > 0 && status != 206) {
                // The server sent the whole file instead of the rest: start over.
                if (::ftruncate(w.fd.get(), 0) != 0) return 0;
                std::lock_guard lock(w.m);
                w.batch->currentBytes -= static_cast<std::int64_t>(w.written);
                w.written = 0;
                w.offset = 0;
            }
        }
        std::uint64_t at;
        {
            std::lock_guard lock(w.m);
            at = w.written;
        }
        if (at + bytes > w.expectedSize) {
            std::lock_guard lock(w.m);
            w.error = fmt::format("received more than the {} bytes the manifest gives", w.expectedSize);
            return 0;
        }
        size_t done = 0;
        while (done < bytes) {
            ssize_t k = ::pwrite(w.fd.get(), data + done, bytes - done, static_cast<off_t>(at + done));
            if (k <= 0) {
                std::lock_guard lock(w.m);
                w.error = fmt::format("cannot write \"{}\": {}", w.partPath, std::strerror(errno));
                return 0;
            }
            done += static_cast<size_t>(k);
        }
        w.batch->currentBytes += static_cast<std::int64_t>(bytes);
        bool post = false;
        {
            std::lock_guard lock(w.m);
            w.written += bytes;
            if (!w.busy && w.written - w.hashed >= kHashStep) post = w.busy = true;
        }
        if (post) t->impl->PostHash(t->work);
        return bytes;
    }

    void PostHash(std::shared_ptr<FileWork> work) {
        WorkerPool::Instance().Post([self = shared_from_this(), work] { self->HashTask(work); }, 1);
    }

    // Runs on the worker pool: hashes what is written; when the try is over, verifies and
    // publishes the file or its failure.
    void HashTask(const std::shared_ptr<FileWork>& wp) {
        FileWork& w = *wp;
        static thread_local std::vector<char> buffer(kHashStep);
        for (;;) {
            std::uint64_t from, upto;
            {
                std::lock_guard lock(w.m);
                bool stopHashing = w.readFailed || (w.final && !w.transferOk);
                if (stopHashing || w.hashed == w.written) {
                    if (!w.final) {
                        w.busy = false;
                        return;
                    }
                    break;
                }
                from = w.hashed;
                upto = w.written;
            }
            bool readOk = true;
            while (from < upto) {
                std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashStep, upto - from));
                ssize_t k = ::pread(w.fd.get(), buffer.data(), want, static_cast<off_t>(from));
                if (k <= 0) {
                    readOk = false;
                    break;
                }
                crypto_generichash_update(&w.state, reinterpret_cast<unsigned char*>(buffer.data()),
                                          static_cast<unsigned long long>(k));
                from += static_cast<std::uint64_t>(k);
            }
            std::lock_guard lock(w.m);
            if (!readOk) {
                w.readFailed = true;
                w.error = fmt::format("cannot read back \"{}\"", w.partPath);
            }
            w.hashed = from;
        }
        // The try is over and everything written is hashed.
        FileResult r;
        r.work = wp;
        std::string error;
        bool transferOk, dropPart;
        std::uint64_t written;
        {
            std::lock_guard lock(w.m);
            error = w.error;
            transferOk = w.transferOk && !w.readFailed;
            dropPart = w.dropPart || w.readFailed;
            written = w.written;
        }
        if (!transferOk) {
            if (dropPart) ::unlink(w.partPath.c_str());
            r.error = error;   // otherwise the part file stays for a ranged resume
        } else if (written != w.expectedSize) {
            ::unlink(w.partPath.c_str());
            r.error = fmt::format("size mismatch: got {} bytes, the manifest gives {}", written, w.expectedSize);
        } else {
            Hash256 got{};
            crypto_generichash_final(&w.state, got.data(), got.size());
            if (got != w.expected) {
                ::unlink(w.partPath.c_str());
                r.error = "hash mismatch: the downloaded bytes are not the manifest's";
            } else if (::rename(w.partPath.c_str(), w.finalPath.c_str()) != 0) {
                r.error = fmt::format("cannot move \"{}\" into the cache: {}", w.partPath, std::strerror(errno));
            } else {
                r.ok = true;
            }
        }
        w.fd.reset();
        Post(std::move(r));
    }

    static bool HasVerifiedName(const std::string& path, std::uint64_t size) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size;
    }

    void StartFileTry(BatchState& bs, std::size_t index) {
        auto& batch = bs.batch;
        const DownloadFile& f = batch->files[index];
        auto w = std::make_shared<FileWork>();
        w->batch = batch;
        w->index = index;
        w->partPath = batch->partDir + "/" + f.name + ".part";
        w->finalPath = batch->bundleDir + "/" + f.name;
        w->expectedSize = f.size;
        w->expected = f.hash;
        crypto_generichash_init(&w->state, nullptr, 0, 32);
        // Neither name may lead out of the cache: a link or another odd entry at either goes
        // (a folder at the bundle's name would also refuse the rename on every run).
        struct stat fst;
        if (::lstat(w->finalPath.c_str(), &fst) == 0 && !S_ISREG(fst.st_mode)) RemoveCacheEntry(w->finalPath);
        w->fd = UniqueFd(OpenCacheFile(w->partPath, O_RDWR | O_CREAT));
        bs.active++;
        inFlight.insert(w->finalPath);
        if (!w->fd) {
            Post({w, false, fmt::format("cannot create \"{}\": {}", w->partPath, std::strerror(errno))});
            return;
        }
        struct stat st;
        std::uint64_t have = ::fstat(w->fd.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        if (have > f.size) {
            if (::ftruncate(w->fd.get(), 0) != 0) {
                w->fd.reset();
                Post({w, false, fmt::format("cannot truncate \"{}\"", w->partPath)});
                return;
            }
            have = 0;
        }
        w->offset = have;
        w->written = have;
        batch->currentBytes += static_cast<std::int64_t>(have);
        if (have == f.size) {
            // Complete from an earlier run: only the verification is left.
            w->final = true;
            w->transferOk = true;
            w->busy = true;
            PostHash(w);
            return;
        }
        int attempt = bs.tries[index];
        const std::string& url = (attempt % 2 == 1 && !f.fallbackUrl.empty()) ? f.fallbackUrl : f.mainUrl;
        if (!AllowedRemoteUrl(url, false)) {
            w->fd.reset();
            Post({w, false, fmt::format("address refused (only http and https): {}", url)});
            return;
        }
        auto t = std::make_shared<Transfer>();
        t->work = w;
        t->impl = this;
        try {
            t->easy = net::NewTransfer(url, net::Protocols::Web, 5);
        } catch (const std::exception& e) {
            w->fd.reset();
            Post({w, false, e.what()});
            return;
        }
        CURL* e = t->handle = t->easy.get();
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(batch->connectTimeoutSeconds * 1000));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(batch->stallSeconds)));
        if (have > 0) curl_easy_setopt(e, CURLOPT_RANGE, fmt::format("{}-", have).c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &FileWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
        Run(std::move(t));
    }

    void FinishFileTransfer(const std::shared_ptr<Transfer>& t, CURLcode code) {
        auto w = t->work;
        std::string url;
        char* effective = nullptr;
        curl_easy_getinfo(t->handle, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) url = effective;
        bool post = false;
        {
            std::lock_guard lock(w->m);
            w->final = true;
            w->transferOk = code == CURLE_OK && !w->batch->cancelled;
            if (!w->transferOk && w->error.empty())
                w->error = w->batch->cancelled ? "cancelled" : DescribeError(t->handle, code, t->errbuf, url);
            if (code == CURLE_HTTP_RETURNED_ERROR) {
                long status = 0;
                curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
                if (status == 416) w->dropPart = true;
            }
            if (!w->busy) post = w->busy = true;
        }
        if (post) PostHash(w);
    }

    void OnFileResult(FileResult r) {
        auto& w = *r.work;
        inFlight.erase(w.finalPath);
        auto it = std::find_if(batches.begin(), batches.end(), [&](auto& b) { return b->batch == w.batch; });
        if (it == batches.end()) return;
        BatchState& bs = **it;
        bs.active--;
        auto& batch = *bs.batch;
        if (r.ok) {
            batch.currentCount++;
            bs.accounted++;
            bs.renamed++;
            return;
        }
        // The bytes of a failed try no longer count; what stays in the part file is
        // counted again when the next try resumes from it.
        {
            std::lock_guard lock(w.m);
            batch.currentBytes -= static_cast<std::int64_t>(w.written);
        }
        if (batch.cancelled) {
            bs.accounted++;
            return;
        }
        if (++bs.tries[w.index] < batch.maxTries) {
            bs.pending.push_front(w.index);
            return;
        }
        bs.accounted++;
        batch.failedCount++;
        std::lock_guard lock(batch.errorMutex);
        if (batch.firstFailedFile.empty()) {
            batch.firstFailedFile = batch.files[w.index].name;
            batch.firstError = r.error;
        }
    }

    void Schedule() {
        for (auto it = batches.begin(); it != batches.end();) {
            BatchState& bs = **it;
            auto& batch = *bs.batch;
            if (batch.cancelled) {
                // Pending files are dropped; running ones end through their transfers.
                bs.accounted += static_cast<int>(bs.pending.size());
                bs.pending.clear();
            }
            std::size_t scanned = 0, limit = bs.pending.size();
            while (bs.active < batch.maxConcurrent && scanned < limit && !bs.pending.empty()) {
                std::size_t index = bs.pending.front();
                bs.pending.pop_front();
                ++scanned;
                const auto& f = batch.files[index];
                std::string finalPath = batch.bundleDir + "/" + f.name;
                if (inFlight.count(finalPath)) {
                    bs.pending.push_back(index);   // another downloader is fetching it
                    continue;
                }
                if (HasVerifiedName(finalPath, f.size)) {
                    batch.currentBytes += static_cast<std::int64_t>(f.size);
                    batch.currentCount++;
                    bs.accounted++;
                    continue;
                }
                StartFileTry(bs, index);
            }
            if (bs.accounted == static_cast<int>(batch.files.size()) && bs.active == 0) {
                // The download reports its end now; the disk catches up behind it.
                if (bs.journaled)
                    WorkerPool::Instance().Post(
                        [dir = batch.bundleDir, renamed = bs.renamed > 0] { CloseJournal(dir, renamed); }, -1);
                batch.finished = true;
                g_ioPending.fetch_sub(1);
                it = batches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // I/O thread, once a turn of the shared engine: new work in, results applied, files
    // scheduled, cancelled transfers ended.
    void Turn() {
        std::vector<std::shared_ptr<FetchJob>> fetches;
        std::vector<std::shared_ptr<DownloadBatch>> newOnes;
        std::vector<FileResult> done;
        bool cancel;
        {
            std::lock_guard lock(m);
            if (stop) return;
            fetches.swap(newFetches);
            newOnes.swap(newBatches);
            done.swap(results);
            cancel = cancelAll;
            cancelAll = false;
        }
        if (cancel) {
            for (auto& b : batches) b->batch->cancelled = true;
            for (auto& [e, t] : transfers) {
                if (t->fetch) t->fetch->cancelled = true;
                if (t->work) t->work->batch->cancelled = true;
            }
        }
        for (auto& f : fetches) StartFetch(std::move(f));
        for (auto& b : newOnes) {
            auto bs = std::make_unique<BatchState>();
            bs->batch = b;
            bs->tries.assign(b->files.size(), 0);
            for (std::size_t i = 0; i < b->files.size(); ++i) bs->pending.push_back(i);
            if (!b->files.empty()) {
                try {
                    OpenJournal(b->bundleDir, b->files);
                    bs->journaled = true;
                } catch (const std::exception& e) {
                    bs->pending.clear();
                    bs->accounted = static_cast<int>(b->files.size());
                    b->failedCount = static_cast<int>(b->files.size());
                    std::lock_guard lock(b->errorMutex);
                    b->firstFailedFile = b->files.front().name;
                    b->firstError = e.what();
                }
            }
            batches.push_back(std::move(bs));
        }
        for (auto& r : done) OnFileResult(std::move(r));
        Schedule();

        // Cancelled transfers are ended here rather than waiting for their servers.
        std::vector<std::shared_ptr<Transfer>> gone;
        for (auto& [e, t] : transfers)
            if ((t->fetch && t->fetch->cancelled) || (t->work && t->work->batch->cancelled)) gone.push_back(t);
        for (auto& t : gone) {
            transfers.erase(t->handle);
            t->easy = net::Engine::Instance().Remove(t->handle);
            if (t->fetch) FinishFetch(t, CURLE_ABORTED_BY_CALLBACK);
            else FinishFileTransfer(t, CURLE_ABORTED_BY_CALLBACK);
        }
        if (cancel) {
            // Nothing of ours runs any more: the kept-alive connections go too, when no
            // request of another layer still uses the engine.
            if (transfers.empty()) net::Engine::Instance().DropIdleConnections();
            std::lock_guard lock(m);
            cancelsDone++;
            cancelled.notify_all();
        }
    }

    // I/O thread, when the engine goes: running fetches end as cancelled.
    void Shutdown() {
        for (auto& [e, t] : transfers) {
            net::Engine::Instance().Remove(e);
            if (t->fetch) {
                t->fetch->error = "cancelled";
                FetchDone(*t->fetch);
            }
        }
        transfers.clear();
    }
};

TransferEngine::TransferEngine() : impl_(std::make_shared<Impl>()) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    net::Engine::Instance();  // made first, so it is destroyed after this engine
    WorkerPool::Instance();   // likewise
    impl_->hook = net::Engine::Instance().AddTurnHook([impl = impl_.get()] { impl->Turn(); });
}

TransferEngine::~TransferEngine() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stop = true;
    }
    net::Engine::Instance().Call([impl = impl_] {
        net::Engine::Instance().RemoveTurnHook(impl->hook);
        impl->Shutdown();
    });
}

TransferEngine& TransferEngine::Instance() {
    static TransferEngine engine;
    return engine;
}

void TransferEngine::Fetch(std::shared_ptr<FetchJob> job) {
    g_ioPending.fetch_add(1);
    {
        std::lock_guard lock(impl_->m);
        impl_->newFetches.push_back(std::move(job));
    }
    impl_->Wake();
}

void TransferEngine::Start(std::shared_ptr<DownloadBatch> batch) {
    g_ioPending.fetch_add(1);
    {
        std::lock_guard lock(impl_->m);
        impl_->newBatches.push_back(std::move(batch));
    }
    impl_->Wake();
}

void TransferEngine::Cancel(const std::shared_ptr<DownloadBatch>& batch) {
    batch->cancelled = true;
    impl_->Wake();
}

void TransferEngine::CancelAll() {
    std::unique_lock lock(impl_->m);
    impl_->cancelAll = true;
    std::uint64_t want = impl_->cancelsDone + 1;
    lock.unlock();
    impl_->Wake();
    lock.lock();
    // Bounded: the I/O thread answers within one turn of its loop.
    impl_->cancelled.wait_for(lock, std::chrono::seconds(2), [&] { return impl_->cancelsDone >= want; });
}

}  // namespace assets::detail
