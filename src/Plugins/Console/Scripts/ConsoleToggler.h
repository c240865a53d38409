#pragma once
// Shows and hides the console with the back-quote key; the first press opens it.
#include <string>

#include "engine/object.h"
#include "Plugins/Console/Scripts/ConsoleAction.h"

class ConsoleToggler : public engine::Component {
public:
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;
    void Update() override;

    engine::Weak<ConsoleAction> ConsoleOpenAction;
    engine::Weak<ConsoleAction> ConsoleCloseAction;

private:
    bool consoleEnabled = false;
    std::string openPath_;
    std::string closePath_;
};
