#pragma once
// Owners of system handles: each closes what it holds when dropped or replaced, so no path out
// of a function (an error, an exception) leaves a descriptor, a folder listing or a mapping
// behind. Moves hand the handle over; copies are not allowed.
#include <dirent.h>

#include <cstddef>
#include <utility>

namespace core {

// A file descriptor (-1 when none).
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the held descriptor (errno is kept, so a caller can still report the failure that
    // led here) and takes `fd`.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A folder listing from opendir or fdopendir (null when none).
class UniqueDir {
public:
    UniqueDir() = default;
    explicit UniqueDir(DIR* dir) : dir_(dir) {}
    ~UniqueDir() { reset(); }
    UniqueDir(UniqueDir&& o) noexcept : dir_(std::exchange(o.dir_, nullptr)) {}
    UniqueDir& operator=(UniqueDir&& o) noexcept {
        if (this != &o) reset(std::exchange(o.dir_, nullptr));
        return *this;
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;

    DIR* get() const { return dir_; }
    explicit operator bool() const { return dir_ != nullptr; }
    void reset(DIR* dir = nullptr);

private:
    DIR* dir_ = nullptr;
};

// Memory from mmap, `size` bytes from `data` (none when mmap answered MAP_FAILED).
class MappedRegion {
public:
    MappedRegion() = default;
    MappedRegion(void* data, std::size_t size);
    ~MappedRegion() { reset(); }
    MappedRegion(MappedRegion&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    MappedRegion& operator=(MappedRegion&& o) noexcept {
        if (this != &o) {
            reset();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    char* data() const { return static_cast<char*>(data_); }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset();

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace core
