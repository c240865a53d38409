#pragma once
// Removes cached bundle files that the updated manifest no longer uses.
#include "fsm/fsm.h"

class FsmClearCacheBundle : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    fsm::StateMachine* _machine = nullptr;
};
