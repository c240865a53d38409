#pragma once
// The final patch state: reports the step and lets the patch operation hand start-up on to
// the hot-code step. The machine stays here.
#include "fsm/fsm.h"

class PatchOperation;

class FsmStartGame : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    // The operation that owns the machine; none when the owner is something else.
    PatchOperation* _owner = nullptr;
};
