#pragma once
// Asks the asset manager for a downloader of the files the manifest needs and the device
// lacks; with none goes to the game start, otherwise asks the player to confirm the download.
#include "fsm/fsm.h"

class FsmCreateDownloader : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override;
    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

private:
    fsm::StateMachine* _machine = nullptr;
};
