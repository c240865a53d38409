// quorv-pack: builds a resource package from a source folder, makes signing keys and
// metadata images.
//   quorv-pack keygen --out keys/quorv             → keys/quorv.key (secret), keys/quorv.pub
//   quorv-pack build --source src/DefaultPackage --package DefaultPackage --version 1.4.20
//              --key keys/quorv.key --out cdn/Android/T [--builtin streaming/Packages] [--per-file]
//   quorv-pack metadata --name Game --payload meta.bin --out Game.dll.bytes
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "assets/builder.h"
#include "core/file.h"
#include "hotupdate/hotupdate.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    CLI::App app{"Builds Quorv resource packages"};
    app.require_subcommand(1);

    std::string keyOut;
    auto* keygen = app.add_subcommand("keygen", "make an Ed25519 key pair for signing manifests");
    keygen->add_option("--out", keyOut, "path prefix: writes PREFIX.key (secret) and PREFIX.pub")->required();

    std::string source, package, version, keyFile, out, builtin;
    bool perFile = false;
    auto* build = app.add_subcommand("build", "build a package: bundles, manifest and signature");
    build->add_option("--source", source, "package source folder (assets at their locations)")->required();
    build->add_option("--package", package, "package name")->required();
    build->add_option("--version", version, "package version")->required();
    build->add_option("--key", keyFile, "secret key file made by keygen")->required();
    build->add_option("--out", out, "output folder laid out as the host serves it");
    build->add_option("--builtin", builtin, "also write the built-in copy into this folder");
    build->add_flag("--per-file", perFile, "one bundle per asset instead of one per folder");

    std::string metaName, metaPayload, metaOut;
    auto* meta = app.add_subcommand("metadata", "wrap a payload as a metadata image");
    meta->add_option("--name", metaName, "module name")->required();
    meta->add_option("--payload", metaPayload, "payload file")->required();
    meta->add_option("--out", metaOut, "image file to write")->required();

    CLI11_PARSE(app, argc, argv);
    try {
        if (*keygen) {
            assets::KeyPair keys = assets::GenerateKeyPair();
            fs::path prefix(keyOut);
            if (prefix.has_parent_path()) fs::create_directories(prefix.parent_path());
            std::string secretPath = keyOut + ".key";
            // Private from its creation on: the key is never in a file others can read.
            core::WriteFileAtomically(secretPath, assets::SeedHex(keys) + "\n", 0600);
            core::WriteFileAtomically(keyOut + ".pub", assets::ToHex(keys.publicKey) + "\n");
            std::cout << assets::ToHex(keys.publicKey) << "\n";
        } else if (*build) {
            if (out.empty() && builtin.empty()) throw std::runtime_error("give --out, --builtin or both");
            assets::BuildOptions o;
            o.sourceDir = source;
            o.packageName = package;
            o.version = version;
            o.outputDir = out;
            o.builtinDir = builtin;
            o.keys = assets::KeyPairFromSeedHex(assets::ReadFile(keyFile));
            o.grouping = perFile ? assets::BundleGrouping::PerFile : assets::BundleGrouping::PerFolder;
            assets::BuildResult r = assets::BuildPackage(o);
            std::cout << fmt::format("{} {}: {} assets in {} bundles, {} bytes\n", package, version,
                                     r.manifest.assets.size(), r.manifest.bundles.size(), r.totalBytes);
        } else if (*meta) {
            core::WriteFileAtomically(metaOut, hotupdate::BuildMetadataImage(metaName, assets::ReadFile(metaPayload)));
        }
    } catch (const std::exception& e) {
        std::cerr << "quorv-pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
