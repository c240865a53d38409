#include "support/loopback_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/file.h"

namespace testsupport {

namespace {

int LocalPort(int fd, bool peer) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0 || addr.ss_family != AF_INET) return -1;
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

// The server socket of the connection a request came in on. The server library does not hand
// the socket to handlers, so it is found by its two port numbers; shutting it down is how a
// reply is cut short without any bytes, which the library itself cannot do.
int FindConnection(int localPort, int remotePort) {
    rlimit lim{};
    int maxFd = 4096;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        maxFd = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 65536));
    for (int fd = 0; fd < maxFd; ++fd) {
        if (LocalPort(fd, true) == remotePort && LocalPort(fd, false) == localPort) return fd;
    }
    return -1;
}

// Every connection accepted on the port: idle keep-alive connections hold a worker each,
// and the server would otherwise wait out their keep-alive time when it stops.
void CutAllConnections(int localPort) {
    rlimit lim{};
    int maxFd = 4096;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        maxFd = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 65536));
    for (int fd = 0; fd < maxFd; ++fd)
        if (LocalPort(fd, false) == localPort && LocalPort(fd, true) > 0) ::shutdown(fd, SHUT_RDWR);
}

// The server library listens with a backlog of 5: more simultaneous connection attempts get
// their handshakes dropped and retried a second later. The listening socket gets a full one.
void WidenBacklog(int localPort) {
    rlimit lim{};
    int maxFd = 4096;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        maxFd = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 65536));
    for (int fd = 0; fd < maxFd; ++fd) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (LocalPort(fd, false) == localPort && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 &&
            listening)
            ::listen(fd, SOMAXCONN);
    }
}

void CutConnection(const httplib::Request& req) {
    int fd = FindConnection(req.local_port, req.remote_port);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::string PathOnly(const std::string& path) {
    auto q = path.find('?');
    return q == std::string::npos ? path : path.substr(0, q);
}

std::optional<std::string> ReadFile(const std::filesystem::path& file) { return core::ReadWholeFile(file); }

// One "bytes=a-b" / "bytes=a-" / "bytes=-n" range on a 200 reply: 206 with Content-Range, or
// 416 when it cannot be satisfied. Several ranges at once are answered with the whole body.
void ApplyRange(const httplib::Request& req, Reply& reply) {
    if (reply.status != 200 || req.ranges.size() != 1) return;
    const auto size = static_cast<long long>(reply.body.size());
    long long first = req.ranges[0].first, last = req.ranges[0].second;
    if (first < 0) {  // suffix: the last n bytes
        first = last > 0 ? std::max(0LL, size - last) : size;
        last = size - 1;
    } else if (last < 0 || last >= size) {
        last = size - 1;
    }
    if (first >= size || last < first) {
        reply.status = 416;
        reply.body.clear();
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                    std::to_string(size));
    reply.body = reply.body.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
}

}  // namespace

struct LoopbackServer::Impl {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    std::condition_variable stopCv;
    bool stopping = false;

    std::map<std::string, Handler> handlers;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    struct FaultState { Fault fault; int seen = 0; };
    std::map<std::string, FaultState> faults;
    std::map<std::string, int> counts;
    std::vector<SeenRequest> requests;

    // Waits real time, ending early when the server stops. False when stopping.
    bool Wait(double seconds) {
        std::unique_lock lock(mutex);
        return !stopCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
    }

    void Serve(const httplib::Request& req, httplib::Response& res);
    std::optional<Reply> FromFolder(const std::string& path) const;
    void Send(const httplib::Request& req, httplib::Response& res, Reply reply);
};

std::optional<Reply> LoopbackServer::Impl::FromFolder(const std::string& path) const {
    for (const auto& [prefix, folder] : folders) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 || path[prefix.size()] != '/')
            continue;
        std::filesystem::path rel(path.substr(prefix.size() + 1));
        bool bad = rel.empty() || rel.is_absolute();
        for (const auto& part : rel) bad = bad || part == "..";
        if (bad) return Reply{.status = 403, .body = "forbidden"};
        auto content = ReadFile(folder / rel);
        if (!content || std::filesystem::is_directory(folder / rel)) continue;
        return Reply{.status = 200, .body = std::move(*content), .contentType = "application/octet-stream"};
    }
    return std::nullopt;
}

void LoopbackServer::Impl::Serve(const httplib::Request& req, httplib::Response& res) {
    const std::string path = PathOnly(req.path);
    Handler handler;
    int number = 0;
    std::optional<Fault> fault;
    {
        std::lock_guard lock(mutex);
        number = ++counts[path];
        SeenRequest seen{req.method, path, req.target, req.get_header_value("Range"), req.body, {}};
        for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
        requests.push_back(std::move(seen));
        if (auto it = handlers.find(path); it != handlers.end()) handler = it->second;
        if (auto it = faults.find(path); it != faults.end()) {
            auto& st = it->second;
            int n = st.seen++;
            if (n < st.fault.failFirst) {
                Fault f;
                f.failStatus = st.fault.failStatus;
                f.failFirst = 1;
                fault = f;
            } else if (st.fault.times < 0 || n - st.fault.failFirst < st.fault.times) {
                fault = st.fault;
                fault->failFirst = 0;
            }
        }
    }

    Reply reply;
    if (fault && fault->failFirst > 0) {
        reply = Reply{.status = fault->failStatus, .body = "injected failure"};
    } else {
        if (handler) {
            reply = handler(req, number);
        } else {
            std::optional<Reply> file;
            {
                std::lock_guard lock(mutex);
                file = FromFolder(path);
            }
            reply = file ? std::move(*file) : Reply{.status = 404, .body = "not found"};
        }
        if (fault) reply.delivery = fault->delivery;
    }
    Send(req, res, std::move(reply));
}

