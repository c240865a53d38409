#pragma once
// Brings the package's manifest to the stored version: three tries of at most 25 seconds
// each, a box after every failure, then once the offline fall-back.
#include "engine/routine.h"
#include "fsm/fsm.h"

class FsmUpdatePackageManifest : public fsm::IStateNode {
public:
    static constexpr int MaxRetryCount = 3;

    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    engine::Routine UpdateManifest();
    fsm::StateMachine* _machine = nullptr;
};
