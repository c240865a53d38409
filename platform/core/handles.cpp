/*
 * Closes or unmaps the handle held, if there is one, and then stores its replacement; errno is
 * restored so an earlier failure stays readable.
 */
#include "core/handles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace core {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        const int saved = errno;
        ::close(fd_);   // the descriptor is gone whatever close answers
        errno = saved;
    }
    fd_ = fd;
}

void UniqueDir::reset(DIR* dir) {
    if (dir_) {
        const int saved = errno;
        ::closedir(dir_);
        errno = saved;
    }
    dir_ = dir;
}

MappedRegion::MappedRegion(void* data, std::size_t size) {
    // mmap reports failure as MAP_FAILED, not null, so either value leaves the region empty with
    // size 0.
    if (data != MAP_FAILED && data != nullptr) {
        data_ = data;
        size_ = size;
    }
}

void MappedRegion::reset() {
    if (data_) {
        const int saved = errno;
        ::munmap(data_, size_);
        errno = saved;
    }
    data_ = nullptr;
    size_ = 0;
}

}  // namespace core
