#include "assets/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "assets/builder.h"
#include "assets/cache_file.h"
#include "assets/journal.h"
#include "core/live_instance.h"
#include "net/curl_engine.h"

namespace assets::detail {

namespace {
void FetchDone(FetchJob& job) {
    job.done = true;
    IoPendingEnd();
}

// The engine that lives now, read by any thread that starts or cancels work.
core::LiveInstance<TransferEngine> g_transfers{"assets", "a", "transfer engine"};
}  // namespace

bool AllowedRemoteUrl(const std::string& url, bool allowFile) {
    auto starts = [&](const char* p) { return url.rfind(p, 0) == 0; };
    return starts("http://") || starts("https://") || (allowFile && starts("file://"));
}

namespace {

constexpr std::uint64_t kHashStep = 1 << 20;

// Received bytes travel to the part file in chunks: the I/O thread only copies them into a
// chunk, and a worker writes and hashes them, so the page-cache writes of every file do not
// all land on the one thread that also reads every socket.
constexpr std::size_t kChunkBytes = 256 * 1024;
// A transfer whose file has this much received and not yet written pauses until the worker
// has written it down to half: the memory a download holds stays bounded when the disk or
// the workers are slower than the network.
constexpr std::uint64_t kMaxQueuedBytes = 8 * kChunkBytes;
// A chunk that a slow transfer has not filled after this long goes to the part file as it is,
// so a client killed meanwhile loses at most this much of each transfer.
constexpr auto kMaxChunkAge = std::chrono::milliseconds(500);

struct Chunk {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

// Chunks are reused: a fresh 256 KiB buffer costs its page faults on every file.
class ChunkPool {
public:
    static ChunkPool& Instance() {
        // Buffers kept for the next file; the threads that return them end with the runtime.
        static ChunkPool pool;
        return pool;
    }
    Chunk Get() {
        Chunk c;
        {
            std::lock_guard lock(m_);
            if (!free_.empty()) {
                c.data = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!c.data) c.data = std::make_unique_for_overwrite<char[]>(kChunkBytes);
        return c;
    }
    void Put(Chunk& c) {
        if (!c.data) return;
        c.size = 0;
        std::lock_guard lock(m_);
        if (free_.size() < kKept) free_.push_back(std::move(c.data));
        c.data.reset();
    }
private:
    static constexpr std::size_t kKept = 32;
    std::mutex m_;
    std::vector<std::unique_ptr<char[]>> free_;
};

// One try of one file: the part file, the received bytes still on their way to it, and the
// hash of what it holds. Only one worker task runs for a file at a time (`busy`), so the
// part file's writes and the hash stay in the bytes' order.
struct FileWork {
    std::shared_ptr<DownloadBatch> batch;
    std::size_t index = 0;
    UniqueFd fd;
    std::string partPath, finalPath;
    std::uint64_t expectedSize = 0;
    Hash256 expected{};
    // I/O thread only.
    bool started = false;
    CURL* handle = nullptr;   // the transfer, while it runs
    Chunk tail;               // being filled; queued once full, old or when the transfer ends
    std::chrono::steady_clock::time_point tailSince;   // when its first byte came

    std::mutex m;
    std::uint64_t offset = 0;     // bytes already in the part file when the try began (hashed from the disk)
    std::uint64_t received = 0;   // bytes of the file counted so far: offset, then what the transfer gave
    std::deque<Chunk> queue;      // full chunks not yet written, in order
    std::uint64_t queued = 0;     // bytes received and not yet written (the queue and the tail)
    std::uint64_t stored = 0;     // bytes in the part file and hashed, in order
    bool paused = false;          // the transfer waits for the queue to drain
    bool restart = false;         // the server sent the whole file: the part file starts over
    bool busy = false;
    bool final = false;
    bool transferOk = false;
    bool ioFailed = false;
    bool dropPart = false;     // the server refused the range, or the part file cannot be read: the next try starts over
    std::string error;
    // The worker's.
    crypto_generichash_state state;
    std::uint64_t writeBackFrom = 0;   // the disk has been asked to write everything below this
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
    std::vector<std::shared_ptr<FileWork>> resumes;   // paused transfers whose files have caught up

