#pragma once
// First patch state: hands on to the splash at its first update.
#include "StartBoot/StateNodes/NodeSupport.h"

class GameLaunch : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnUpdate() override;
};
