#pragma once
// Second patch state: hands on to the SDK wait at its first update.
#include "fsm/fsm.h"

class GameSplash : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    fsm::StateMachine* _machine = nullptr;
};
