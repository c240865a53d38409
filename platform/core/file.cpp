#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "core/handles.h"
#include "core/utf8.h"

namespace core {

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t spareCapacity) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // Sized from the file when it tells its size; a file that grows, or one of /proc that
    // tells none, is read on to its end all the same.
    struct stat st;
    std::size_t expect = 0;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) expect = static_cast<std::size_t>(st.st_size);
    std::string bytes;
    bytes.reserve(expect + std::max<std::size_t>(spareCapacity, 1));
    // One byte past the told size, so the first read that ends there finds the end.
    bytes.resize(expect > 0 ? expect + 1 : 4096);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(done * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A directory opens but does not read; neither does a file behind a failing device.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    if (bytes.capacity() < done + spareCapacity) bytes.reserve(done + spareCapacity);
    return bytes;
}

std::string KeyValueField(const std::string& path, std::string_view key) {
    const std::optional<std::string> text = ReadWholeFile(path);
    if (!text) return {};
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.starts_with(key)) continue;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) return std::string(utf8::TrimView(line.substr(colon + 1)));
    }
    return {};
}

namespace {

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;   // a write that takes nothing and names no reason
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    // Unique per writer, so two writers of one path never share a temporary file.
    static std::atomic<unsigned> counter{0};
    const std::string tmp = fmt::format("{}.tmp{}-{}", path, ::getpid(), counter.fetch_add(1));
    const auto fail = [&](bool made) {
        const int reason = errno;
        if (made) ::unlink(tmp.c_str());
        throw std::runtime_error(fmt::format("cannot write \"{}\": {}", path, std::strerror(reason)));
    };
    // A fresh file of our own: never through a link or into another entry left at the name.
    ::unlink(tmp.c_str());
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) fail(false);
    // On the disk before the name, so a crash leaves the old file or the whole new one.
    if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) fail(true);
    if (::close(fd.release()) != 0) fail(true);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(true);
    SyncFolder(ParentFolder(path));
}

UniqueFd OpenFolder(const std::string& path) { return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

void SyncFolder(const std::string& path) {
    if (const UniqueFd fd = OpenFolder(path)) ::fsync(fd.get());
}

}  // namespace core
