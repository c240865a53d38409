#pragma once
// Starts the publisher SDK through the login adapter and holds start-up until a login
// has succeeded, or moves on at once when the service record is in debug mode.
#include "StartBoot/StateNodes/NodeSupport.h"

class SDKLoading : public StartBoot::PatchNodes::PatchStateNode {
public:
    void OnEnter() override;
    void OnUpdate() override;
};
