#pragma once
// The asset loader beside Boot on the boot scene object: loads one asset by location as a
// routine of its own and reports the outcome through callbacks.
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "assets/asset.h"
#include "engine/object.h"
#include "engine/routine.h"

// Completion of a load: the location asked for, the asset (absent when the load failed),
// the seconds the load took by the local clock, and the caller's data passed through.
using LoadAssetSucCB =
    std::function<void(const std::string& assetName, std::shared_ptr<assets::Asset> asset, float duration,
                       const std::any& userData)>;

class BootAssetLoader : public engine::Component {
public:
    // Starts LoadAssetASync with the same arguments as a routine of this loader.
    void LoadAsset(std::string sAssetPath, LoadAssetSucCB pSucBack, std::function<void()> pFailedBack,
                   std::any szParam);

private:
    // Start-up's own list loads start it directly as a routine of this loader.
    friend class Boot;
    friend class FsmLoadHotDll;

    // An unknown location logs "Asset <location> not exit." and runs only pFailedBack, before
    // the call that starts the routine returns. A known one is loaded (any asset type,
    // priority 0) and pSucBack runs whatever the outcome; a failed load hands it no asset.
    // Either callback may be empty.
    engine::Routine LoadAssetASync(std::string sCfgPath, LoadAssetSucCB pSucBack, std::function<void()> pFailedBack,
                                   std::any szParam);
};
