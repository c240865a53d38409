#include "StartBoot/Registration.h"

#include "engine/scene.h"
#include "StartBoot/Boot.h"
#include "StartBoot/PatchWindow.h"
#include "ui/widgets.h"
// The asset loader and the login adapter arrive with the hot-code step and the sign-in flow.
#if __has_include("StartBoot/BootAssetLoader.h") && __has_include("StartBoot/SDK/CorvelSdkProxy.h")
#include "StartBoot/BootAssetLoader.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"
#define QUORV_HAS_LOADER_AND_ADAPTER 1
#endif

void RegisterQuorvComponents() {
    // The widgets that the start-up window is made of.
    ui::RegisterComponents();

    auto& registry = engine::ComponentRegistry::Instance();
    registry.Register<Boot>("Boot");
    registry.Register<PatchWindow>("PatchWindow");
#ifdef QUORV_HAS_LOADER_AND_ADAPTER
    registry.Register<BootAssetLoader>("BootAssetLoader");
    registry.Register<CorvelSdkProxy>("CorvelSdkProxy");
#endif
}
