#pragma once
// Draws one invisible named text field on every GUI pass, so that a named control exists
// for the keyboard focus to rest on.
#include "engine/object.h"

class ConsoleNamedKeyBugFix : public engine::Component {
public:
    void OnGUI() override;
    // The control's name: the object's hash code in decimal digits.
    std::string ControlName() const;
};
