#pragma once
// Code modules and metadata images, loaded from bytes that the asset manager has verified.
//
// Metadata image (our format, little-endian):
//   offset  size  field
//   0       4     magic "QMDI"
//   4       2     format version, 1
//   6       2     name length N, 1..255
//   8       N     name of the module the metadata belongs to (UTF-8)
//   8+N     8     payload length L
//   16+N    32    BLAKE2b-256 of the payload
//   48+N    L     payload; nothing may follow it
// A registered image is kept for the rest of the run, by name.
//
// Code module: an ELF shared library. Its bytes go to an anonymous memory file that the
// dynamic loader opens through /proc/self/fd; nothing is loaded from a path on disk. A module
// stays loaded for the rest of the run (the registry holds its factories), and the same bytes
// loaded again give the module loaded before.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hotupdate {

enum class MetadataMode { Consistent = 0, SuperSet = 1 };
enum class LoadImageResult { OK = 0, InvalidImage = 1, AlreadyLoaded = 2, InvalidMode = 3 };
const char* ToString(MetadataMode mode);        // "Consistent", "SuperSet"
const char* ToString(LoadImageResult result);   // "OK", "InvalidImage", ...

// Registers the image; never throws for bad input.
LoadImageResult LoadMetadataForAOTAssembly(std::string_view bytes, MetadataMode mode);
bool IsMetadataLoaded(std::string_view moduleName);
// Makes an image (the package builder and tests use it).
std::string BuildMetadataImage(std::string_view moduleName, std::string_view payload);

struct ModuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CodeModule {
public:
    const std::string& Name() const { return name_; }
    void* Symbol(const char* name) const;   // nullptr when the module has none
private:
    friend std::shared_ptr<const CodeModule> LoadModule(std::string_view, std::string_view);
    std::string name_;
    void* handle_ = nullptr;
};

// Loads a module from its bytes and runs its entry point QuorvModuleMain. Throws ModuleError
// with a clear message: not a shared library, refused by the loader, no entry point, the
// entry point failing or throwing.
std::shared_ptr<const CodeModule> LoadModule(std::string_view bytes, std::string_view name = "module");

}  // namespace hotupdate
