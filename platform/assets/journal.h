#pragma once
// Internal to the asset manager: the download journal, which makes a batch of downloads
// durable with one flush of the file system instead of one per file.
#include <functional>
#include <string>
#include <vector>

namespace assets::detail {

// Downloads do not flush each file. Before a batch writes its first byte, the names it may
// write are put (flushed) in this file of the cache folder; once the batch has ended, a
// worker flushes the whole file system and only then removes it. A journal found when the
// cache is opened means those files may hold bytes that never reached the disk.
inline constexpr const char* kUnsyncedJournal = ".unsynced";

// When the cache is opened: every file of bundleDir that a leftover journal lists is kept
// only if verifies(name, path) says so (otherwise removed); then the journal goes. Does
// nothing when no journal is there or a download of this process still relies on it.
// Returns the number of files removed.
int RecoverUnsyncedFiles(const std::string& bundleDir,
                         const std::function<bool(const std::string& name, const std::string& path)>& verifies);

// When a batch starts: the journal of cache folder `dir` is made to list `names` too, and is
// on the disk before this returns. Throws std::runtime_error when it cannot be written:
// nothing may be downloaded then.
void OpenJournal(const std::string& dir, const std::vector<std::string>& names);
// On a worker, after the batch has ended and reported it: flushes the file system when the
// batch renamed a file into `dir`; the last batch out removes the journal.
void CloseJournal(const std::string& dir, bool renamedAny);

}  // namespace assets::detail
