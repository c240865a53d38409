// quorv-devserver: a static content host for the demo and for fault tests.
//
//   quorv-devserver --root DIR [--port 0] [--port-file F] [--delay-ms N] [--fail-first N]
//                   [--drop-after BYTES] [--stall-after BYTES] [--corrupt] [--fault-match TEXT]
//
// Serves the files below DIR on 127.0.0.1 (with byte ranges). The fault options apply to every
// path that contains --fault-match (all paths when it is not given). It runs until SIGINT/SIGTERM.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>
#include <httplib.h>

namespace fs = std::filesystem;

namespace {

// Settings for the injected faults, fixed once the options are parsed and then read by the request
// handlers. The byte limits use -1 for off because 0 has a meaning: cut or stall before the first
// body byte.
struct Faults {
    int delayMs = 0;
    int failFirst = 0;
    long long dropAfter = -1;
    long long stallAfter = -1;
    bool corrupt = false;
    std::string match;
};

// A signal handler is a plain function without captures, so it can reach the server in main only
// through a global.
httplib::Server* g_server = nullptr;

void StopOnSignal(int) {
    if (g_server) g_server->stop();
}

// Maps a request path to a file below root; empty when the path leaves the root or is no file.
fs::path Resolve(const fs::path& root, const std::string& requestPath) {
    // Leading slashes must go, because joining root with an absolute path would drop root
    // altogether.
    std::string rel = requestPath;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    // Resolves ".." and symbolic links before the comparison, so a link inside the root that
    // points outside it is judged by its target and refused.
    fs::path candidate = fs::weakly_canonical(root / rel);
    auto rootText = root.string();
    auto text = candidate.string();
    if (text.compare(0, rootText.size(), rootText) != 0) return {};
    // A shared prefix is not enough: with the root /srv/data, the path /srv/data2/x passes the
    // test above but has '2' where a '/' must stand.
    if (text.size() > rootText.size() && text[rootText.size()] != '/') return {};
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return {};
    return candidate;
}

// The extension is compared with its case, so ".PNG" falls through to the general binary type.
std::string ContentType(const fs::path& p) {
    auto ext = p.extension().string();
    if (ext == ".json" || ext == ".dat") return "application/json";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return "application/octet-stream";
}

}  // namespace

// Binds the port before announcing it, then blocks in the server loop. The handler applies the
// faults in a fixed order: the delay, the counted 500 answers, then the lookup of the file, with
// the byte faults left to the content provider.
int main(int argc, char** argv) {
    CLI::App app{"Static content host for the demo and fault tests"};
    std::string root;
    int port = 0;
    std::string portFile;
    Faults faults;
    app.add_option("--root", root, "folder to serve")->required()->check(CLI::ExistingDirectory);
    app.add_option("--port", port, "port on 127.0.0.1 (0: a free one)");
    app.add_option("--port-file", portFile, "write the port number into this file once listening");
    app.add_option("--delay-ms", faults.delayMs, "wait before each answer");
    app.add_option("--fail-first", faults.failFirst, "answer 500 to the first N requests of each path");
    app.add_option("--drop-after", faults.dropAfter, "close the connection after this many body bytes");
    app.add_option("--stall-after", faults.stallAfter, "stop sending after this many body bytes (until stopped)");
    app.add_flag("--corrupt", faults.corrupt, "serve wrong bytes (every 4096th byte flipped)");
    app.add_option("--fault-match", faults.match, "apply the faults only to paths containing this text");
    CLI11_PARSE(app, argc, argv);

    // Resolve compares text prefixes against canonical paths, so the root must be canonical as
    // well.
    const fs::path rootPath = fs::canonical(root);
    // Handlers run on the server's worker threads, so the map of counts needs a lock.
    std::mutex countsMutex;
    std::map<std::string, int> counts;
    std::atomic<bool> stopping{false};

    httplib::Server server;
    g_server = &server;
    server.Get(R"(/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
        const bool faulty = faults.match.empty() || req.path.find(faults.match) != std::string::npos;
        // Done before the lock is taken, so one delayed request does not hold up the others; the
        // 500 and 404 answers are delayed as well.
        if (faulty && faults.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(faults.delayMs));
        if (faulty && faults.failFirst > 0) {
            std::lock_guard lock(countsMutex);
            // With failFirst 2 a path sees counts 0 and 1 and fails twice, and the third request
            // goes on. The count comes before the file lookup, so a missing file also answers 500
            // first, and a range request counts like any other.
            if (counts[req.path]++ < faults.failFirst) {
                res.status = 500;
                res.set_content("injected failure", "text/plain");
                return;
            }
        }
        fs::path file = Resolve(rootPath, req.path);
        if (file.empty()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        auto size = static_cast<size_t>(fs::file_size(file));
        // Shared because the provider is called after this handler has returned, and std::function
        // needs a callable that can be copied.
        auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
        res.set_content_provider(
            size, ContentType(file),
            [stream, faulty, &faults, &stopping](size_t offset, size_t length, httplib::DataSink& sink) {
                // The offset is a position in the file, not in the answer, so a range that starts
                // at or past the limit gets no body bytes. Returning false makes the server give
                // up the connection.
                if (faulty && faults.dropAfter >= 0 && static_cast<long long>(offset) >= faults.dropAfter) return false;
                if (faulty && faults.stallAfter >= 0 && static_cast<long long>(offset) >= faults.stallAfter) {
                    while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return false;
                }
                // Small pieces bound the memory per request and bring control back here to test
                // the limits. With dropAfter 100000 the pieces are 65536 and 34464 bytes, and the
                // next call, at offset 100000, drops. The subtractions below cannot go negative,
                // as the tests above have already turned away offsets at or past a limit.
                size_t chunk = std::min<size_t>(length, 64 * 1024);
                if (faulty && faults.dropAfter >= 0) chunk = std::min<size_t>(chunk, faults.dropAfter - offset);
                if (faulty && faults.stallAfter >= 0) chunk = std::min<size_t>(chunk, faults.stallAfter - offset);
                std::string buffer(chunk, '\0');
                stream->seekg(static_cast<std::streamoff>(offset));
                stream->read(buffer.data(), static_cast<std::streamsize>(chunk));
                if (faulty && faults.corrupt) {
                    // Chosen by file position, so the same bytes are wrong however the file is
                    // split into ranges or pieces. The length stays right, which leaves the
                    // content itself as the only sign of damage.
                    for (size_t i = 0; i < chunk; ++i)
                        if ((offset + i) % 4096 == 0) buffer[i] = static_cast<char>(~buffer[i]);
                }
                return sink.write(buffer.data(), buffer.size());
            });
    });

    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "quorv-devserver: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        // Written under another name and renamed, so a script waiting for the port file cannot
        // read it half written.
        std::ofstream out(portFile + ".tmp");
        out << bound << "\n";
        out.close();
        fs::rename(portFile + ".tmp", portFile);
    }
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    std::cerr << "quorv-devserver: serving " << rootPath.string() << " on http://127.0.0.1:" << bound << "\n";
    server.listen_after_bind();
    stopping = true;
    return 0;
}
