#pragma once
// Fixes the package version: the client version of the service record, no request made.
#include "engine/routine.h"
#include "fsm/fsm.h"

class FsmRequestPackageVersion : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    engine::Routine RequestVersion();
    fsm::StateMachine* _machine = nullptr;
};
