#pragma once
// Brings the package's manifest to the stored version: three tries of at most 25 seconds
// each, a box after every failure, then once the offline fall-back.
#include "engine/routine.h"
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmUpdatePackageManifest : public StartBoot::PatchNodes::PatchStateNode {
public:
    static constexpr int MaxRetryCount = 3;

    void OnEnter() override;

private:
    engine::Routine UpdateManifest();
};
