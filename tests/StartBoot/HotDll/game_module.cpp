// A game code module as the package carries it: registers its entry component, which says
// so when the game scene starts it.
#include "core/log.h"
#include "engine/scene.h"
#include "hotupdate/module_api.h"

namespace {

class QuorvGameEntry : public engine::Component {
public:
    void Start() override { core::Log::Info("QuorvGameEntry started"); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int QuorvModuleMain(const QuorvModuleContext* context) {
    if (!context || context->abiVersion != QUORV_MODULE_ABI) return 2;
    engine::ComponentRegistry::Instance().Register<QuorvGameEntry>("QuorvGameEntry");
    return 0;
}
