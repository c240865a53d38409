#include "StartBoot/Registration.h"

#include "engine/scene.h"
#include "StartBoot/Boot.h"
#include "StartBoot/HotATOCfg.h"
#include "StartBoot/BootAssetLoader.h"
#include "StartBoot/PatchWindow.h"
#include "StartBoot/PhoneFun/XPhoneFun.h"
#include "StartBoot/SDK/CorvelSdkProxy.h"
#include "ui/widgets.h"
#include "ui/layout.h"
#include "Main/MainLoading.h"
#include "Main/ConsoleToScreen.h"
#include "Plugins/Console/Scripts/ConsoleAction.h"
#include "Plugins/Console/Scripts/ConsoleGUI.h"
#include "Plugins/Console/Scripts/ConsoleNamedKeyBugFix.h"
#include "Plugins/Console/Scripts/ConsoleToggler.h"
#include "Plugins/NuvexPerformanceTools/Examples/Scripts/CustomMetricExample.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/NuvexFpsCounter.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/PerformanceLogCommand.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Core/PerformanceProfile.h"
#include "FpsProbe/MirtFPS2.h"
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkManager.h"
#include "Plugins/Graphics/RenderFeature/GrabPass/GrabPassFeature.h"
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurRenderFeature.h"
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurVolume.h"
#include "Plugins/Graphics/RenderFeature/DepthNormals/DepthNormalsFeature.h"
#include "Plugins/Graphics/RenderFeature/CustomRenderObjects/CustomRenderObjectsFeature.h"
#include "Plugins/Graphics/RenderFeature/RenderObjectsToTexture/RenderObjectsToTextureFeature.h"

void RegisterQuorvComponents() {
    // The widgets that the start-up window is made of.
    ui::RegisterComponents();

    auto& registry = engine::ComponentRegistry::Instance();
    registry.Register<Boot>("Boot");
    registry.Register<PatchWindow>("PatchWindow");
    registry.Register<BootAssetLoader>("BootAssetLoader");
    registry.Register<CorvelSdkProxy>("CorvelSdkProxy");
    registry.Register<CorvelSdkProxy::ProxyListener>("CorvelSdkProxy.ProxyListener");
    registry.Register<XPhoneFun>("XPhoneFun");
    // The loading screen and the layout pieces it is laid out with.
    ui::RegisterLayoutComponents();
    registry.Register<MainLoading>("MainLoading");
    // The debug consoles.
    registry.Register<ConsoleToScreen>("ConsoleToScreen");
    registry.Register<ConsoleGUI>("ConsoleGUI");
    registry.Register<ConsoleToggler>("ConsoleToggler");
    registry.Register<ConsoleNamedKeyBugFix>("ConsoleNamedKeyBugFix");
    registry.Register<ConsoleOpenAction>("ConsoleOpenAction");
    registry.Register<ConsoleCloseAction>("ConsoleCloseAction");
    registry.Register<ConsoleSubmitAction>("ConsoleSubmitAction");
    // The performance overlay and its custom-metric example.
    NuvexPerformanceTools::NuvexFpsCounter::Register();
    NuvexPerformanceTools::PerformanceLogCommand::Register();
    NuvexPerformanceTools::Examples::CustomMetricExample::Register();
    // The benchmark that samples the overlay and writes its reports.
    NuvexPerformanceTools::BenchmarkManager::Register();
    // The frame-rate probe and its empty companion.
    registry.Register<MirtFPS2>("MirtFPS2");
    registry.Register<FpsMirt>("FpsMirt");
    // Render-pipeline features for renderer data, and the radial blur's volume override.
    GrabPassFeature::Register();
    RadialBlurRenderFeature::Register();
    RadialBlurVolume::Register();
    vtrno::Core::DepthNormalsFeature::Register();
    CustomRenderObjectsFeature::Register();
    RenderObjectsToTextureFeature::Register();
    // Data records of the resource package that load as their own types.
    HotATOCfg::RegisterAssetType();
    NuvexPerformanceTools::PerformanceProfile::RegisterAssetType();
}
