/*
 * Writes a configuration, starts nginx as a child process and waits until it takes connections;
 * destroying the object ends that child. A failed spawn raises no error, so callers need to check
 * Running() after construction. They can then fetch from Url() and read AccessLog() to see which
 * ranges were asked for. The constructor sets the port and the process id that the other methods
 * share.
 */
#pragma once
// A real static server for the tests where one matters: nginx on an ephemeral loopback
// port, with its own configuration and prefix in a temporary folder, stopped at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace assets_test {

class Nginx {
public:
    // Gives an empty string when neither path is executable, so a test can find out beforehand
    // that there is no server to run.
    static std::string Binary() {
        for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
            if (::access(p, X_OK) == 0) return p;
        return {};
    }

    // Serves `root`; the access log records each request's Range header. Without `ranges`
    // it answers every request with the whole file (200), as some hosts do.
    Nginx(const std::filesystem::path& root, const std::filesystem::path& prefix, bool ranges = true) : prefix_(prefix) {
        std::filesystem::create_directories(prefix / "logs");
        port_ = FreePort();
        std::ofstream conf(prefix / "nginx.conf");
        // With daemon off the spawned process stays the master, so pid_ is the one to signal and
        // wait for. The temporary paths are moved below the prefix, away from the system's own
        // folders.
        conf << "daemon off; master_process on; worker_processes 1; pid " << (prefix / "nginx.pid").string() << ";\n"
             << "error_log " << (prefix / "logs/error.log").string() << ";\n"
             << "events { worker_connections 128; }\n"
             << "http { log_format r '$request_uri $status \"$http_range\"';\n"
             << " access_log " << (prefix / "logs/access.log").string() << " r;\n"
             << " client_body_temp_path " << (prefix / "t1").string() << "; proxy_temp_path " << (prefix / "t2").string()
             << "; fastcgi_temp_path " << (prefix / "t3").string() << "; uwsgi_temp_path " << (prefix / "t4").string()
             << "; scgi_temp_path " << (prefix / "t5").string() << ";\n"
             << " sendfile on; keepalive_requests 100000;\n"
             << (ranges ? "" : " max_ranges 0;\n")
             << " server { listen 127.0.0.1:" << port_ << "; root " << root.string() << "; } }\n";
        conf.close();
        std::string bin = Binary(), p = prefix.string(), c = (prefix / "nginx.conf").string();
        char* argv[] = {bin.data(), const_cast<char*>("-p"), p.data(), const_cast<char*>("-c"), c.data(), nullptr};
        // A failed spawn leaves pid_ unspecified, so it is put back to -1, which also skips the
        // wait. The wait sleeps at most 200 times 10 ms, 2 seconds in all.
        if (::posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        // Bounded wait until it accepts connections.
        for (int i = 0; i < 200 && pid_ > 0 && !Accepts(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Nginx() {
        // A pid of -1 would make kill signal every process it may reach, hence the check. waitpid
        // then reaps the child, so nginx has ended when the destructor returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool Running() const { return pid_ > 0 && Accepts(); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string AccessLog() const {
        std::ifstream in(prefix_ / "logs/access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // The port is left at 0, so bind picks a free one and getsockname reads it back. The socket is
    // closed so that nginx can bind the number.
    static int FreePort() {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }
    bool Accepts() const {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    std::filesystem::path prefix_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace assets_test
