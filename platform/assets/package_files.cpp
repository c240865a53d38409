#include "assets/package_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>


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

// A manifest file read into private memory, piece by piece, while the parse and the digest
// go on behind the read. The memory is filled a piece at a time, so that the read does not
// first wait for 13 MB of fresh pages, nor pay a page fault for every 4 KiB. A file of the
// cache is opened as OpenCacheFile opens it.
class ManifestText final : public GrowingText {
public:
    static std::shared_ptr<ManifestText> Open(const fs::path& path, bool inCache) {
        UniqueFd fd(inCache ? OpenCacheFile(path.string(), O_RDONLY) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0) throw std::runtime_error(fmt::format("cannot read \"{}\"", path.string()));
        const auto size = static_cast<std::size_t>(st.st_size);
        const std::size_t capacity = (size + 64 + 4095) & ~std::size_t(4095);
        core::MappedRegion memory(
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), capacity);
        if (!memory) throw std::runtime_error(fmt::format("cannot map \"{}\"", path.string()));
        return std::shared_ptr<ManifestText>(new ManifestText(std::move(memory), size, std::move(fd), path.string()));
    }
    // After the text is whole: whether it was read as it is on the disk.
    void CheckRead() const {
        if (failed_) throw std::runtime_error(fmt::format("cannot read \"{}\"", path_));
    }

private:
    ManifestText(core::MappedRegion memory, std::size_t size, UniqueFd fd, std::string path)
        : GrowingText(memory.data(), size), memory_(std::move(memory)), size_(size),
          fd_(std::move(fd)), path_(std::move(path)) {}

    void Write() override {
        constexpr std::size_t kPiece = std::size_t(1) << 20;
        std::size_t done = 0;
        while (done < size_) {
            const std::size_t piece = std::min(kPiece, size_ - done);
            ::madvise(memory_.data() + done, piece, MADV_POPULATE_WRITE);   // a hint: without it, the read faults them in
            std::size_t got = 0;
            while (got < piece) {
                const ssize_t k = ::read(fd_.get(), memory_.data() + done + got, piece - got);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) break;
                got += static_cast<std::size_t>(k);
            }
            if (got != piece) {
                failed_ = true;
                break;
            }
            done += piece;
            if (done < size_) Publish(done);
        }
        fd_.reset();
        Publish(size_);
    }

    core::MappedRegion memory_;
    const std::size_t size_;
    UniqueFd fd_;
    std::string path_;
    std::atomic<bool> failed_{false};   // set before the last Publish
};

}  // namespace

std::shared_ptr<const Manifest> LoadManifestFrom(const fs::path& dir, const std::string& package,
                                                 const std::string& version, const PublicKey& key,
                                                 bool inCache) {
    const fs::path sigPath = dir / Manifest::SignatureFileName(package, version);
    auto text = ManifestText::Open(dir / Manifest::FileName(package, version), inCache);
    // A worker reads the text while this thread parses behind it.
    WorkerPool::Instance().Post([text] { text->Fill(); }, 3);
    std::string sig;
    if (!inCache) sig = ReadFile(sigPath);
    else if (!ReadCacheFile(sigPath.string(), sig))
        throw std::runtime_error(fmt::format("cannot read \"{}\"", sigPath.string()));
    std::shared_ptr<const Manifest> manifest;
    try {
        manifest = VerifyAndParse(std::shared_ptr<GrowingText>(text), sig, key, package, version);
    } catch (...) {
        text->CheckRead();
        throw;
    }
    text->CheckRead();
    // Handing the text's pages back takes a millisecond or more for a large manifest: a worker
    // does it while the caller goes on.
    WorkerPool::Instance().Post([text = std::move(text)] {}, -1);
    return manifest;
}

std::string FileUrl(const std::string& dir) { return "file://" + fs::absolute(dir).string(); }

// Downloaded files are not flushed one by one: after a crash, those an unfinished download
// may have written are kept only if they match the active manifest byte for byte.
void RecoverUnfinishedDownload(const std::string& package, const std::string& bundleDir, const Manifest* active) {
    int removed = RecoverUnsyncedFiles(bundleDir, [&](const std::string& file, const std::string& path) {
        const std::ptrdiff_t i = active ? active->FindBundle(file) : -1;
        if (i < 0) return false;
        const BundleInfo& b = active->bundles[static_cast<std::size_t>(i)];
        std::string bytes;
        if (!ReadCacheFile(path, bytes)) return false;
        return bytes.size() == b.size && HashBytes(bytes) == b.hash;
    });
    if (removed > 0)
        core::Log::Warning(fmt::format("Package {}: {} cached files of an unfinished download did not verify and were removed",
                                       package, removed));
}


}  // namespace assets::detail
