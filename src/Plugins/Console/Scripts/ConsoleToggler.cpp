/*
 * Flips an open/closed state on each back-quote press and activates the matching action, which
 * Awake resolved from the paths stored by ReadFields.
 */
#include "Plugins/Console/Scripts/ConsoleToggler.h"

#include "engine/device.h"
#include "Plugins/Console/Scripts/ConsoleSceneRef.h"

void ConsoleToggler::ReadFields(const nlohmann::ordered_json& fields) {
    openPath_ = ConsoleScene::ReadPath(fields, "ConsoleOpenAction", "ConsoleToggler");
    closePath_ = ConsoleScene::ReadPath(fields, "ConsoleCloseAction", "ConsoleToggler");
}

void ConsoleToggler::Awake() {
    if (!openPath_.empty()) ConsoleOpenAction = ConsoleScene::ResolveComponent<ConsoleAction>(gameObject(), openPath_, "ConsoleToggler");
    if (!closePath_.empty()) ConsoleCloseAction = ConsoleScene::ResolveComponent<ConsoleAction>(gameObject(), closePath_, "ConsoleToggler");
}

void ConsoleToggler::Update() {
    if (!engine::Input::GetKeyDown(engine::KeyCode::BackQuote)) return;
    // The state before the press picks the action: the first press finds false, so the open action
    // runs. The state flips even when that action is empty.
    const bool wasEnabled = consoleEnabled;
    consoleEnabled = !consoleEnabled;
    auto& action = wasEnabled ? ConsoleCloseAction : ConsoleOpenAction;
    if (action) action->Activate();
}
