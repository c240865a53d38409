#include "StartBoot/StateNodes/GameSplash.h"

#include "StartBoot/StateNodes/SDKLoading.h"

void GameSplash::OnCreate(fsm::StateMachine* machine) { _machine = machine; }
void GameSplash::OnEnter() {}
void GameSplash::OnUpdate() { _machine->ChangeState<SDKLoading>(); }
void GameSplash::OnExit() {}
