// A game module: registers one component type, and uses the client's own code on the way.
#include <quorv/StartBoot/ExitUpdateVersionEvaluator.h>
#include <quorv/core/log.h>
#include <quorv/engine/scene.h>
#include <quorv/hotupdate/module_api.h>

namespace {

class TinyEntry : public engine::Component {
public:
    void Start() override { core::Log::Info("TinyEntry started"); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int QuorvModuleMain(const QuorvModuleContext* context) {
    if (!context || context->abiVersion != QUORV_MODULE_ABI) return 2;
    const auto result = StartBoot::ExitUpdateVersionEvaluator::Evaluate("a", "a", "1.0.0", "1.0.0");
    if (result.Status() != StartBoot::ExitUpdateCheckStatus::UpToDate) return 3;
    engine::ComponentRegistry::Instance().Register<TinyEntry>("TinyEntry");
    return 0;
}
