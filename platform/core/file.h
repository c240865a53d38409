#pragma once
// Whole files: reading one at once, and replacing one so that a reader (or the disk after a
// crash) sees the old bytes or all of the new ones, never a part.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/handles.h"

namespace core {

// The file's bytes as they stand; nothing when it cannot be opened or read to its end (absent,
// no permission, a directory, an I/O error). Callers keep their own messages for a file they
// cannot read. The string has room for `spareCapacity` more bytes, for a parser that reads a
// little past the text.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t spareCapacity = 0);

// In a text of "key: value" lines (as /proc/cpuinfo and /proc/meminfo write them): the value of
// the first line that begins with `key` and has a colon, without the white space around it.
// Empty when there is no such line or the file cannot be read.
std::string KeyValueField(const std::string& path, std::string_view key);

// Writes `bytes` to a new temporary file beside `path` (never through a link), flushes it to
// the disk, renames it over `path` and flushes the folder's entry. The file has `mode` (less
// the umask) from its creation on, whatever mode the file it replaces had. On any failure the
// temporary file is removed, whatever stood at `path` is left as it was, and
// std::runtime_error says "cannot write \"<path>\": <the system's reason>".
void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Writes all of `bytes` to `fd`, again after an interrupted or short write; false with errno
// set when the file takes no more.
bool WriteAll(int fd, std::string_view bytes);

// The folder at `path` opened to flush it or to name files in it (empty, with errno set, when
// it cannot be opened or is no folder).
UniqueFd OpenFolder(const std::string& path);

// Flushes a folder's entries (names made or renamed in it) to the disk. Some file systems
// refuse it for folders; their files are flushed one by one, so that is not an error.
void SyncFolder(const std::string& path);

}  // namespace core