void LoopbackServer::Impl::Send(const httplib::Request& req, httplib::Response& res, Reply reply) {
    const Delivery d = reply.delivery;
    if (d.delaySeconds > 0 && !Wait(d.delaySeconds)) {
        CutConnection(req);
        return;
    }
    if (d.dropBeforeReply) {
        CutConnection(req);
        res.status = 500;  // never reaches the client
        return;
    }
    ApplyRange(req, reply);
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    // The library would slice any body (a 500 one too) by the request's range; ranges are
    // applied above, to successful replies only, so it must not see them again. The request
    // object is the library's own non-const local.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = reply.status;
    const bool plain = !d.dropAfterBytes && !d.stallAfterBytes && !d.corruptAt;
    if (plain) {
        res.set_content(reply.body, reply.contentType);
        return;
    }
    auto body = std::make_shared<std::string>(std::move(reply.body));
    auto sent = std::make_shared<std::size_t>(0);
    const int localPort = req.local_port, remotePort = req.remote_port;
    res.set_content_provider(
        body->size(), reply.contentType,
        [this, body, sent, d, localPort, remotePort](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Sends at most up to the next point where something is due (cut, stall, flip).
            std::size_t n = std::min<std::size_t>(length, 16 * 1024);
            auto limitTo = [&](std::optional<std::size_t> at) {
                if (at && *at > *sent) n = std::min(n, *at - *sent);
            };
            limitTo(d.dropAfterBytes);
            limitTo(d.stallAfterBytes);
            if (d.corruptAt && *d.corruptAt >= *sent) limitTo(*d.corruptAt + 1);
            if (d.dropAfterBytes && *sent >= *d.dropAfterBytes) {
                int fd = FindConnection(localPort, remotePort);
                if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
                return false;
            }
            if (d.stallAfterBytes && *sent == *d.stallAfterBytes && d.stallSeconds > 0) {
                if (!Wait(d.stallSeconds)) return false;
            }
            std::string chunk = body->substr(offset, n);
            if (d.corruptAt && *d.corruptAt >= *sent && *d.corruptAt < *sent + n)
                chunk[*d.corruptAt - *sent] = static_cast<char>(~chunk[*d.corruptAt - *sent]);
            if (!sink.write(chunk.data(), chunk.size())) return false;
            *sent += n;
            return true;
        });
}

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::Server>();
    Start();
}

LoopbackServer::LoopbackServer(const TlsFiles& tls) : impl_(std::make_unique<Impl>()) {
    impl_->server = std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.privateKey.c_str());
    if (!impl_->server->is_valid()) throw std::runtime_error("loopback server: unusable certificate or key");
    impl_->tls = true;
    Start();
}

void LoopbackServer::Start() {
    std::signal(SIGPIPE, SIG_IGN);
    auto& s = *impl_->server;
    // Enough workers that many parallel transfers, some of them delayed, all make progress.
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Serve(req, res); };
    s.Get(".*", serve);
    s.Post(".*", serve);
    s.Put(".*", serve);
    s.Delete(".*", serve);
    impl_->port = s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("loopback server: cannot bind to 127.0.0.1");
    WidenBacklog(impl_->port);
    impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
    // stop() only works once the accept loop runs.
    for (int i = 0; i < 5000 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!s.is_running()) throw std::runtime_error("loopback server: did not start");
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopCv.notify_all();
    impl_->server->stop();
    CutAllConnections(impl_->port);
    if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackServer::Port() const { return impl_->port; }
std::string LoopbackServer::BaseUrl() const {
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}
std::string LoopbackServer::Url(const std::string& path) const {
    return BaseUrl() + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void LoopbackServer::Route(const std::string& path, Reply reply) {
    Handle(path, [reply = std::move(reply)](const httplib::Request&, int) { return reply; });
}
void LoopbackServer::Handle(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[path] = std::move(handler);
}
void LoopbackServer::Remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers.erase(path);
}
void LoopbackServer::ServeFolder(const std::string& urlPrefix, const std::filesystem::path& folder) {
    std::string prefix = urlPrefix;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    std::lock_guard lock(impl_->mutex);
    impl_->folders.emplace_back(prefix, folder);
}
void LoopbackServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[path] = Impl::FaultState{std::move(fault), 0};
}
void LoopbackServer::ClearFault(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.erase(path);
}
int LoopbackServer::Count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->counts.find(path);
    return it == impl_->counts.end() ? 0 : it->second;
}
int LoopbackServer::TotalCount() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->requests.size());
}
std::vector<SeenRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}
void LoopbackServer::ResetCounts() {
    std::lock_guard lock(impl_->mutex);
    impl_->counts.clear();
    impl_->requests.clear();
}

std::optional<TlsFiles> MakeTestCertificate(const std::filesystem::path& folder) {
    TlsFiles files{folder / "cert.pem", folder / "key.pem"};
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                files.privateKey.string() + "' -out '" + files.certificate.string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(files.certificate)) return std::nullopt;
    return files;
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0; i < 100; ++i) {
        auto candidate = base / ("quorv-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
std::filesystem::path TempDir::Write(const std::filesystem::path& relative, const std::string& content) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}
std::string TempDir::Read(const std::filesystem::path& file) {
    auto content = ReadFile(file);
    if (!content) throw std::runtime_error("cannot read " + file.string());
    return *content;
}

}  // namespace testsupport
