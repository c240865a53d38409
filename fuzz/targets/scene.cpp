// Scene files: instantiated into a fresh player's world, with a component type that keeps
// the fields it is given, then torn down with the player.
#include <memory>
#include <stdexcept>

#include "engine/player.h"
#include "engine/scene.h"
#include "fuzz_support.h"

namespace {

struct FuzzProbe : engine::Component {
    nlohmann::ordered_json kept;
    void ReadFields(const nlohmann::ordered_json& fields) override { kept = fields; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        engine::ComponentRegistry::Instance().Register<FuzzProbe>("FuzzProbe");
        return true;
    }();
    (void)registered;
    const std::string text(fuzz::Bytes(data, size));
    auto player = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
    try {
        (void)engine::SceneManager::InstantiateText(text);
        player->Step(0.02);
    } catch (const std::runtime_error&) {
    }
    player.reset();
    return 0;
}
