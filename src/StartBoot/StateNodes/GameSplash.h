#pragma once
// Second patch state: hands on to the SDK wait at its first update.
#include "StartBoot/StateNodes/NodeSupport.h"

class GameSplash : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnUpdate() override;
};
