#include "assets/cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

namespace assets::detail {

bool RemoveCacheEntry(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);   // does not follow the links inside
        if (ec) errno = ec.value();
        return !ec;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

int OpenCacheFile(const std::string& path, int flags) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it changes nothing for regular files.
    const int openFlags = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Something that keeps putting other entries at the name gets a few tries, not a loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), openFlags, 0644);
        if (fd < 0) {
            // ELOOP: a link at the name. EISDIR: a folder opened for writing. ENXIO: a FIFO or
            // socket that refuses the open. Anything else is the file system's own answer.
            if (errno != ELOOP && errno != EISDIR && errno != ENXIO) return -1;
            if (!RemoveCacheEntry(path)) return -1;
            if ((flags & O_CREAT) == 0) {
                errno = ENOENT;
                return -1;
            }
            continue;
        }
        UniqueFd owned(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            int e = errno;
            owned.reset();
            errno = e;
            return -1;
        }
        if (S_ISREG(st.st_mode)) return owned.release();
        owned.reset();
        if (!RemoveCacheEntry(path)) return -1;
        if ((flags & O_CREAT) == 0) {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool ReadCacheFile(const std::string& path, std::string& out) {
    UniqueFd fd(OpenCacheFile(path, O_RDONLY));
    if (!fd) {
        if (errno == ENOENT) return false;
        throw std::runtime_error(fmt::format("cannot read \"{}\": {}", path, std::strerror(errno)));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw std::runtime_error(fmt::format("cannot read \"{}\"", path));
    const auto size = static_cast<std::size_t>(st.st_size);
    out.clear();
    out.reserve(size + 64);
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        ssize_t k = ::read(fd.get(), out.data() + done, size - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
    }
    if (done != size) throw std::runtime_error(fmt::format("cannot read \"{}\"", path));
    return true;
}

void EnsureCacheFolder(const std::string& path) {
    int reason = EEXIST;   // an entry that came back at the name each time
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return;
            if (!RemoveCacheEntry(path)) {
                reason = errno;
                break;
            }
        }
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            reason = errno;
            break;
        }
    }
    throw std::runtime_error(fmt::format("cannot make the cache folder \"{}\": {}", path, std::strerror(reason)));
}

std::int64_t CacheFileSize(int dirfd, const char* name) {
    struct stat st;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace assets::detail
