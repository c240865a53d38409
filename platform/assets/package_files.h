#pragma once
// Internal to the asset manager: the files a package keeps beside its bundles, read from the
// built-in folder or the cache (a file of the cache as detail::ReadCacheFile reads it).
#include <filesystem>
#include <memory>
#include <string>

#include "assets/manifest.h"

namespace assets::detail {

// "<dir>/<package>.version", or "" when the file is absent. Throws on an unsafe text.
std::string ReadVersionFile(const std::filesystem::path& file, bool inCache = false);

// The manifest of a package version and its signature from `dir`, verified against `key`.
std::shared_ptr<const Manifest> LoadManifestFrom(const std::filesystem::path& dir, const std::string& package,
                                                 const std::string& version, const PublicKey& key,
                                                 bool inCache = false);

// A folder as a file:// address.
std::string FileUrl(const std::string& dir);

// Downloaded files are not flushed one by one: after a crash, those an unfinished download
// may have written are kept only if they match the active manifest byte for byte.
void RecoverUnfinishedDownload(const std::string& package, const std::string& bundleDir, const Manifest* active);

}  // namespace assets::detail
