#pragma once
// Folders nobody may write into while the object lives, for tests of what the client does on a
// device whose storage refuses writes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/handles.h"

namespace testsupport {

namespace fs = std::filesystem;

// Folders nobody may write into while it lives: by their mode, and by the immutable flag for a
// user whom modes do not stop (root).
class UnwritableFolders {
public:
    explicit UnwritableFolders(std::vector<fs::path> folders) : folders_(std::move(folders)) {
        for (const auto& f : folders_) Lock(f, true);
    }
    ~UnwritableFolders() {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) Lock(*it, false);
    }
    UnwritableFolders(const UnwritableFolders&) = delete;
    UnwritableFolders& operator=(const UnwritableFolders&) = delete;
    // How the system refuses a new file in the first folder; empty when it does not.
    std::string Reason() const {
        const fs::path probe = folders_.front() / ".probe";
        const core::UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd) return std::strerror(errno);
        ::unlink(probe.c_str());
        return {};
    }

private:
    static void Lock(const fs::path& folder, bool locked) {
        ::chmod(folder.c_str(), locked ? 0555 : 0755);
        const core::UniqueFd fd = core::OpenFolder(folder.string());
        if (!fd) return;
        int flags = 0;
        if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
        }
    }
    std::vector<fs::path> folders_;
};

}  // namespace testsupport
