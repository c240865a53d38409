#include "StartBoot/BootAssetLoader.h"

#include <exception>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "core/time.h"

namespace {

// A location is known only through the default package; without one nothing is known.
bool LocationKnown(const std::string& location) {
    try {
        return assets::AssetManager::CheckLocationValid(location);
    } catch (const std::exception& e) {
        core::Log::Error(e.what());
        return false;
    }
}

}  // namespace

void BootAssetLoader::LoadAsset(std::string sAssetPath, LoadAssetSucCB pSucBack, std::function<void()> pFailedBack,
                                std::any szParam) {
    StartCoroutine(LoadAssetASync(std::move(sAssetPath), std::move(pSucBack), std::move(pFailedBack),
                                  std::move(szParam)));
}

engine::Routine BootAssetLoader::LoadAssetASync(std::string sCfgPath, LoadAssetSucCB pSucBack,
                                                std::function<void()> pFailedBack, std::any szParam) {
    if (!LocationKnown(sCfgPath)) {
        core::Log::Error("Asset " + sCfgPath + " not exit.");
        if (pFailedBack) pFailedBack();
        co_return;
    }
    const core::DateTime started = core::DateTime::Now();
    std::shared_ptr<assets::AssetHandle> handle = assets::AssetManager::LoadAssetAsync(sCfgPath, 0);
    co_await handle;
    const double seconds =
        static_cast<double>(core::DateTime::Now().ticks - started.ticks) / core::DateTime::TicksPerSecond;
    // The caller is told of a failed load only by the absent asset; the reason goes to the log.
    std::shared_ptr<assets::Asset> asset =
        handle->Status() == assets::OperationStatus::Succeed ? handle->AssetObject() : nullptr;
    if (!asset) core::Log::Warning("Asset " + sCfgPath + " did not load: " + handle->Error());
    if (pSucBack) pSucBack(sCfgPath, std::move(asset), static_cast<float>(seconds), szParam);
}
