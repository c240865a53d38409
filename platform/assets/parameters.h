#pragma once
// Play modes and the initialisation parameters of a package.
#include <memory>
#include <string>
#include <variant>

namespace assets {

enum class PlayMode { EditorSimulate = 0, Offline = 1, Host = 2, Web = 3, Custom = 4 };
const char* ToString(PlayMode mode);   // "EditorSimulateMode", "OfflinePlayMode", ...

// Where the files of a package live on the asset host: a main and a fall-back address of
// each file (base + "/" + file name). Only http and https addresses are fetched.
class IRemoteAddresses {
public:
    virtual ~IRemoteAddresses() = default;
    virtual std::string MainAddress(const std::string& fileName) = 0;
    virtual std::string FallbackAddress(const std::string& fileName) = 0;
};

enum class FileSystemKind { Builtin, Cache, WebServer, Editor };

struct FileSystemParameters {
    FileSystemKind kind = FileSystemKind::Builtin;
    // Builtin: the folder holding the package folders ("" → the manager's builtin root).
    // Cache: the folder holding the package caches ("" → the manager's cache root).
    // Editor: the package root that SimulateBuild returned.
    std::string root;
    // Cache: where downloads come from (required). Web: the host (absent → the built-in
    // folder, read as file addresses).
    std::shared_ptr<IRemoteAddresses> remote;

    static FileSystemParameters Builtin(std::string root = {});
    static FileSystemParameters Cache(std::shared_ptr<IRemoteAddresses> remote, std::string root = {});
    static FileSystemParameters WebServer(std::shared_ptr<IRemoteAddresses> remote = nullptr);
    static FileSystemParameters Editor(std::string packageRoot);
};

struct EditorSimulateModeParameters { FileSystemParameters editorFileSystem; };
struct OfflinePlayModeParameters { FileSystemParameters builtinFileSystem = FileSystemParameters::Builtin(); };
struct HostPlayModeParameters {
    FileSystemParameters builtinFileSystem = FileSystemParameters::Builtin();
    FileSystemParameters cacheFileSystem;   // FileSystemParameters::Cache(remote)
};
struct WebPlayModeParameters { FileSystemParameters webServerFileSystem = FileSystemParameters::WebServer(); };

using InitializeParameters =
    std::variant<EditorSimulateModeParameters, OfflinePlayModeParameters, HostPlayModeParameters, WebPlayModeParameters>;

// Builds the package from its source folder (<editor source root>/<package>) with the
// builder into a simulation folder and returns the package root for
// FileSystemParameters::Editor. Throws std::runtime_error when the build fails.
struct EditorSimulateModeHelper {
    static std::string SimulateBuild(const std::string& packageName);
};

}  // namespace assets
