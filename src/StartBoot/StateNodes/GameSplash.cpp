#include "StartBoot/StateNodes/GameSplash.h"

#include "StartBoot/StateNodes/SDKLoading.h"

void GameSplash::OnUpdate() { _machine->ChangeState<SDKLoading>(); }
