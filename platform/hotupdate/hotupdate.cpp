#include "hotupdate/hotupdate.h"

#include <dlfcn.h>
#include <sodium.h>
#include <sys/mman.h>

#include <array>
#include <map>
#include <mutex>
#include <string>

#include "core/file.h"
#include "core/handles.h"
#include "hotupdate/module_api.h"

namespace hotupdate {

namespace {

// Recursive: a module's entry point may register its metadata while it is being loaded.
std::recursive_mutex& Mutex() {
    static std::recursive_mutex m;
    return m;
}
std::map<std::string, MetadataMode, std::less<>>& Images() {
    static std::map<std::string, MetadataMode, std::less<>> images;
    return images;
}
std::map<std::string, std::shared_ptr<const CodeModule>>& Modules() {
    static std::map<std::string, std::shared_ptr<const CodeModule>> modules;   // by hash of the bytes
    return modules;
}

using Hash = std::array<unsigned char, 32>;
Hash HashOf(std::string_view bytes) {
    if (sodium_init() < 0) throw ModuleError("libsodium could not be initialised");
    Hash h{};
    crypto_generichash(h.data(), h.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                       0);
    return h;
}

std::uint64_t GetLE(std::string_view s, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}
void PutLE(std::string& s, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

const char* ToString(MetadataMode mode) {
    switch (mode) {
        case MetadataMode::Consistent: return "Consistent";
        case MetadataMode::SuperSet: return "SuperSet";
    }
    return "Unknown";
}

const char* ToString(LoadImageResult r) {
    switch (r) {
        case LoadImageResult::OK: return "OK";
        case LoadImageResult::InvalidImage: return "InvalidImage";
        case LoadImageResult::AlreadyLoaded: return "AlreadyLoaded";
        case LoadImageResult::InvalidMode: return "InvalidMode";
    }
    return "Unknown";
}

std::string BuildMetadataImage(std::string_view name, std::string_view payload) {
    std::string s = "QMDI";
    PutLE(s, 1, 2);
    PutLE(s, name.size(), 2);
    s += name;
    PutLE(s, payload.size(), 8);
    Hash h = HashOf(payload);
    s.append(reinterpret_cast<const char*>(h.data()), h.size());
    s += payload;
    return s;
}

LoadImageResult LoadMetadataForAOTAssembly(std::string_view bytes, MetadataMode mode) {
    if (mode != MetadataMode::Consistent && mode != MetadataMode::SuperSet) return LoadImageResult::InvalidMode;
    if (bytes.size() < 8 || bytes.substr(0, 4) != "QMDI" || GetLE(bytes, 4, 2) != 1) return LoadImageResult::InvalidImage;
    std::size_t n = GetLE(bytes, 6, 2);
    if (n == 0 || bytes.size() < 48 + n) return LoadImageResult::InvalidImage;
    std::uint64_t length = GetLE(bytes, 8 + n, 8);
    if (length != bytes.size() - 48 - n) return LoadImageResult::InvalidImage;
    std::string_view payload = bytes.substr(48 + n);
    Hash h = HashOf(payload);
    if (std::string_view(reinterpret_cast<const char*>(h.data()), h.size()) != bytes.substr(16 + n, 32))
        return LoadImageResult::InvalidImage;
    std::string name(bytes.substr(8, n));
    std::lock_guard lock(Mutex());
    if (!Images().emplace(std::move(name), mode).second) return LoadImageResult::AlreadyLoaded;
    return LoadImageResult::OK;
}

bool IsMetadataLoaded(std::string_view moduleName) {
    std::lock_guard lock(Mutex());
    return Images().find(moduleName) != Images().end();
}

void* CodeModule::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

std::shared_ptr<const CodeModule> LoadModule(std::string_view bytes, std::string_view name) {
    std::string label(name.empty() ? "module" : name);
    if (bytes.size() < 64 || bytes.substr(0, 4) != "\x7f" "ELF")
        throw ModuleError("code module " + label + " is not a shared library");
    Hash h = HashOf(bytes);
    std::string key(reinterpret_cast<const char*>(h.data()), h.size());
    std::lock_guard lock(Mutex());
    if (auto it = Modules().find(key); it != Modules().end()) return it->second;

    core::UniqueFd memory(::memfd_create(label.substr(0, 200).c_str(), MFD_CLOEXEC));
    if (!memory) throw ModuleError("code module " + label + ": no anonymous memory file");
    if (!core::WriteAll(memory.get(), bytes))
        throw ModuleError("code module " + label + ": cannot write the memory file");
    std::string path = "/proc/self/fd/" + std::to_string(memory.get());
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        throw ModuleError("code module " + label + " refused by the loader: " + (e ? e : "unknown error"));
    }
    auto entry = reinterpret_cast<QuorvModuleMainFn>(::dlsym(handle, "QuorvModuleMain"));
    if (!entry) {
        ::dlclose(handle);
        throw ModuleError("code module " + label + " has no entry point QuorvModuleMain");
    }
    // The loader knows a loaded object by its path: the memory file stays open with the
    // module, so no later module can come through the same "/proc/self/fd/N" and be taken
    // for this one.
    memory.release();
    QuorvModuleContext context{QUORV_MODULE_ABI, label.c_str()};
    int code = 0;
    try {
        code = entry(&context);
    } catch (const std::exception& e) {
        // What it registered stays registered, so the module stays loaded.
        throw ModuleError("code module " + label + ": entry point threw: " + e.what());
    } catch (...) {
        // Not ours to know the type: the caller gets a clear error all the same.
        throw ModuleError("code module " + label + ": entry point threw something other than an exception");
    }
    if (code != 0) throw ModuleError("code module " + label + ": entry point failed with code " + std::to_string(code));
    auto module = std::shared_ptr<CodeModule>(new CodeModule());
    module->name_ = label;
    module->handle_ = handle;
    Modules()[key] = module;
    return module;
}

}  // namespace hotupdate
