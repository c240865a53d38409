#include "StartBoot/StateNodes/FsmStartGame.h"

#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/PatchOperation.h"
#include "core/log.h"

void FsmStartGame::OnCreate(fsm::StateMachine* machine) {
    PatchStateNode::OnCreate(machine);
    _owner = machine->Owner<PatchOperation>();
}

void FsmStartGame::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("开始游戏！");
    if (_owner) {
        _owner->PackageUpdated();
    } else {
        core::Log::Error("FsmStartGame: the machine's owner is not a PatchOperation");
    }
}
