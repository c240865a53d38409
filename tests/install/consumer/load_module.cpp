// Loads a module from its bytes as the client does and checks what it registered.
#include <exception>
#include <iostream>

#include "core/file.h"
#include "engine/scene.h"
#include "hotupdate/hotupdate.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const auto bytes = core::ReadWholeFile(argv[1]);
    if (!bytes) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    try {
        hotupdate::LoadModule(*bytes, "TinyModule");
        auto& registry = engine::ComponentRegistry::Instance();
        if (!registry.Has("TinyEntry") || !registry.Create("TinyEntry")) {
            std::cerr << "TinyEntry is not registered\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << "TinyEntry registered and created\n";
    return 0;
}
