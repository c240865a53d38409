/*
 * Turns a source folder into bundles named by their content and a signed manifest that lists them.
 * BuildPackage checks the names, collects the files, has ReadSource load each one and derive its
 * location, kind and type, and groups the results. Each group becomes one bundle and its entries
 * in the manifest. All of this happens in memory, and writing begins only after the manifest is
 * signed, so a malformed source file stops the build before it touches earlier output.
 */
#include "assets/builder.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "assets/bundle.h"
#include "core/file.h"

namespace fs = std::filesystem;

namespace assets {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct SourceAsset {
    std::string location;
    std::string folder;     // grouping key
    AssetKind kind = AssetKind::Text;
    std::string type;
    std::string bytes;
};

// Looks at every part of a path relative to the source folder, so "a/.cache/x.txt" is hidden,
// while a dotted folder above the source folder hides nothing.
bool Hidden(const fs::path& rel) {
    for (const auto& part : rel)
        if (!part.empty() && part.string().front() == '.') return true;
    return false;
}

SourceAsset ReadSource(const fs::path& file, const fs::path& rel) {
    SourceAsset a;
    std::string path = rel.generic_string();
    a.bytes = ReadFile(file);
    a.folder = rel.parent_path().generic_string();
    auto parseJson = [&](const char* what) {
        try {
            return nlohmann::ordered_json::parse(a.bytes);
        } catch (const std::exception& e) {
            throw std::runtime_error(fmt::format("{} \"{}\" is not valid JSON: {}", what, path, e.what()));
        }
    };
    if (EndsWith(path, ".json")) {
        a.kind = AssetKind::Record;
        // Drops the five characters of ".json": "Items/Sword.json" gives "Items/Sword".
        a.location = path.substr(0, path.size() - 5);
        // The parsed value serves only to reject malformed JSON and to read the type; the bundle
        // gets the file's bytes unchanged.
        auto j = parseJson("record");
        if (j.is_object() && j.contains("$type") && j["$type"].is_string()) a.type = j["$type"].get<std::string>();
    } else if (EndsWith(path, ".scene")) {
        a.kind = AssetKind::Scene;
        a.location = path.substr(0, path.size() - 6);
        parseJson("scene");
    } else if (EndsWith(path, ".bytes") || EndsWith(path, ".txt")) {
        a.kind = AssetKind::Text;
        a.location = path.substr(0, path.rfind('.'));
    } else {
        a.kind = AssetKind::Text;
        a.location = path;
    }
    if (a.location.empty() || EndsWith(a.location, "/"))
        throw std::runtime_error(fmt::format("source file \"{}\" gives an empty location", path));
    return a;
}

void WriteInto(const fs::path& dir, const std::string& name, std::string_view bytes) {
    core::WriteFileAtomically(dir / name, bytes);
}

}  // namespace

std::string ReadFile(const fs::path& path) {
    // Spare capacity beyond the text lets the manifest parser read it in place.
    std::optional<std::string> bytes = core::ReadWholeFile(path.string(), 64);
    // A file that cannot be read stops the build here, rather than being packed as an empty asset.
    if (!bytes) throw std::runtime_error(fmt::format("cannot read \"{}\"", path.string()));
    return std::move(*bytes);
}

