#pragma once
// The client's one transfer engine: a libcurl multi handle driven by one I/O thread, shared by
// the web requests of this layer and the asset manager's fetches and downloads, so both reuse
// the same connections and the options every transfer must carry are set in one place.
//
//   Engine::Instance().Post([..] { ... });         // runs on the I/O thread at its next turn
//   auto easy = NewTransfer(url, Protocols::Web);  // owned; cleaned up when dropped
//   Engine::Instance().Add(std::move(easy), [..](CurlEasy e, CURLcode code) { ... });
//
// Everything but Post, Call, Wake and the CA bundle runs on the I/O thread only (from a posted
// task, a turn hook or a completion). A completion gets its handle back, already out of the
// multi handle. A removed transfer gets no completion.
//
// One engine at a time, made and ended by the runtime (runtime/runtime.h) before and after
// the services that use it; Instance() names it while it lives.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net {

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Where a transfer may go: Web is http and https only, also for every redirect; LocalFile is
// a file:// address and nothing else; WebOrFile lets a web address or a file:// one be asked
// for, while redirects stay within http and https.
enum class Protocols { Web, LocalFile, WebOrFile };

// A new transfer of `url` with the options every transfer shares: its protocols, redirects
// (up to maxRedirects, never into the local file system), no signals, peers and host names
// verified against the CA bundle. Throws std::runtime_error when none can be made.
CurlEasy NewTransfer(const std::string& url, Protocols protocols, long maxRedirects = 32);

class Engine {
public:
    // Starts the I/O thread. Throws std::logic_error while another engine lives, and
    // std::runtime_error when libcurl cannot make its multi handle.
    Engine();
    // Stops the I/O thread after its current turn; tasks it has not run are dropped.
    ~Engine();
    // The engine that lives now; throws std::logic_error when there is none (no runtime made).
    static Engine& Instance();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    using Completion = std::function<void(CurlEasy easy, CURLcode code)>;

    // Any thread: runs `task` on the I/O thread at its next turn.
    void Post(std::function<void()> task);
    // Runs `task` on the I/O thread and waits until it has returned, or until the ending
    // engine dropped it unrun; on the I/O thread itself, at once. Never returns while the task
    // may still run, so the task may hold what its caller is about to destroy.
    void Call(const std::function<void()>& task);
    // Any thread: the I/O thread takes a turn now rather than at its next poll.
    void Wake();
    // Any thread: how often the I/O thread was woken from its poll (by Post, Call and Wake).
    std::uint64_t WakeUps() const;

    // Runs `hook` on the I/O thread at every turn, after completions (a turn comes at least
    // every 100 ms). Returns a token for RemoveTurnHook. Any thread; a hook removed from the
    // I/O thread (a posted task, Call) does not run again.
    int AddTurnHook(std::function<void()> hook);
    void RemoveTurnHook(int token);

    // I/O thread: starts a transfer. On a failure to add it, `done` runs at once with
    // CURLE_FAILED_INIT.
    void Add(CurlEasy easy, Completion done);
    // I/O thread: stops a running transfer and returns its handle (null when not running).
    CurlEasy Remove(CURL* easy);
    // I/O thread: transfers running now.
    std::size_t Running() const;
    // I/O thread: drops the kept-alive connections at the end of this turn when no transfer
    // runs now (true then) and none is started meanwhile.
    bool DropIdleConnections();

    void SetCaBundle(std::string path);
    std::string CaBundle() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace net
