#pragma once
// Marks the end of the download and hands on to the cache clearing.
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmDownloadPackageOver : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnEnter() override;
};