    // I/O thread only.
    struct BatchState;
    struct Transfer {
        net::CurlEasy easy;     // with the engine while the transfer runs
        BatchState* slot = nullptr;   // a download's batch, whose number at once it counts in
        CURL* handle = nullptr;
        std::shared_ptr<FetchJob> fetch;
        std::size_t urlIndex = 0;
        bool tooLarge = false;   // a fetch's reply passed its limit
        std::shared_ptr<FileWork> work;
        Impl* impl = nullptr;
        char errbuf[CURL_ERROR_SIZE] = {};
    };
    struct BatchState {
        std::shared_ptr<DownloadBatch> batch;
        std::deque<std::size_t> pending;
        std::vector<int> tries;
        int active = 0;         // files being fetched or verified
        int transferring = 0;   // of those, files whose bytes are still coming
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
        auto& job = *t->fetch;
        size_t bytes = size * n;
        if (job.cancelled) return 0;
        if (bytes > job.maxBytes - job.body.size()) {
            t->tooLarge = true;
            return 0;
        }
        if (job.body.size() + bytes > job.body.capacity()) {
            // Room for the announced length at once, else doubling, never past the limit: a
            // reply refused at the limit has held no more than that.
            curl_off_t announced = -1;
            curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            std::uint64_t want = std::max<std::uint64_t>(job.body.capacity() * 2, job.body.size() + bytes);
            if (announced > 0 && static_cast<std::uint64_t>(announced) >= job.body.size() + bytes)
                want = static_cast<std::uint64_t>(announced);
            job.body.reserve(static_cast<std::size_t>(std::min(want, job.maxBytes)));
        }
        job.body.append(data, bytes);
        return bytes;
    }

