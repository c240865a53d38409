#include "assets/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "assets/builder.h"
#include "assets/cache_file.h"
#include "assets/manifest.h"
#include "core/file.h"

namespace assets::detail {

namespace {

// Per cache folder: the batches of this process that rely on its journal (started, or
// ended with their flush still to come) and every name the journal must list.
struct JournalState {
    struct Folder {
        int open = 0;
        bool flushFailed = false;   // the journal stays until the cache is opened again
        std::set<std::string> names;
    };
    std::mutex m;
    std::map<std::string, Folder> folders;

    static JournalState& Instance() {
        // Never destroyed: a flush may still run on a worker while the program exits.
        static JournalState* state = new JournalState;
        return *state;
    }
};

std::string JournalPath(const std::string& dir) { return dir + "/" + kUnsyncedJournal; }

}  // namespace

void OpenJournal(const std::string& dir, const std::vector<std::string>& files) {
    auto& j = JournalState::Instance();
    std::lock_guard lock(j.m);
    auto& f = j.folders[dir];
    std::set<std::string> names = f.names;
    if (f.open == 0 && names.empty()) {
        // A journal left by an earlier run that could not be cleared keeps its names.
        try {
            std::string old;
            ReadCacheFile(JournalPath(dir), old);
            for (std::size_t at = 0, end; at < old.size(); at = end + 1) {
                end = old.find('\n', at);
                if (end == std::string::npos) end = old.size();
                if (end > at) names.insert(old.substr(at, end - at));
            }
        } catch (const std::exception&) {
        }
    }
    for (const auto& file : files) names.insert(file);
    std::string text;
    for (const auto& n : names) text += n + "\n";
    try {
        core::WriteFileAtomically(JournalPath(dir), text);
    } catch (...) {
        if (f.open == 0 && f.names.empty()) j.folders.erase(dir);
        throw;
    }
    f.names = std::move(names);
    f.open++;
}

void CloseJournal(const std::string& dir, bool renamedAny) {
    bool flushed = true;
    if (renamedAny) {
        UniqueFd fd = OpenFolder(dir);
        flushed = fd && ::syncfs(fd.get()) == 0;
    }
    auto& j = JournalState::Instance();
    std::lock_guard lock(j.m);
    auto it = j.folders.find(dir);
    if (it == j.folders.end()) return;
    auto& f = it->second;
    f.open--;
    if (!flushed) f.flushFailed = true;
    // Earlier batches flushed before they let go; the last one out has flushed everything.
    if (f.open > 0 || f.flushFailed) return;
    j.folders.erase(it);
    ::unlink(JournalPath(dir).c_str());
    core::SyncFolder(dir);
}

int RecoverUnsyncedFiles(const std::string& dir,
                         const std::function<bool(const std::string&, const std::string&)>& verifies) {
    auto& j = JournalState::Instance();
    std::lock_guard lock(j.m);   // no batch of this process starts meanwhile
    auto it = j.folders.find(dir);
    if (it != j.folders.end() && it->second.open > 0) return 0;
    const std::string journal = JournalPath(dir);
    std::string text;
    try {
        if (!ReadCacheFile(journal, text)) return 0;   // no journal: every file of the folder reached the disk
    } catch (const std::exception&) {
        return 0;
    }
    int removed = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(at, end - at);
        at = end + 1;
        if (!IsSafeFileName(name)) continue;   // names only, never a path out of the folder
        std::string path = dir + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        bool keep = false;
        try {
            keep = S_ISREG(st.st_mode) && verifies(name, path);
        } catch (const std::exception&) {
            keep = false;
        }
        if (!keep && RemoveCacheEntry(path)) removed++;
    }
    // The kept files' bytes and the removals reach the disk before the journal goes.
    UniqueFd fd = OpenFolder(dir);
    bool flushed = fd && ::syncfs(fd.get()) == 0;
    if (flushed) {
        ::unlink(journal.c_str());
        core::SyncFolder(dir);
        if (it != j.folders.end()) j.folders.erase(it);
    }
    return removed;
}

}  // namespace assets::detail
