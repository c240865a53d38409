#pragma once
// A real HTTP server on 127.0.0.1 for network tests. It listens on an ephemeral port, runs
// in its own threads and stops in the destructor. Every path can be scripted (status, body,
// headers, delays, dropped connections, wrong bytes) and changed while the server runs.
//
//   testsupport::LoopbackServer server;
//   server.Route("/service.dat", {.body = "{}"});
//   server.ServeFolder("/cdn", tempDir.Path());                  // files with Range support
//   server.SetFault("/cdn/a.bundle", {.failFirst = 2});           // 500 for the first two
//   server.SetFault("/cdn/b.bundle", {.dropAfterBytes = 100});    // cut after 100 bytes
//   fetch(server.Url("/cdn/a.bundle"));
//   EXPECT_EQ(server.Count("/cdn/a.bundle"), 3);
//
// Delays and stalls are real time: use them only where a test is about I/O timing. They end
// early when the server stops, so a stalled test never hangs the destructor.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib { struct Request; }

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How a reply leaves the server. Byte offsets count bytes of this reply's body as sent
// (after any Range was applied).
struct Delivery {
    double delaySeconds = 0;                    // wait before answering at all
    bool dropBeforeReply = false;               // close the connection without a single byte
    std::optional<std::size_t> dropAfterBytes{};  // full headers, then close after N body bytes
    std::optional<std::size_t> stallAfterBytes{}; // pause for stallSeconds after N body bytes
    double stallSeconds = 0;
    std::optional<std::size_t> corruptAt{};       // this body byte is sent with its bits flipped
};

struct Reply {
    int status = 200;
    std::string body{};
    std::string contentType = "text/plain";
    HeaderList headers{};
    Delivery delivery{};
};

// Fault injected on a path (served from a folder or routed). The first `failFirst` requests are
// answered with `failStatus`; after that, `delivery` applies to the next `times` requests
// (-1: to all of them); later requests are served normally.
struct Fault {
    int failFirst = 0;
    int failStatus = 500;
    Delivery delivery{};
    int times = -1;
};

struct SeenRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent, with the query
    std::string range;   // the Range header, empty when absent
    std::string body{};
    std::multimap<std::string, std::string> headers;
};

// Certificate and private key (PEM files) for an https server.
struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
};

// A self-signed certificate for 127.0.0.1 written into `folder` (by the openssl tool);
// nullopt when the tool is not there.
std::optional<TlsFiles> MakeTestCertificate(const std::filesystem::path& folder);

class LoopbackServer {
public:
    // Handler for a path: the request and its 1-based number among requests for that path.
    using Handler = std::function<Reply(const httplib::Request& request, int number)>;

    LoopbackServer();
    // An https server with that certificate (its BaseUrl starts with "https://").
    explicit LoopbackServer(const TlsFiles& tls);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const;
    std::string BaseUrl() const;                 // "http://127.0.0.1:<port>" (or https)
    std::string Url(const std::string& path) const;

    // All of these may be called at any time, also while requests are in flight.
    void Route(const std::string& path, Reply reply);      // exact path, any method
    void Handle(const std::string& path, Handler handler); // exact path, computed reply
    void Remove(const std::string& path);
    // Files below `folder` are served under `urlPrefix` ("/cdn" → "/cdn/sub/file.bin"), with
    // single Range requests answered 206 (416 when unsatisfiable). Names with ".." are refused.
    void ServeFolder(const std::string& urlPrefix, const std::filesystem::path& folder);
    void SetFault(const std::string& path, Fault fault);
    void ClearFault(const std::string& path);

    int Count(const std::string& path) const;    // requests seen for the path
    int TotalCount() const;
    std::vector<SeenRequest> Requests() const;   // in arrival order
    void ResetCounts();

private:
    void Start();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    // Writes a file (parent folders created) and returns its full path.
    std::filesystem::path Write(const std::filesystem::path& relative, const std::string& content) const;
    static std::string Read(const std::filesystem::path& file);
private:
    std::filesystem::path path_;
};

}  // namespace testsupport
