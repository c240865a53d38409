#pragma once
// The final patch state: reports the step and lets the patch operation hand start-up on to
// the hot-code step. The machine stays here.
#include "StartBoot/StateNodes/NodeSupport.h"

class PatchOperation;

class FsmStartGame : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;

private:
    // The operation that owns the machine; none when the owner is something else.
    PatchOperation* _owner = nullptr;
};
