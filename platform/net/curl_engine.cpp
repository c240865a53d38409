#include "net/curl_engine.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/live_instance.h"

namespace net {

namespace {
// The engine that lives now; read from any thread (workers wake it).
core::LiveInstance<Engine> g_engine{"net", "an", "I/O engine"};
}  // namespace

CurlEasy NewTransfer(const std::string& url, Protocols protocols, long maxRedirects) {
    CurlEasy easy(curl_easy_init());
    if (!easy) throw std::runtime_error("net: cannot create a transfer");
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    switch (protocols) {
        case Protocols::LocalFile:
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "file");
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
            break;
        case Protocols::Web:
        case Protocols::WebOrFile:
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols == Protocols::Web ? "http,https" : "http,https,file");
            // A server may redirect to another web address, never into the local file system.
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, maxRedirects);
            break;
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string ca = Engine::Instance().CaBundle(); !ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    return easy;
}

struct Engine::Impl {
    mutable std::mutex m;   // guards everything up to the I/O thread's own state
    CURLM* multi = nullptr; // replaced by DropIdleConnections, so Wake reads it under the mutex
    bool stopping = false;
    std::vector<std::function<void()>> tasks;
    std::map<int, std::shared_ptr<std::function<void()>>> hooks;
    int nextHook = 0;
    std::string caBundle;
    std::thread thread;
    std::atomic<std::thread::id> ioThread{};

    // I/O thread only.
    struct Running {
        CurlEasy easy;
        Completion done;
    };
    std::unordered_map<CURL*, Running> running;

    std::atomic<std::uint64_t> wakeUps{0};

    void WakeLocked() {
        if (multi && curl_multi_wakeup(multi) == CURLM_OK) ++wakeUps;
    }

    bool dropConnections = false;   // I/O thread: asked for by DropIdleConnections

    // The I/O thread alone replaces `multi`, so it reads it without the mutex.
    void Loop() {
        ioThread = std::this_thread::get_id();
        // Kept across turns, so an idle turn allocates nothing.
        std::vector<std::function<void()>> now;
        std::vector<std::shared_ptr<std::function<void()>>> turnHooks;
        for (;;) {
            {
                std::lock_guard lock(m);
                if (stopping) break;
                now.swap(tasks);
            }
            for (auto& task : now) task();
            now.clear();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* e = msg->easy_handle;
                const CURLcode code = msg->data.result;
                auto it = running.find(e);
                if (it == running.end()) continue;
                Running r = std::move(it->second);
                running.erase(it);
                curl_multi_remove_handle(multi, e);
                r.done(std::move(r.easy), code);
            }
            // Taken after the tasks, so a hook removed by one of them no longer runs.
            {
                std::lock_guard lock(m);
                for (auto& [token, hook] : hooks) turnHooks.push_back(hook);
            }
            for (auto& hook : turnHooks) (*hook)();
            turnHooks.clear();
            if (dropConnections && running.empty()) {
                // A new handle holds no kept-alive connection.
                if (CURLM* fresh = curl_multi_init()) {
                    std::lock_guard lock(m);
                    curl_multi_cleanup(multi);
                    multi = fresh;
                }
            }
            dropConnections = false;
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        for (auto& [e, r] : running) curl_multi_remove_handle(multi, e);
        running.clear();
    }
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {
    g_engine.Claim(this);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    if (!impl_->multi) {
        g_engine.Release(this);
        throw std::runtime_error("net: cannot create the transfer engine");
    }
    impl_->thread = std::thread([this] { impl_->Loop(); });
}

Engine::~Engine() {
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
        impl_->WakeLocked();
    }
    if (impl_->thread.joinable()) impl_->thread.join();
    // Dropped unrun: a Call waiting on one of them returns now.
    std::vector<std::function<void()>> unrun;
    {
        std::lock_guard lock(impl_->m);
        unrun.swap(impl_->tasks);
    }
    unrun.clear();
    curl_multi_cleanup(impl_->multi);
    g_engine.Release(this);
}

Engine& Engine::Instance() { return g_engine.Get(); }

void Engine::Post(std::function<void()> task) {
    std::lock_guard lock(impl_->m);
    if (impl_->stopping) return;   // the I/O thread takes no more turns: dropped unrun
    impl_->tasks.push_back(std::move(task));
    impl_->WakeLocked();
}

void Engine::Call(const std::function<void()>& task) {
    if (std::this_thread::get_id() == impl_->ioThread.load()) {
        task();
        return;
    }
    // Tells the caller once the posted task has run, or else when it is destroyed unrun (an
    // ending engine drops it). Either way nothing of the caller's is used after Call returns.
    struct Finished {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        void Set() {
            std::lock_guard lock(m);
            finished = true;
            cv.notify_all();
        }
    };
    struct Signal {
        explicit Signal(std::shared_ptr<Finished> s) : state(std::move(s)) {}
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        ~Signal() { state->Set(); }
        std::shared_ptr<Finished> state;
    };
    auto finished = std::make_shared<Finished>();
    Post([&task, signal = std::make_shared<Signal>(finished)] {
        task();
        signal->state->Set();
    });
    std::unique_lock lock(finished->m);
    finished->cv.wait(lock, [&] { return finished->finished; });
}

std::uint64_t Engine::WakeUps() const { return impl_->wakeUps.load(); }

void Engine::Wake() {
    std::lock_guard lock(impl_->m);
    impl_->WakeLocked();
}

int Engine::AddTurnHook(std::function<void()> hook) {
    std::lock_guard lock(impl_->m);
    int token = ++impl_->nextHook;
    impl_->hooks.emplace(token, std::make_shared<std::function<void()>>(std::move(hook)));
    impl_->WakeLocked();
    return token;
}

void Engine::RemoveTurnHook(int token) {
    std::lock_guard lock(impl_->m);
    impl_->hooks.erase(token);
}

void Engine::Add(CurlEasy easy, Completion done) {
    CURL* e = easy.get();
    if (CURLMcode rc = curl_multi_add_handle(impl_->multi, e); rc != CURLM_OK) {
        done(std::move(easy), CURLE_FAILED_INIT);
        return;
    }
    impl_->running.emplace(e, Impl::Running{std::move(easy), std::move(done)});
}

CurlEasy Engine::Remove(CURL* easy) {
    auto it = impl_->running.find(easy);
    if (it == impl_->running.end()) return nullptr;
    CurlEasy handle = std::move(it->second.easy);
    impl_->running.erase(it);
    curl_multi_remove_handle(impl_->multi, easy);
    return handle;
}

std::size_t Engine::Running() const { return impl_->running.size(); }

bool Engine::DropIdleConnections() {
    if (!impl_->running.empty()) return false;
    impl_->dropConnections = true;   // at the end of this turn, with nothing running
    return true;
}

void Engine::SetCaBundle(std::string path) {
    std::lock_guard lock(impl_->m);
    impl_->caBundle = std::move(path);
}

std::string Engine::CaBundle() const {
    std::lock_guard lock(impl_->m);
    return impl_->caBundle;
}

}  // namespace net
