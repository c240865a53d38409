#pragma once
// Reading a whole file at once. Callers keep their own messages for a file they cannot read.
#include <optional>
#include <string>

namespace core {

// The file's bytes as they stand; nothing when it cannot be opened or read to its end (absent,
// no permission, a directory, an I/O error).
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace core
