#pragma once
// A real static content host for the tests where one matters: nginx on a free loopback port,
// started and stopped by scripts/nginx-host.sh (the launcher the benchmarks use too), with its
// configuration, logs and pid in a state folder of the test's own.
//
//   if (!testsupport::NginxHost::Available()) GTEST_SKIP() << "nginx is not installed";
//   testsupport::NginxHost host(root, dir / "nginx");
//   fetch(host.Url("/DefaultPackage/1.0.0/a.bundle"));
//   for (const auto& r : host.Requests()) ...   // target, status, Range header
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// One request as the host's access log has it.
struct HostRequest {
    std::string method;
    std::string target;  // as sent, with the query
    int status = 0;
    std::string range;   // the Range header, empty when absent
    // The last part of the target's path ("a.bundle").
    std::string FileName() const;
};

class NginxHost {
public:
    static bool Available();

    // Serves `root` until destroyed; without `ranges` every request gets the whole file (200).
    // Throws std::runtime_error with the launcher's output when nginx does not start.
    NginxHost(const std::filesystem::path& root, const std::filesystem::path& state, bool ranges = true);
    ~NginxHost();
    NginxHost(const NginxHost&) = delete;
    NginxHost& operator=(const NginxHost&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(const std::string& path = "") const;
    // Every request answered since the start, in order.
    std::vector<HostRequest> Requests() const;
    void Stop();

private:
    std::filesystem::path state_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace testsupport
