#include <gtest/gtest.h>

#include <filesystem>

#include "assets/assets.h"
#include "assets/builder.h"
#include "engine/scene.h"
#include "hotupdate/hotupdate.h"
#include "support/loopback_server.h"

using namespace hotupdate;

TEST(Metadata, RegistersOnceAndRefusesUnreadableImages) {
    std::string image = BuildMetadataImage("Meta.Core", "aot metadata payload");
    EXPECT_EQ(LoadMetadataForAOTAssembly(image, MetadataMode::SuperSet), LoadImageResult::OK);
    EXPECT_TRUE(IsMetadataLoaded("Meta.Core"));
    EXPECT_EQ(LoadMetadataForAOTAssembly(image, MetadataMode::SuperSet), LoadImageResult::AlreadyLoaded);

    std::string flipped = image;
    flipped.back() ^= 1;                                   // payload no longer matches its checksum
    std::string longer = BuildMetadataImage("Meta.Other", "x") + "tail";
    std::string lying = BuildMetadataImage("Meta.Lying", "abc");
    lying[8 + 10] = 9;                                     // payload length says 9
    struct Case { const char* what; std::string bytes; };
    const Case bad[] = {
        {"empty", ""}, {"magic", "XMDI" + image.substr(4)}, {"truncated", image.substr(0, image.size() - 3)},
        {"checksum", flipped}, {"trailing bytes", longer}, {"length", lying},
        {"no name", BuildMetadataImage("", "p")}, {"header only", image.substr(0, 20)},
    };
    for (const auto& c : bad)
        EXPECT_EQ(LoadMetadataForAOTAssembly(c.bytes, MetadataMode::SuperSet), LoadImageResult::InvalidImage) << c.what;
    EXPECT_FALSE(IsMetadataLoaded("Meta.Other"));
    EXPECT_EQ(LoadMetadataForAOTAssembly(BuildMetadataImage("Meta.M", "p"), static_cast<MetadataMode>(7)),
              LoadImageResult::InvalidMode);
    EXPECT_STREQ(ToString(LoadImageResult::AlreadyLoaded), "AlreadyLoaded");
    EXPECT_STREQ(ToString(MetadataMode::SuperSet), "SuperSet");
}

TEST(Modules, ModulesFromBytesRegisterTheirComponents) {
    auto& registry = engine::ComponentRegistry::Instance();
    std::string first = assets::ReadFile(TEST_GAME_MODULE1), second = assets::ReadFile(TEST_GAME_MODULE2);
    ASSERT_FALSE(registry.Has("TestGameComponent1"));
    auto module = LoadModule(first, "Game.dll");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->Name(), "Game.dll");
    EXPECT_NE(module->Symbol("QuorvModuleMain"), nullptr);
    ASSERT_TRUE(registry.Has("TestGameComponent1"));
    auto component = registry.Create("TestGameComponent1");
    ASSERT_TRUE(component);
    EXPECT_EQ(registry.NameOf(*component), "TestGameComponent1");
    // A second, different module is really loaded (not taken for the first by its path).
    auto other = LoadModule(second, "Other.dll");
    EXPECT_NE(other, module);
    EXPECT_TRUE(registry.Has("TestGameComponent2"));
    // The same bytes again: the module loaded before, not a second copy.
    EXPECT_EQ(LoadModule(first, "Game.dll"), module);
}

TEST(Modules, UnloadableBytesGiveAClearError) {
    auto message = [](const std::string& bytes) {
        try {
            LoadModule(bytes, "Broken.dll");
        } catch (const ModuleError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_NE(message("MZ not an elf at all, just some bytes that are long enough to pass the size test")
                  .find("Broken.dll is not a shared library"), std::string::npos);
    std::string elfish = "\x7f" "ELF" + std::string(200, '\x01');
    EXPECT_NE(message(elfish).find("refused by the loader"), std::string::npos) << message(elfish);
    // A real shared library without the entry point.
    std::string noEntry = assets::ReadFile(TEST_GAME_MODULE1);
    auto at = noEntry.find("QuorvModuleMain");
    ASSERT_NE(at, std::string::npos);
    while (at != std::string::npos) {
        noEntry[at + 5] = 'X';   // renames the exported symbol
        at = noEntry.find("QuorvModuleMain", at + 1);
    }
    EXPECT_NE(message(noEntry).find("no entry point QuorvModuleMain"), std::string::npos) << message(noEntry);
    // A refused module leaves no memory file open behind it.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(fd.path(), ec).string().find("memfd:Broken.dll"), std::string::npos);
    }
    // An entry point that throws something other than a std::exception.
    std::string throwing = message(assets::ReadFile(TEST_GAME_MODULE_THROWING));
    EXPECT_NE(throwing.find("Broken.dll: entry point threw"), std::string::npos) << throwing;
}
