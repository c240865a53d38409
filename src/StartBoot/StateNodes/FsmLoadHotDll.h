#pragma once
// The raw-file path of the hot-code step, for the game layer (entered only through
// PatchOperation::ChangeToState): loads the hot-code list, then every image and module as a
// raw file side by side, and goes to FsmStartGame once every file has come back.
#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "assets/asset.h"
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmLoadHotDll : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnEnter() override;
    void OnUpdate() override;

    bool AllDllLoaded() const { return m_allDllLoaded; }
    std::int32_t WaitDllCount() const { return m_waitDllCount; }

private:
    void OnLoaded(const std::string& assetName, std::shared_ptr<assets::Asset> asset, float duration,
                  const std::any& userData);
    void OnImageLoaded(const std::string& name, const std::string& bytes, bool ok);
    void OnModuleLoaded(const std::string& name, const std::string& bytes, bool ok);
    void CountDown();

    bool m_allDllLoaded = false;
    std::int32_t m_waitDllCount = 0;
};
