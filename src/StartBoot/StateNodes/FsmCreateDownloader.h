#pragma once
// Asks the asset manager for a downloader of the files the manifest needs and the device
// lacks; with none goes to the game start, otherwise asks the player to confirm the download.
#include "StartBoot/StateNodes/NodeSupport.h"

class FsmCreateDownloader : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnEnter() override;
};
