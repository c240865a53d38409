#pragma once
// Fixes the package version: the client version of the service record, no request made.
#include "engine/routine.h"
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmRequestPackageVersion : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnEnter() override;

private:
    engine::Routine RequestVersion();
};
