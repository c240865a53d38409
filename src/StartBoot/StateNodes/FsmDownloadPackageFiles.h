#pragma once
// Runs the download with a no-progress watchdog and feeds the start-up window; up to three
// tries, each retry going back through FsmCreateDownloader.
#include "engine/routine.h"
#include "fsm/fsm.h"

class FsmDownloadPackageFiles : public fsm::IStateNode {
public:
    static constexpr int MaxRetryCount = 3;

    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

    // Failed download tries of this run; kept by the node so it survives the retry path.
    int FailedTryCount() const { return _failedTryCount; }

private:
    engine::Routine Download();
    fsm::StateMachine* _machine = nullptr;
    int _failedTryCount = 0;
};