    void StartFetchTry(std::shared_ptr<Transfer> t) {
        auto& job = *t->fetch;
        const std::string& url = job.urls[t->urlIndex];
        std::string().swap(job.body);   // an earlier try's reply may have been a long one
        t->tooLarge = false;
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
        // Refuses a reply whose announced length is too long before its body.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(job.maxBytes));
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
        const std::string& url = job->urls[t->urlIndex];
        std::string err = job->cancelled ? "cancelled"
                          : t->tooLarge || code == CURLE_FILESIZE_EXCEEDED
                              ? fmt::format("reply longer than the {} bytes this file may have ({})", job->maxBytes, url)
                              : DescribeError(t->handle, code, t->errbuf, url);
        if (!job->cancelled && t->urlIndex + 1 < job->urls.size()) {
            job->error = err;
            t->urlIndex++;
            t->errbuf[0] = 0;
            StartFetchTry(std::move(t));
            return;
        }
        job->ok = false;
        job->error = err;
        std::string().swap(job->body);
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
    // I/O thread: takes the transfer's bytes into chunks for the file's worker. Pauses the
    // transfer while too much of the file waits for the worker.
    static size_t FileWrite(char* data, size_t size, size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        auto& w = *t->work;
        size_t bytes = size * n;
        if (w.batch->cancelled) return 0;
        {
            std::lock_guard lock(w.m);
            if (w.ioFailed) return 0;   // the worker could not write: the try ends
            if (!w.started) {
                w.started = true;
                long status = 0;
                curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
                if (w.offset > 0 && status != 206) {
                    // The server sent the whole file instead of the rest: start over.
                    w.restart = true;
                    w.batch->currentBytes -= static_cast<std::int64_t>(w.received);
                    w.received = 0;
                    w.offset = 0;
                }
            }
            if (w.received + bytes > w.expectedSize) {
                w.error = fmt::format("received more than the {} bytes the manifest gives", w.expectedSize);
                return 0;
            }
            if (w.queued >= kMaxQueuedBytes) {
                w.paused = true;   // the worker resumes the transfer once it has caught up
                return CURL_WRITEFUNC_PAUSE;
            }
        }
        // The tail is this thread's until it is queued.
        std::vector<Chunk> full;
        for (size_t done = 0; done < bytes;) {
            if (!w.tail.data) {
                w.tail = ChunkPool::Instance().Get();
                w.tailSince = std::chrono::steady_clock::now();
            }
            size_t k = std::min(bytes - done, kChunkBytes - w.tail.size);
            std::memcpy(w.tail.data.get() + w.tail.size, data + done, k);
            w.tail.size += k;
            done += k;
            if (w.tail.size == kChunkBytes) full.push_back(std::exchange(w.tail, Chunk{}));
        }
        w.batch->currentBytes += static_cast<std::int64_t>(bytes);
        bool post = false;
        {
            std::lock_guard lock(w.m);
            w.received += bytes;
            w.queued += bytes;
            for (auto& c : full) w.queue.push_back(std::move(c));
            if (!w.busy && !w.queue.empty()) post = w.busy = true;
        }
        if (post) t->impl->PostStore(t->work);
        return bytes;
    }

    // I/O thread: hands a partly filled chunk that has waited too long to the file's worker.
    void QueueOldTails() {
        const auto now = std::chrono::steady_clock::now();
        for (auto& [e, t] : transfers) {
            if (!t->work) continue;
            FileWork& w = *t->work;
            if (!w.tail.data || w.tail.size == 0 || now - w.tailSince < kMaxChunkAge) continue;
            bool post = false;
            {
                std::lock_guard lock(w.m);
                w.queue.push_back(std::exchange(w.tail, Chunk{}));
                if (!w.busy) post = w.busy = true;
            }
            if (post) PostStore(t->work);
        }
    }

    void PostStore(std::shared_ptr<FileWork> work) {
        WorkerPool::Instance().Post([self = shared_from_this(), work] { self->StoreTask(work); }, 1);
    }

    // From a worker: the I/O thread resumes a paused transfer on its next turn.
    void PostResume(std::shared_ptr<FileWork> work) {
        {
            std::lock_guard lock(m);
            if (stop) return;
            resumes.push_back(std::move(work));
        }
        Wake();
    }

    // Runs on the worker pool: hashes what an earlier try left in the part file, then writes
    // and hashes the received chunks in order; when the try is over, verifies and publishes
    // the file or its failure.
    void StoreTask(const std::shared_ptr<FileWork>& wp) {
        FileWork& w = *wp;
        static thread_local std::vector<char> buffer(kHashStep);
        auto startWriteBack = [&](std::uint64_t upto) {
            // The disk starts on these bytes now, while the rest is still coming: the one flush
            // behind the batch then waits for little more than the last files.
            if (upto > w.writeBackFrom)
                ::sync_file_range(w.fd.get(), static_cast<off_t>(w.writeBackFrom),
                                  static_cast<off_t>(upto - w.writeBackFrom), SYNC_FILE_RANGE_WRITE);
            w.writeBackFrom = upto;
        };
        for (;;) {
            Chunk chunk;
            bool restart = false, resume = false;
            std::uint64_t stored, prefix;
            {
                std::lock_guard lock(w.m);
                if (w.restart) {
                    w.restart = false;
                    restart = true;
                    w.stored = 0;
                } else if (w.ioFailed || (w.stored >= w.offset && w.queue.empty())) {
                    if (w.paused && w.ioFailed) {
                        w.paused = false;   // so the transfer learns it has failed
                        resume = true;
                    }
                    if (!w.final) {
                        w.busy = false;
                        if (resume) PostResume(wp);
                        return;
                    }
                    if (resume) PostResume(wp);
                    break;
                } else if (w.stored >= w.offset) {
                    chunk = std::move(w.queue.front());
                    w.queue.pop_front();
                }
                stored = w.stored;
                prefix = w.offset;
            }
            if (restart) {
                if (::ftruncate(w.fd.get(), 0) != 0) {
                    std::lock_guard lock(w.m);
                    w.ioFailed = w.dropPart = true;
                    w.error = fmt::format("cannot truncate \"{}\"", w.partPath);
                }
                crypto_generichash_init(&w.state, nullptr, 0, 32);
                w.writeBackFrom = 0;
                continue;
            }
            if (!chunk.data) {
                // The bytes of an earlier try: hashed from the part file.
                std::uint64_t from = stored;
                bool readOk = true;
                while (from < prefix) {
                    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashStep, prefix - from));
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
                if (w.restart) continue;   // the file starts over: what was hashed no longer counts
                w.stored = from;
                w.writeBackFrom = from;   // an earlier try's bytes: on the disk or on their way
                if (!readOk) {
                    w.ioFailed = w.dropPart = true;
                    w.error = fmt::format("cannot read back \"{}\"", w.partPath);
                }
                continue;
            }
            bool writeOk = true;
            for (size_t done = 0; done < chunk.size;) {
                ssize_t k = ::pwrite(w.fd.get(), chunk.data.get() + done, chunk.size - done,
                                     static_cast<off_t>(stored + done));
                if (k <= 0) {
                    writeOk = false;
                    break;
                }
                done += static_cast<size_t>(k);
            }
            if (writeOk)
                crypto_generichash_update(&w.state, reinterpret_cast<unsigned char*>(chunk.data.get()), chunk.size);
            const int writeErrno = errno;
            const std::size_t size = chunk.size;
            ChunkPool::Instance().Put(chunk);
            {
                std::lock_guard lock(w.m);
                w.queued -= size;
                if (!writeOk) {
                    // What reached the part file stays for a ranged resume.
                    w.ioFailed = true;
                    w.error = fmt::format("cannot write \"{}\": {}", w.partPath, std::strerror(writeErrno));
                } else {
                    w.stored += size;
                    stored = w.stored;
                }
                if (w.paused && (w.ioFailed || w.queued <= kMaxQueuedBytes / 2)) {
                    w.paused = false;
                    resume = true;
                }
            }
            if (resume) PostResume(wp);
            if (writeOk && stored - w.writeBackFrom >= kHashStep) startWriteBack(stored);
        }
        // The try is over and everything received is written and hashed (or it failed).
        FileResult r;
        r.work = wp;
        std::string error;
        bool transferOk, dropPart;
        std::uint64_t stored;
        {
            std::lock_guard lock(w.m);
            error = w.error;
            transferOk = w.transferOk && !w.ioFailed;
            dropPart = w.dropPart;
            stored = w.stored;
            for (auto& c : w.queue) ChunkPool::Instance().Put(c);
            w.queue.clear();
            w.queued = 0;
        }
        startWriteBack(stored);
        if (!transferOk) {
            if (dropPart) ::unlink(w.partPath.c_str());
            r.error = error;   // otherwise the part file stays for a ranged resume
        } else if (stored != w.expectedSize) {
            ::unlink(w.partPath.c_str());
            r.error = fmt::format("size mismatch: got {} bytes, the manifest gives {}", stored, w.expectedSize);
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
        w->received = have;
        batch->currentBytes += static_cast<std::int64_t>(have);
        if (have == f.size) {
            // Complete from an earlier run: only the verification is left.
            w->final = true;
            w->transferOk = true;
            w->busy = true;
            PostStore(w);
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
        t->slot = &bs;
        bs.transferring++;
        w->handle = e;
        if (have > 0) {
            // What an earlier try left is hashed while the rest comes in.
            w->busy = true;
            PostStore(w);
        }
        Run(std::move(t));
    }

    void FinishFileTransfer(const std::shared_ptr<Transfer>& t, CURLcode code) {
        auto w = t->work;
        // The next file may start while this one is verified (its batch outlives its files).
        if (t->slot) t->slot->transferring--;
        t->slot = nullptr;
        std::string url;
        char* effective = nullptr;
        curl_easy_getinfo(t->handle, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) url = effective;
        w->handle = nullptr;
        bool post = false;
        {
            std::lock_guard lock(w->m);
            if (w->tail.size > 0) w->queue.push_back(std::move(w->tail));
            ChunkPool::Instance().Put(w->tail);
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
        if (post) PostStore(w);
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
            batch.currentBytes -= static_cast<std::int64_t>(w.received);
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
            while (bs.transferring < batch.maxConcurrent && scanned < limit && !bs.pending.empty()) {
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
                IoPendingEnd();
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
        std::vector<std::shared_ptr<FileWork>> resume;
        bool cancel;
        {
            std::lock_guard lock(m);
            if (stop) return;
            fetches.swap(newFetches);
            newOnes.swap(newBatches);
            done.swap(results);
            resume.swap(resumes);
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
                    std::vector<std::string> names;
                    names.reserve(b->files.size());
                    for (const auto& f : b->files) names.push_back(f.name);
                    OpenJournal(b->bundleDir, names);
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
        for (auto& w : resume) {
            // Only a transfer still running for that try; an ended one has nothing to resume.
            auto it = w->handle ? transfers.find(w->handle) : transfers.end();
            if (it != transfers.end() && it->second->work == w) curl_easy_pause(w->handle, CURLPAUSE_CONT);
        }
        QueueOldTails();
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
    // Both throw without one: this engine runs on their threads.
    WorkerPool::Instance();
    net::Engine& io = net::Engine::Instance();
    g_transfers.Claim(this);
    impl_->hook = io.AddTurnHook([weak = std::weak_ptr<Impl>(impl_)] {
        if (auto impl = weak.lock()) impl->Turn();
    });
}

TransferEngine::~TransferEngine() {
    g_transfers.Release(this);
    {
        std::lock_guard lock(impl_->m);
        impl_->stop = true;
    }
    net::Engine::Instance().Call([impl = impl_] {
        net::Engine::Instance().RemoveTurnHook(impl->hook);
        impl->Shutdown();
    });
}

TransferEngine& TransferEngine::Instance() { return g_transfers.Get(); }

void TransferEngine::Fetch(std::shared_ptr<FetchJob> job) {
    IoPendingBegin();
    {
        std::lock_guard lock(impl_->m);
        impl_->newFetches.push_back(std::move(job));
    }
    impl_->Wake();
}

void TransferEngine::Start(std::shared_ptr<DownloadBatch> batch) {
    IoPendingBegin();
    {
        std::lock_guard lock(impl_->m);
        impl_->newBatches.push_back(std::move(batch));
    }
    impl_->Wake();
}

void TransferEngine::Cancel(const std::shared_ptr<DownloadBatch>& batch) {
    batch->cancelled = true;
    if (TransferEngine* engine = g_transfers.Current()) engine->impl_->Wake();
}

void TransferEngine::CancelAll() {
    TransferEngine* engine = g_transfers.Current();
    if (!engine) return;   // ended: nothing of ours runs
    Impl& impl = *engine->impl_;
    std::unique_lock lock(impl.m);
    impl.cancelAll = true;
    std::uint64_t want = impl.cancelsDone + 1;
    lock.unlock();
    impl.Wake();
    lock.lock();
    // Bounded: the I/O thread answers within one turn of its loop.
    impl.cancelled.wait_for(lock, std::chrono::seconds(2), [&] { return impl.cancelsDone >= want; });
}

}  // namespace assets::detail
