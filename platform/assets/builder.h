#pragma once
// The package builder: a source folder (assets at their locations) becomes bundles, a
// manifest and its signature, laid out as a host serves them, and optionally the built-in
// copy for a streaming-assets folder.
//
// Location of a source file: its path below the source folder with '/' separators, and:
//   *.json   a data record; the location drops ".json"; a top-level "$type" text names the
//            record's type (kept in the manifest for loads that ask for no type)
//   *.scene  a scene file (JSON); the location drops ".scene"
//   *.bytes, *.txt  a text asset (raw bytes); the location drops the extension, so
//            "Assets/HotDlls/Game.dll.bytes" is "Assets/HotDlls/Game.dll"
//   any other file  a text asset at its full path
// Files and folders whose names begin with '.' are skipped.
//
// Output (host layout), with <p> the package and <v> the version:
//   <out>/<p>/<p>.version                 the newest version built (text)
//   <out>/<p>/<v>/<p>_<v>.manifest(.sig)  the manifest and its signature
//   <out>/<p>/<v>/<hash>.bundle           the bundles
// Built-in copy: <builtin>/<p>/ with <p>.version, the manifest, its signature and bundles.
#include <filesystem>
#include <string>

#include "assets/manifest.h"

namespace assets {

enum class BundleGrouping { PerFolder, PerFile };

struct BuildOptions {
    std::filesystem::path sourceDir;
    std::string packageName;
    std::string version;
    std::filesystem::path outputDir;    // empty: no host layout is written
    std::filesystem::path builtinDir;   // empty: no built-in copy
    KeyPair keys;
    BundleGrouping grouping = BundleGrouping::PerFolder;
};

struct BuildResult {
    Manifest manifest;
    std::filesystem::path versionDir;   // <out>/<p>/<v>, empty without host layout
    std::filesystem::path builtinPackageDir;
    std::uint64_t totalBytes = 0;       // of all bundles
};

// Throws std::runtime_error with a clear message (unreadable source, a malformed record or
// scene, a location found twice, an unsafe package name or version).
BuildResult BuildPackage(const BuildOptions& options);

// Reads a whole file (with 64 bytes of spare capacity); throws std::runtime_error naming the path.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace assets
