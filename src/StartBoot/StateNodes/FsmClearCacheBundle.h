#pragma once
// Removes cached bundle files that the updated manifest no longer uses.
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmClearCacheBundle : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnEnter() override;
};
