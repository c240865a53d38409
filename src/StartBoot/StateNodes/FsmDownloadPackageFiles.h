#pragma once
// Runs the download with a no-progress watchdog and feeds the start-up window; up to three
// tries, each retry going back through FsmCreateDownloader.
#include "engine/routine.h"
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmDownloadPackageFiles : public StartBoot::PatchNodes::PatchStateNode {
public:
    static constexpr int MaxRetryCount = 3;

    void OnEnter() override;

    // Failed download tries of this run; kept by the node so it survives the retry path.
    int FailedTryCount() const { return _failedTryCount; }

private:
    engine::Routine Download();
    int _failedTryCount = 0;
};
