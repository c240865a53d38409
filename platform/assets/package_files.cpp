#include "assets/package_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

#include <fmt/format.h>

#include "assets/builder.h"
#include "assets/cache_file.h"
#include "assets/journal.h"
#include "assets/worker_pool.h"
#include "core/log.h"
#include "core/utf8.h"

namespace fs = std::filesystem;

namespace assets::detail {

// "<dir>/<package>.version", or "" when the file is absent. Throws on an unsafe text. A file of
// the cache is read as ReadCacheFile reads it.
std::string ReadVersionFile(const fs::path& file, bool inCache) {
    std::string text;
    if (inCache) {
        if (!ReadCacheFile(file.string(), text)) return {};
    } else {
        std::error_code ec;
        if (!fs::exists(file, ec)) return {};
        text = ReadFile(file);
    }
    std::string v = core::utf8::Trim(std::move(text));
    if (!IsSafeFileName(v)) throw ManifestError(fmt::format("\"{}\" holds no usable version", file.string()));
    return v;
}

namespace {

// A manifest file read into memory that the kernel maps in one go: a start-up's largest
// document should not pay a page fault for every 4 KiB of it. A file of the cache is opened
// as OpenCacheFile opens it.
class MappedText {
public:
    MappedText(const fs::path& path, bool inCache) {
        UniqueFd fd(inCache ? OpenCacheFile(path.string(), O_RDONLY) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0) throw std::runtime_error(fmt::format("cannot read \"{}\"", path.string()));
        size_ = static_cast<std::size_t>(st.st_size);
        capacity_ = (size_ + 64 + 4095) & ~std::size_t(4095);
        void* p = ::mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error(fmt::format("cannot map \"{}\"", path.string()));
        data_ = static_cast<char*>(p);
        std::size_t done = 0;
        while (done < size_) {
            ssize_t k = ::read(fd.get(), data_ + done, size_ - done);
            if (k <= 0) break;
            done += static_cast<std::size_t>(k);
        }
        if (done != size_) {
            ::munmap(data_, capacity_);
            throw std::runtime_error(fmt::format("cannot read \"{}\"", path.string()));
        }
    }
    ~MappedText() { ::munmap(data_, capacity_); }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;
    std::string_view view() const { return {data_, size_}; }
    std::size_t capacity() const { return capacity_; }
private:
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace

std::shared_ptr<const Manifest> LoadManifestFrom(const fs::path& dir, const std::string& package,
                                                 const std::string& version, const PublicKey& key,
                                                 bool inCache) {
    auto text = std::make_shared<MappedText>(dir / Manifest::FileName(package, version), inCache);
    const fs::path sigPath = dir / Manifest::SignatureFileName(package, version);
    std::string sig;
    if (!inCache) sig = ReadFile(sigPath);
    else if (!ReadCacheFile(sigPath.string(), sig))
        throw std::runtime_error(fmt::format("cannot read \"{}\"", sigPath.string()));
    auto manifest = VerifyAndParse(text->view(), text->capacity(), sig, key, package, version);
    // Handing the text's pages back takes a millisecond or more for a large manifest: a worker
    // does it while the caller goes on.
    WorkerPool::Instance().Post([text = std::move(text)] {}, -1);
    return manifest;
}

std::string FileUrl(const std::string& dir) { return "file://" + fs::absolute(dir).string(); }

// Downloaded files are not flushed one by one: after a crash, those an unfinished download
// may have written are kept only if they match the active manifest byte for byte.
void RecoverUnfinishedDownload(const std::string& package, const std::string& bundleDir, const Manifest* active) {
    std::unordered_map<std::string_view, const BundleInfo*> byName;
    bool indexed = false;
    int removed = RecoverUnsyncedFiles(bundleDir, [&](const std::string& file, const std::string& path) {
        if (!indexed && active) {
            byName.reserve(active->bundles.size());
            for (const auto& b : active->bundles) byName.emplace(b.name, &b);
        }
        indexed = true;
        auto it = byName.find(file);
        if (it == byName.end()) return false;
        std::string bytes;
        if (!ReadCacheFile(path, bytes)) return false;
        return bytes.size() == it->second->size && HashBytes(bytes) == it->second->hash;
    });
    if (removed > 0)
        core::Log::Warning(fmt::format("Package {}: {} cached files of an unfinished download did not verify and were removed",
                                       package, removed));
}


}  // namespace assets::detail
