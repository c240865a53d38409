#pragma once
// First patch state: hands on to the splash at its first update.
#include "fsm/fsm.h"

class GameLaunch : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    fsm::StateMachine* _machine = nullptr;
};
