// A game code module as the package carries it: registers its component and nothing else.
#include "engine/scene.h"
#include "hotupdate/module_api.h"

namespace {
class TestGameComponent : public engine::Component {
public:
    int answer = 42;
};
}  // namespace

extern "C" __attribute__((visibility("default"))) int QuorvModuleMain(const QuorvModuleContext* context) {
    if (!context || context->abiVersion != QUORV_MODULE_ABI) return 2;
#ifdef ENTRY_THROWS
    throw ENTRY_THROWS;   // a module whose entry point ends with a throw that is no std::exception
#endif
    engine::ComponentRegistry::Instance().Register<TestGameComponent>(COMPONENT_NAME);
    return 0;
}
