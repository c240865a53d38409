#pragma once
// Starts the publisher SDK through the login adapter and holds start-up until a login
// has succeeded, or moves on at once when the service record is in debug mode.
#include "fsm/fsm.h"

class SDKLoading : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    fsm::StateMachine* _machine = nullptr;
};
