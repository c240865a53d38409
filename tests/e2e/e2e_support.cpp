/*
 * Stages demo content, serves it on loopback, runs the client on it and checks the cache left
 * behind. Stage fills the folders of a Layout, RunClient starts the client on the same folders,
 * and VerifyCache compares the files on disk with the host's manifest. The script and the client
 * both run through Process, which appends their output to a file and reaps them by polling. The
 * manifest readers need the public key in the layout, so Stage comes first. RunClient leaves the
 * persistent folder alone, so a later client finds what an earlier one cached.
 */
#include "e2e/e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "assets/builder.h"
#include "assets/manifest.h"
#include "core/file.h"
#include "core/utf8.h"

extern char** environ;

namespace e2e {

fs::path SourceDir() { return QUORV_SOURCE_DIR; }
fs::path BuildDir() { return QUORV_BUILD_DIR; }

std::string ReadText(const fs::path& file) { return core::ReadWholeFile(file).value_or(""); }

// ----- processes -----

Process::Process(const std::vector<std::string>& argv, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Append mode without truncation: a file from an earlier run keeps its text, which is why
    // Stage and RunClient remove theirs first. Descriptor 2 is then duplicated from 1, so both
    // streams share one open file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so argv[0] has to be a path. It returns the error number
    // instead of setting errno, hence rc goes to strerror. The pointers in args belong to argv,
    // which outlives the call.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Process::~Process() {
    // A pid is signalled only while the child is unreaped, since the system may give a reaped pid
    // to another process. SIGKILL cannot be caught, so the blocking waitpid ends.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool Process::Running() {
    if (reaped_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    reaped_ = true;
    // A child that exits with 3 gives 3; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

int Process::Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Kill only sends the signal; the loop after it collects the child, so no zombie is
            // left. status_ then holds the signal's value, but this call returns -1, which tells a
            // timeout from a crash.
            Kill(SIGKILL);
            while (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void Process::Kill(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

int Run(const std::vector<std::string>& argv, const fs::path& output, std::chrono::seconds limit) {
    Process p(argv, output);
    return p.Wait(limit);
}

// ----- hosts -----

std::map<std::string, int> NginxHost::BundleRequests() const {
    std::map<std::string, int> seen;
    for (const auto& r : Requests()) {
        const std::string name = r.FileName();
        const bool bundle = name.size() > 7 && name.ends_with(".bundle");
        // A 404 is left out. A download resumed with a range adds one more to its file: a 200
        // followed by a 206 gives 2.
        if (bundle && (r.status == 200 || r.status == 206)) ++seen[name];
    }
    return seen;
}

struct ThrottledHost::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
};

ThrottledHost::ThrottledHost(const fs::path& root, std::size_t chunkBytes, std::chrono::milliseconds pause)
    : impl_(std::make_unique<Impl>()) {
    const fs::path base = fs::canonical(root);
    // The handler keeps its own shared_ptr to the counter, while impl is a plain pointer: the
    // destructor joins the server thread before Impl is freed.
    auto seen = bundleRequests_;
    Impl* impl = impl_.get();
    impl_->server.Get(R"(/(.*))", [=](const httplib::Request& req, httplib::Response& res) {
        std::string rel = req.matches[1];
        if (rel.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        std::error_code ec;
        fs::path file = fs::weakly_canonical(base / rel, ec);
        if (ec || !fs::is_regular_file(file, ec)) {
            res.status = 404;
            return;
        }
        const bool slow = file.extension() == ".bundle";
        // Counted before the body goes out, so a test that sees the number rise can act while the
        // transfer is still under way.
        if (slow) ++*seen;
        auto size = static_cast<std::size_t>(fs::file_size(file));
        // The content provider runs after this handler has returned and is kept in a
        // std::function, which needs copyable captures. An ifstream cannot be copied, hence the
        // shared_ptr.
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        res.set_content_provider(size, "application/octet-stream",
                                 [=](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (impl->stopping) return false;
                                     // httplib calls again with the new offset until the whole
                                     // length is sent. With 40000 bytes to send and chunks of
                                     // 16384, the writes are 16384, 16384 and 7232, each followed
                                     // by the pause; other files go out without one.
                                     std::size_t n = slow ? std::min(length, chunkBytes) : length;
                                     std::string buffer(n, '\0');
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     in->read(buffer.data(), static_cast<std::streamsize>(n));
                                     if (!sink.write(buffer.data(), n)) return false;
                                     if (slow) std::this_thread::sleep_for(pause);
                                     return true;
                                 });
    });
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    impl_->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Gives the new thread up to 2000 sleeps of 1 ms to enter its loop, so a client started next
    // finds a running server.
    for (int i = 0; i < 2000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ThrottledHost::~ThrottledHost() {
    // The flag makes a slow response give up at its next chunk, and stop ends the accept loop. The
    // join must come before impl_ is destroyed, because destroying a joinable std::thread
    // terminates the program.
    impl_->stopping = true;
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string ThrottledHost::Url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot reserve a loopback port");
    int port = ntohs(addr.sin_port);
    ::close(fd);   // bound but never listening: connections are refused
    return port;
}

// ----- content -----

void Stage(const Layout& layout, const StageOptions& o) {
    std::vector<std::string> argv = {"/bin/bash", (SourceDir() / "demo/stage.sh").string(),
                                     "--build", BuildDir().string(),
                                     "--keys", layout.keys().string(),
                                     "--url", o.url,
                                     "--version", o.version,
                                     "--art-folders", std::to_string(o.artFolders),
                                     "--art-kib", std::to_string(o.artKib)};
    if (!o.cdnUrl.empty()) argv.insert(argv.end(), {"--cdn-url", o.cdnUrl});
    if (!o.label.empty()) argv.insert(argv.end(), {"--label", o.label});
    if (o.debug) argv.push_back("--debug");
    if (o.host) argv.insert(argv.end(), {"--host", layout.host().string()});
    if (o.streaming) argv.insert(argv.end(), {"--streaming", layout.streaming().string()});
    fs::path out = layout.root / "stage.out";
    fs::remove(out);
    // Any status but 0 throws, including the -1 of a script that outlived Run's 60 seconds. The
    // old output file is gone by now, so the message holds this run's text only.
    if (Run(argv, out) != 0) throw std::runtime_error("stage.sh failed: " + ReadText(out));
}

namespace {

assets::PublicKey KeyOf(const Layout& layout) { return assets::ParsePublicKey(core::utf8::Trim(ReadText(layout.keys() / "quorv.pub"))); }

std::shared_ptr<const assets::Manifest> ReadManifest(const Layout& layout, const fs::path& dir,
                                                     const std::string& version) {
    std::string name = assets::Manifest::FileName("DefaultPackage", version);
    std::string bytes = ReadText(dir / name);
    std::string sig = ReadText(dir / assets::Manifest::SignatureFileName("DefaultPackage", version));
    return assets::VerifyAndParse(bytes, sig, KeyOf(layout), "DefaultPackage", version);
}

ManifestView ViewOf(const assets::Manifest& m) {
    ManifestView v;
    v.version = m.version;
    for (const auto& b : m.bundles) v.bundles[b.name] = b.size;
    // An asset refers to its bundle by index, and at() throws if that index is past the end of the
    // list.
    for (const auto& a : m.assets) v.bundleOf[std::string(a.location)] = m.bundles.at(a.bundle).name;
    return v;
}

}  // namespace

ManifestView HostManifest(const Layout& layout, const std::string& version) {
    return ViewOf(*ReadManifest(layout, layout.VersionDir(version), version));
}

ManifestView BuiltinManifest(const Layout& layout) {
    fs::path dir = layout.streaming() / "Packages/DefaultPackage";
    // The built-in version comes from the package's own version file, so callers need not know it.
    return ViewOf(*ReadManifest(layout, dir, core::utf8::Trim(ReadText(dir / "DefaultPackage.version"))));
}

// Checks what is present, not what is absent: a bundle missing from the cache is not reported, so
// tests compare CachedBundles with the expected set as well.
std::vector<std::string> VerifyCache(const Layout& layout, const std::string& version) {
    std::vector<std::string> problems;
    const fs::path cache = layout.cache();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache / "manifests", ec)) {
        std::string name = entry.path().filename().string();
        const std::string prefix = "DefaultPackage_", suffix = ".manifest";
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // DefaultPackage_1.4.20.manifest has 30 characters; 15 of prefix and 9 of suffix leave
        // 1.4.20. The length test above keeps the subtraction from wrapping.
        std::string stored = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        try {
            ReadManifest(layout, cache / "manifests", stored);
        } catch (const std::exception& e) {
            problems.push_back("manifest " + name + ": " + e.what());
        }
    }
    std::string active = core::utf8::Trim(ReadText(cache / "active.version"));
    if (!active.empty() && !fs::exists(cache / "manifests" / assets::Manifest::FileName("DefaultPackage", active)))
        problems.push_back("no manifest for the active version " + active);

    auto manifest = ReadManifest(layout, layout.VersionDir(version), version);
    std::map<std::string, const assets::BundleInfo*> byName;
    for (const auto& b : manifest->bundles) byName[b.name] = &b;
    for (const auto& entry : fs::directory_iterator(cache / "bundles", ec)) {
        std::string name = entry.path().filename().string();
        auto it = byName.find(name);
        if (it == byName.end()) {
            problems.push_back("bundle " + name + " is not in the manifest of " + version);
            continue;
        }
        std::string bytes = ReadText(entry.path());
        // The size test saves hashing a truncated file; a changed byte in a file of the right size
        // is left for the hash to find.
        if (bytes.size() != it->second->size || assets::HashBytes(bytes) != it->second->hash)
            problems.push_back("bundle " + name + " does not verify");
    }
    return problems;
}

std::set<std::string> CachedBundles(const Layout& layout) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(layout.cache() / "bundles", ec))
        names.insert(entry.path().filename().string());
    return names;
}

// ----- the client -----

bool ClientSupports(const std::string& option) {
    // The help text is fetched once per test process, on first use; the pid in the file name keeps
    // parallel processes apart.
    static const std::string help = [] {
        fs::path out = fs::temp_directory_path() / ("quorv-e2e-help-" + std::to_string(::getpid()));
        Run({(BuildDir() / "bin/quorv-client").string(), "--help"}, out);
        std::string text = ReadText(out);
        fs::remove(out);
        return text;
    }();
    // The character after the name guards against prefixes: --max is not found in a help text that
    // lists only --max-seconds.
    return help.find(option + " ") != std::string::npos || help.find(option + "\n") != std::string::npos ||
           help.find(option + ",") != std::string::npos;
}

std::vector<std::string> ClientCommand(const Layout& layout, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {(BuildDir() / "bin/quorv-client").string(),
                                     "--streaming-assets", layout.streaming().string(),
                                     "--persistent-data", layout.persistent().string(),
                                     "--log", (layout.root / "client.log").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

ClientRun RunClient(const Layout& layout, const std::vector<std::string>& extra, std::chrono::seconds limit) {
    fs::path out = layout.root / "client.out";
    // Process appends, so without these removals Saw could match text from an earlier run.
    fs::remove(out);
    fs::remove(layout.root / "client.log");
    ClientRun run;
    {
        Process p(ClientCommand(layout, extra), out);
        run.status = p.Wait(limit);
    }
    run.output = ReadText(out);
    run.log = ReadText(layout.root / "client.log");
    return run;
}

}  // namespace e2e
