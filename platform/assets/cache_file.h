#pragma once
// Internal to the asset manager: entries of the cache folder, which the device's disk may hold
// in any shape. A cache file is used only when it is a regular file and is opened without
// following a symbolic link, so no byte is read or written outside the cache through one. An
// entry of another kind at a cache file's name (a link, a folder, a FIFO) is removed, so the
// file is fetched again instead of failing on every run.
#include <cstdint>
#include <string>

#include "core/file.h"
#include "core/handles.h"

namespace assets::detail {

using core::OpenFolder;
using core::UniqueFd;

// Removes whatever is at `path`: a folder with what it holds, a link itself (never its
// target). True when nothing is there afterwards.
bool RemoveCacheEntry(const std::string& path);

// Opens the regular file at `path` with `flags` (O_RDONLY or O_RDWR, optionally O_CREAT; a new
// file gets mode 0644). An entry of another kind is removed first. Returns the descriptor, or
// -1 with errno set: ENOENT when no regular file is there (and none was to be made).
int OpenCacheFile(const std::string& path, int flags);

// Reads the whole regular file at `path` into `out` (with 64 bytes of spare capacity, as
// ReadFile leaves). False when none is there (also after removing an entry of another kind);
// throws std::runtime_error when it is there but cannot be read.
bool ReadCacheFile(const std::string& path, std::string& out);

// Makes the folder `path` when it is absent; an entry of another kind there (a link, even one
// to a folder, or a file) is removed first. Throws std::runtime_error when it cannot be made.
void EnsureCacheFolder(const std::string& path);

// Size of the regular file `name` in the folder `dirfd`, without following a link; -1 when
// there is no regular file of that name.
std::int64_t CacheFileSize(int dirfd, const char* name);

}  // namespace assets::detail
