#include "StartBoot/StateNodes/FsmLoadHotDll.h"

#include <exception>

#include "StartBoot/Boot.h"
#include "StartBoot/BootAssetLoader.h"
#include "StartBoot/HotATOCfg.h"
#include "StartBoot/StateNodes/FsmStartGame.h"
#include "StartBoot/StateNodes/NodeSupport.h"
#include "assets/asset_manager.h"
#include "core/log.h"
#include "hotupdate/hotupdate.h"

using namespace StartBoot::PatchNodes;

namespace {

const char* const HotCodeList = "Assets/Design/GameCfg/AllHotATOs";

std::string FileLocation(const std::string& name) { return "Assets/HotDlls/" + name + ".dll"; }

}  // namespace

void FsmLoadHotDll::OnEnter() {
    m_allDllLoaded = false;
    const std::string packageName = Keys::PackageName.Get(*_machine).value_or("");
    assets::AssetManager::SetDefaultPackage(assets::AssetManager::TryGetPackage(packageName));
    Boot* boot = Boot::Instance();
    BootAssetLoader* loader = boot ? boot->ResLoad() : nullptr;
    if (!loader) {
        core::Log::Error("FsmLoadHotDll: no asset loader");
        return;
    }
    loader->StartCoroutine(loader->LoadAssetASync(
        HotCodeList,
        [this](const std::string& assetName, std::shared_ptr<assets::Asset> asset, float duration,
               const std::any& userData) { OnLoaded(assetName, std::move(asset), duration, userData); },
        nullptr, std::any()));
}

void FsmLoadHotDll::OnUpdate() {
    if (m_allDllLoaded) _machine->ChangeState<FsmStartGame>();
}

void FsmLoadHotDll::OnLoaded(const std::string&, std::shared_ptr<assets::Asset> asset, float, const std::any&) {
    auto cfg = std::dynamic_pointer_cast<HotATOCfg>(asset);
    if (!cfg) {
        // Nothing to count down: the state stays, as nothing here could load.
        core::Log::Error("FsmLoadHotDll: the hot-code list did not load as a HotATOCfg");
        return;
    }
    m_waitDllCount = static_cast<std::int32_t>(cfg->allHotATOS.size() + cfg->allHotDllS.size());
    auto start = [this](const std::string& name, bool image) {
        std::shared_ptr<assets::RawFileHandle> handle;
        try {
            handle = assets::AssetManager::LoadRawFileAsync(FileLocation(name), 0);
        } catch (const std::exception& e) {
            core::Log::Exception(e);
            if (image) OnImageLoaded(name, {}, false); else OnModuleLoaded(name, {}, false);
            return;
        }
        handle->Completed([this, name, image](assets::RawFileHandle& h) {
            const bool ok = h.Status() == assets::OperationStatus::Succeed;
            if (image) OnImageLoaded(name, h.GetRawFileData(), ok); else OnModuleLoaded(name, h.GetRawFileData(), ok);
        });
    };
    for (const std::string& name : cfg->allHotATOS) start(name, true);
    for (const std::string& name : cfg->allHotDllS) start(name, false);
}

void FsmLoadHotDll::CountDown() {
    --m_waitDllCount;
    if (m_waitDllCount == 0) m_allDllLoaded = true;
}

void FsmLoadHotDll::OnImageLoaded(const std::string& name, const std::string& bytes, bool ok) {
    CountDown();
    // A file that did not arrive has no bytes to hand over; it still counts as handled.
    if (!ok) {
        core::Log::Error("FsmLoadHotDll: " + FileLocation(name) + " did not load");
        return;
    }
    const hotupdate::MetadataMode mode = hotupdate::MetadataMode::SuperSet;
    const hotupdate::LoadImageResult result = hotupdate::LoadMetadataForAOTAssembly(bytes, mode);
    core::Log::Info(std::string("LoadMetadataForAOTAssembly. mode:") + hotupdate::ToString(mode) +
                    " ret:" + hotupdate::ToString(result));
}

void FsmLoadHotDll::OnModuleLoaded(const std::string& name, const std::string& bytes, bool ok) {
    CountDown();
    if (!ok) {
        core::Log::Error("FsmLoadHotDll: " + FileLocation(name) + " did not load");
        return;
    }
    try {
        hotupdate::LoadModule(bytes, name);
    } catch (const std::exception& e) {
        core::Log::Exception(e);
    }
}
