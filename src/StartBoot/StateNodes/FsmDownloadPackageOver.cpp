#include "StartBoot/StateNodes/FsmDownloadPackageOver.h"

#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/StateNodes/FsmClearCacheBundle.h"

void FsmDownloadPackageOver::OnEnter() {
    PatchEventDefine::PatchStepsChange::SendEventMessage("资源文件下载完毕！");
    _machine->ChangeState<FsmClearCacheBundle>();
}
