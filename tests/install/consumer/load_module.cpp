// Loads a module from its bytes as the client does and checks what it registered, and that
// the built-in shaders are found, among them one named on the command line.
#include <exception>
#include <iostream>

#include <quorv/core/file.h>
#include <quorv/engine/scene.h>
#include <quorv/hotupdate/hotupdate.h>
#include <quorv/render/shader.h>

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    for (const char* shader : {"Quorv/Unlit", static_cast<const char*>(argv[2])}) {
        if (!render::Shader::Find(shader)) {
            std::cerr << "no built-in shader " << shader << "\n";
            return 1;
        }
    }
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
