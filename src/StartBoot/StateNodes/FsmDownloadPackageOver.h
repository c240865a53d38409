#pragma once
// Marks the end of the download and hands on to the cache clearing.
#include "fsm/fsm.h"

class FsmDownloadPackageOver : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    fsm::StateMachine* _machine = nullptr;
};
