#pragma once
// The raw-file path of the hot-code step, for the game layer (entered only through
// PatchOperation::ChangeToState): loads the hot-code list, then every image and module as a
// raw file side by side, and goes to FsmStartGame once every file has come back.
#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "assets/asset.h"
#include "fsm/fsm.h"

class FsmLoadHotDll : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

    bool AllDllLoaded() const { return m_allDllLoaded; }
    std::int32_t WaitDllCount() const { return m_waitDllCount; }

private:
    void OnLoaded(const std::string& assetName, std::shared_ptr<assets::Asset> asset, float duration,
                  const std::any& userData);
    void OnImageLoaded(const std::string& name, const std::string& bytes, bool ok);
    void OnModuleLoaded(const std::string& name, const std::string& bytes, bool ok);
    void CountDown();

    fsm::StateMachine* _machine = nullptr;
    bool m_allDllLoaded = false;
    std::int32_t m_waitDllCount = 0;
};
