#pragma once
// What the end-to-end tests run: the built client, the demo staging script and content hosts
// (nginx through scripts/nginx-host.sh, or a throttled host of our own), all on loopback, and
// the checks on what the client left in its cache.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/nginx_host.h"

namespace e2e {

namespace fs = std::filesystem;

fs::path SourceDir();
fs::path BuildDir();
std::string ReadText(const fs::path& file);   // "" when absent

// A child process with stdin from /dev/null and stdout + stderr into one file.
class Process {
public:
    Process(const std::vector<std::string>& argv, const fs::path& output);
    ~Process();   // kills a child that still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool Running();
    // Exit status; 128 + signal for a child ended by a signal; -1 when it outlived the limit
    // (it is then killed).
    int Wait(std::chrono::milliseconds limit);
    void Kill(int signal);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

// Runs a command to its end (bounded); returns its exit status and leaves its output in `output`.
int Run(const std::vector<std::string>& argv, const fs::path& output, std::chrono::seconds limit = std::chrono::seconds(60));

// nginx serving `root` on a free loopback port until destroyed.
class NginxHost : public testsupport::NginxHost {
public:
    using testsupport::NginxHost::NginxHost;
    // Requests for bundle files answered with 200 or 206, per file name, since the start.
    std::map<std::string, int> BundleRequests() const;
};

// A static host of our own that sends bundle files slowly (chunks with a pause between them),
// so that a client can be killed in the middle of a download. Byte ranges are served.
class ThrottledHost {
public:
    ThrottledHost(const fs::path& root, std::size_t chunkBytes, std::chrono::milliseconds pause);
    ~ThrottledHost();
    std::string Url() const;
    // Bundle requests seen since the last ResetSeen.
    int BundleRequestsSeen() const { return bundleRequests_->load(); }
    void ResetSeen() { bundleRequests_->store(0); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<std::atomic<int>> bundleRequests_ = std::make_shared<std::atomic<int>>(0);
};

// A loopback port that nothing listens on.
int ClosedPort();

// The demo content as demo/stage.sh lays it out, for one test.
struct StageOptions {
    std::string url{};      // service record host
    std::string cdnUrl{};   // asset host (empty: the same as url)
    std::string version = "1.4.20";
    std::string label{};    // empty: "host <version>"
    int artFolders = 2;
    int artKib = 64;        // per folder
    bool debug = false;     // a debug service record: no agreement, no login
    bool host = true;
    bool streaming = true;
};

struct Layout {
    fs::path root;
    fs::path keys() const { return root / "keys"; }
    fs::path host() const { return root / "host"; }
    fs::path streaming() const { return root / "streaming"; }
    fs::path persistent() const { return root / "persistent"; }
    fs::path cache() const { return persistent() / "Packages/DefaultPackage"; }
    fs::path VersionDir(const std::string& version) const {
        return host() / "cdn/Android/20270101/DefaultPackage" / version;
    }
};

void Stage(const Layout& layout, const StageOptions& options);

// A signed manifest read and verified with the layout's public key.
struct ManifestView {
    std::string version;
    std::map<std::string, std::uint64_t> bundles;   // name → size
    std::map<std::string, std::string> bundleOf;    // asset location → bundle name
};
ManifestView HostManifest(const Layout& layout, const std::string& version);
ManifestView BuiltinManifest(const Layout& layout);

// Every problem with the cache: a bundle file that is not a bundle of the host's manifest of
// `version` or whose size or hash differs, a cached manifest whose signature does not verify,
// an active version without its manifest. Empty when everything verifies.
std::vector<std::string> VerifyCache(const Layout& layout, const std::string& version);
std::set<std::string> CachedBundles(const Layout& layout);

// Result of one client run.
struct ClientRun {
    int status = -1;
    std::string output;   // stdout and stderr
    std::string log;      // the --log file
    bool Saw(const std::string& text) const {
        return output.find(text) != std::string::npos || log.find(text) != std::string::npos;
    }
};

// Whether the client offers an option (read from its --help).
bool ClientSupports(const std::string& option);

std::vector<std::string> ClientCommand(const Layout& layout, const std::vector<std::string>& extra);
ClientRun RunClient(const Layout& layout, const std::vector<std::string>& extra,
                    std::chrono::seconds limit = std::chrono::seconds(90));

}  // namespace e2e
