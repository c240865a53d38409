/*
 * Lets console actions open, close and submit to a console window held elsewhere in the scene.
 * Each concrete action reads a path from its fields, resolves it in Awake to a weak reference, and
 * does its work in Activate, which does nothing when the reference is empty. Submitting splits the
 * input line into a command name and arguments, runs it through the shared command table, and
 * writes the line and the outcome to the shared console text.
 */
#include "Plugins/Console/Scripts/ConsoleAction.h"

#include <exception>
#include <vector>

#include "core/log.h"
#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"
#include "Plugins/Console/Scripts/ConsoleGUI.h"
#include "Plugins/Console/Scripts/ConsoleLog.h"
#include "Plugins/Console/Scripts/ConsoleSceneRef.h"

namespace {

engine::Weak<engine::SceneObject> WeakObject(engine::SceneObject* object) {
    if (!object) return {};
    return engine::Weak<engine::SceneObject>(object->shared_from_this());
}

// Every space separates: two in a row give an empty piece.
std::vector<std::string> SplitAtSpaces(const std::string& line) {
    // An empty line still yields one empty piece, so the result has at least one element and the
    // caller may take the first. "give  5" gives "give", "" and "5".
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const auto at = line.find(' ', from);
        if (at == std::string::npos) {
            pieces.push_back(line.substr(from));
            return pieces;
        }
        pieces.push_back(line.substr(from, at - from));
        from = at + 1;
    }
}

}  // namespace

void ConsoleOpenAction::ReadFields(const nlohmann::ordered_json& fields) {
    consoleGuiPath_ = ConsoleScene::ReadPath(fields, "ConsoleGui", "ConsoleOpenAction");
}

void ConsoleOpenAction::Awake() {
    // With no path given, a reference already set from code is left in place.
    if (!consoleGuiPath_.empty()) ConsoleGui = WeakObject(ConsoleScene::Resolve(gameObject(), consoleGuiPath_, "ConsoleOpenAction"));
}

void ConsoleOpenAction::Activate() {
    if (ConsoleGui) ConsoleGui->SetActive(true);
}

void ConsoleCloseAction::ReadFields(const nlohmann::ordered_json& fields) {
    consoleGuiPath_ = ConsoleScene::ReadPath(fields, "ConsoleGui", "ConsoleCloseAction");
}

void ConsoleCloseAction::Awake() {
    if (!consoleGuiPath_.empty()) ConsoleGui = WeakObject(ConsoleScene::Resolve(gameObject(), consoleGuiPath_, "ConsoleCloseAction"));
}

void ConsoleCloseAction::Activate() {
    if (ConsoleGui) ConsoleGui->SetActive(false);
}

void ConsoleSubmitAction::ReadFields(const nlohmann::ordered_json& fields) {
    consoleGUIPath_ = ConsoleScene::ReadPath(fields, "consoleGUI", "ConsoleSubmitAction");
}

void ConsoleSubmitAction::Awake() {
    if (!consoleGUIPath_.empty())
        consoleGUI = ConsoleScene::ResolveComponent<ConsoleGUI>(gameObject(), consoleGUIPath_, "ConsoleSubmitAction");
}

void ConsoleSubmitAction::Start() {
    consoleCommandsRepository = &ConsoleCommandsRepository::Instance();
    consoleLog = &ConsoleLog::Instance();
}

void ConsoleSubmitAction::Activate() {
    if (!consoleGUI) return;
    // An action on an object that has not started yet still has the shared table and text.
    if (!consoleCommandsRepository) consoleCommandsRepository = &ConsoleCommandsRepository::Instance();
    if (!consoleLog) consoleLog = &ConsoleLog::Instance();

    // A copy, so a command that changes the window's input does not alter the line being run.
    const std::string line = consoleGUI->input;
    std::vector<std::string> args = SplitAtSpaces(line);
    const std::string name = args.front();
    args.erase(args.begin());

    // Echoed before the command runs, so text the command logs itself comes after its line.
    consoleLog->Log("> " + line);
    if (!consoleCommandsRepository->HasCommand(name)) {
        consoleLog->Log("Command " + name + " not found");
        return;
    }
    // Stays empty when the command throws, and that empty reply is still handed to the console
    // text.
    std::optional<std::string> reply;
    try {
        reply = consoleCommandsRepository->ExecuteCommand(name, args);
    } catch (const std::exception& e) {
        // A registered command's failure is the command's; the console goes on.
        core::Log::Exception(e);
    } catch (...) {
        core::Log::Error("Console command " + name + " failed");
    }
    consoleLog->Log(reply);
}
