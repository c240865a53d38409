#include "StartBoot/StateNodes/GameLaunch.h"

#include "StartBoot/StateNodes/GameSplash.h"

void GameLaunch::OnCreate(fsm::StateMachine* machine) { _machine = machine; }
void GameLaunch::OnEnter() {}
void GameLaunch::OnUpdate() { _machine->ChangeState<GameSplash>(); }
void GameLaunch::OnExit() {}