BuildResult BuildPackage(const BuildOptions& o) {
    if (!IsSafeFileName(o.packageName)) throw std::runtime_error(fmt::format("unsafe package name \"{}\"", o.packageName));
    if (!IsSafeFileName(o.version)) throw std::runtime_error(fmt::format("unsafe version \"{}\"", o.version));
    if (!fs::is_directory(o.sourceDir))
        throw std::runtime_error(fmt::format("source folder \"{}\" does not exist", o.sourceDir.string()));

    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(o.sourceDir); it != fs::recursive_directory_iterator(); ++it) {
        fs::path rel = fs::relative(it->path(), o.sourceDir);
        if (Hidden(rel)) {
            // Files inside would be hidden too, since Hidden tests every path part; not descending
            // saves walking them.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(rel);
    }
    // Directory iteration has no defined order. Sorting here, together with the ordered map of
    // groups, hands unchanged files to WriteBundle in the same order at each build.
    std::sort(files.begin(), files.end());

    // Group by folder (or one bundle per file), in a stable order.
    std::map<std::string, std::vector<SourceAsset>> groups;
    std::set<std::string> locations;
    for (const auto& rel : files) {
        SourceAsset a = ReadSource(o.sourceDir / rel, rel);
        // Locations lose their extension, so "Items/Sword.json" and "Items/Sword.txt" both claim
        // "Items/Sword" and end the build.
        if (!locations.insert(a.location).second)
            throw std::runtime_error(fmt::format("location \"{}\" is given by two source files", a.location));
        // By folder, "Items/Sword.json" and "Items/Bow.json" share the key "Items" and thus a
        // bundle; by file, each unique location makes its own.
        std::string key = o.grouping == BundleGrouping::PerFile ? a.location : a.folder;
        groups[key].push_back(std::move(a));
    }

    BuildResult r;
    Manifest& m = r.manifest;
    m.package = o.packageName;
    m.version = o.version;
    // Runs parallel to m.bundles: both grow once per group, and writeAll pairs name and bytes by
    // index.
    std::vector<std::string> bundleBytes;
    for (auto& [key, group] : groups) {
        std::vector<BundleEntry> entries;
        for (auto& a : group) entries.push_back({a.location, a.kind, a.bytes});
        std::string bytes = WriteBundle(entries);
        BundleInfo b;
        b.hash = HashBytes(bytes);
        b.size = bytes.size();
        // The name takes the first 16 bytes of the hash, 32 hex digits, so changed content
        // normally gets a new file name; the manifest's entry keeps the whole hash.
        b.name = ToHex(b.hash.data(), 16) + ".bundle";
        // Taken before the push_back below, so it is the position this bundle is about to get: 0
        // for the first group.
        auto index = static_cast<std::uint32_t>(m.bundles.size());
        for (auto& a : group) m.AddAsset(a.location, a.type, index, a.kind);
        r.totalBytes += b.size;
        m.bundles.push_back(std::move(b));
        bundleBytes.push_back(std::move(bytes));
    }
    m.BuildIndex();
    std::string text = m.Serialize();
    // Signs the digest of exactly this text, so writeAll must write `text` unchanged; any edit
    // after this line would make the signature fail.
    std::string sig = ToHex(SignDigest(ManifestDigest(text), o.keys.secretKey)) + "\n";
    std::string manifestName = Manifest::FileName(o.packageName, o.version);
    std::string sigName = Manifest::SignatureFileName(o.packageName, o.version);

    auto writeAll = [&](const fs::path& dir) {
        fs::create_directories(dir);
        // The bundles go first, then the manifest that lists them, and the callers below write the
        // .version file last. Whoever follows that file to a version finds its files already
        // there.
        for (std::size_t i = 0; i < m.bundles.size(); ++i) WriteInto(dir, m.bundles[i].name, bundleBytes[i]);
        WriteInto(dir, manifestName, text);
        WriteInto(dir, sigName, sig);
    };
    if (!o.outputDir.empty()) {
        r.versionDir = o.outputDir / o.packageName / o.version;
        writeAll(r.versionDir);
        WriteInto(o.outputDir / o.packageName, o.packageName + ".version", o.version + "\n");
    }
    if (!o.builtinDir.empty()) {
        r.builtinPackageDir = o.builtinDir / o.packageName;
        // The built-in copy holds exactly one version: stale files of an earlier build go.
        std::error_code ec;
        fs::remove_all(r.builtinPackageDir, ec);
        writeAll(r.builtinPackageDir);
        WriteInto(r.builtinPackageDir, o.packageName + ".version", o.version + "\n");
    }
    return r;
}

}  // namespace assets
