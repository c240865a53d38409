/*
 * Runs nginx through a shell script and learns about it from the files in a state folder. The
 * constructor has the script start the server and then reads the port that Url builds addresses
 * on. Requests parses the access log anew on each call, and Stop, called at the latest by the
 * destructor, runs the script again to end the server.
 */
#include "support/nginx_host.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <sstream>
#include <stdexcept>

#include "core/file.h"

extern char** environ;

namespace testsupport {

namespace {

const char* const Launcher = QUORV_SOURCE_DIR "/scripts/nginx-host.sh";

std::string ReadText(const std::filesystem::path& file) { return core::ReadWholeFile(file).value_or(""); }

// Runs the launcher to its end with its output in `output`; its exit status, -1 when it did
// not run.
int RunLauncher(std::vector<std::string> args, const std::filesystem::path& output) {
    // These pointers lead into the strings' own buffers, so bash, script and args must stay
    // unchanged until the spawn call; the closing nullptr ends the list.
    std::vector<char*> argv;
    std::string bash = "/bin/bash", script = Launcher;
    argv.push_back(bash.data());
    argv.push_back(script.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order added: stdout must already point at the file here, or errors
    // would go to the caller's stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, bash.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A launcher killed by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string HostRequest::FileName() const {
    const std::string path = target.substr(0, target.find('?'));
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

bool NginxHost::Available() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (::access(p, X_OK) == 0) return true;
    return false;
}

NginxHost::NginxHost(const std::filesystem::path& root, const std::filesystem::path& state, bool ranges)
    : state_(state) {
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(state);
    const std::filesystem::path out = state.string() + ".out";
    std::vector<std::string> args{"start", root.string(), state.string()};
    if (!ranges) args.push_back("--no-ranges");
    if (RunLauncher(args, out) != 0) throw std::runtime_error("nginx did not start: " + ReadText(out));
    port_ = std::stoi(ReadText(state / "port"));
    running_ = true;
}

NginxHost::~NginxHost() { Stop(); }

void NginxHost::Stop() {
    if (!running_) return;
    // Cleared first, so the destructor does nothing after an explicit Stop.
    running_ = false;
    RunLauncher({"stop", state_.string()}, state_.string() + ".out");
}

std::string NginxHost::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::vector<HostRequest> NginxHost::Requests() const {
    // "GET /a/b.bundle?v=1 HTTP/1.1" 206 "bytes=100-"
    std::vector<HostRequest> out;
    std::istringstream in(ReadText(state_ / "logs/access.log"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line.front() != '"') continue;
        // The search starts past the opening quote; in the example above, the status is then read
        // from "206".
        const auto requestEnd = line.find("\" ", 1);
        if (requestEnd == std::string::npos) continue;
        std::istringstream request(line.substr(1, requestEnd - 1));
        HostRequest r;
        request >> r.method >> r.target;
        std::istringstream rest(line.substr(requestEnd + 2));
        rest >> r.status;
        const auto open = line.find('"', requestEnd + 2);
        // A missing quote carries npos on, leaving the range empty.
        const auto close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) r.range = line.substr(open + 1, close - open - 1);
        if (r.range == "-") r.range.clear();
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace testsupport
