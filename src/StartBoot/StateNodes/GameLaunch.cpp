#include "StartBoot/StateNodes/GameLaunch.h"

#include "StartBoot/StateNodes/GameSplash.h"

void GameLaunch::OnUpdate() { _machine->ChangeState<GameSplash>(); }
