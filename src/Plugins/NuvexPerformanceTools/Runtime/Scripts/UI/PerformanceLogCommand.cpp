/*
 * Ties a console word to an overlay's log. ReadFields stores the overlay's path and the word;
 * Awake resolves the path once and registers a handler under that word, so fields read later do
 * not alter the registered command. The handler works on its own copies of the weak handle and the
 * name, and answers with text.
 */
#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/UI/PerformanceLogCommand.h"

#include <stdexcept>

#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"
#include "engine/scene.h"

namespace NuvexPerformanceTools {

void PerformanceLogCommand::ReadFields(const nlohmann::ordered_json& fields) {
    if (!fields.is_object()) return;
    // Both values are gathered in locals and stored at the end, so an error in the second field
    // leaves the first unchanged too. An absent field keeps its current value.
    std::string path = fpsCounterPath_, name = command;
    if (auto it = fields.find("fpsCounter"); it != fields.end()) {
        if (!it->is_string()) throw std::runtime_error("PerformanceLogCommand: field \"fpsCounter\" must be an object path");
        path = it->get<std::string>();
    }
    if (auto it = fields.find("command"); it != fields.end()) {
        // The type is tested first, so a non-string gets this message and not the JSON library's
        // own error. "perf log" is refused for its blank.
        if (!it->is_string() || it->get<std::string>().empty() ||
            it->get<std::string>().find_first_of(" \t\r\n") != std::string::npos)
            throw std::runtime_error("PerformanceLogCommand: field \"command\" must be one word");
        name = it->get<std::string>();
    }
    fpsCounterPath_ = std::move(path);
    command = std::move(name);
}

void PerformanceLogCommand::Awake() {
    engine::SceneObject* self = gameObject();
    if (!self) return;
    engine::SceneObject* target = self->FindByPath(fpsCounterPath_);
    // When the path leads to no overlay, the command is registered all the same and replies that
    // there is none.
    if (auto* counter = target ? target->GetComponent<NuvexFpsCounter>() : nullptr)
        fpsCounter = counter->WeakSelf<NuvexFpsCounter>();

    const std::string name = command;
    const engine::Weak<NuvexFpsCounter> weak = fpsCounter;
    ConsoleCommandsRepository::Instance().RegisterCommand(
        name, [weak, name](const std::vector<std::string>& args) -> std::optional<std::string> {
            NuvexFpsCounter* counter = weak.get();
            if (!counter) return std::string("No performance overlay to log.");
            // No argument flips the current state. The match is exact, so "ON" or two words get
            // the usage text.
            bool on = !counter->IsLogging();
            if (args.size() == 1 && args[0] == "on") on = true;
            else if (args.size() == 1 && args[0] == "off") on = false;
            else if (!args.empty()) return "Usage: " + name + " [on|off]";
            if (!on) {
                counter->StopLogging();
                return std::string("Performance log stopped.");
            }
            counter->StartLogging();
            // StartLogging's outcome is read back from the overlay's state; the core is tested
            // because the reply takes the file path from it.
            if (!counter->IsLogging() || !counter->Core())
                return std::string("Performance log could not start (see the log).");
            return "Performance log: " + counter->Core()->LogFilePath();
        });
}

void PerformanceLogCommand::Register() {
    engine::ComponentRegistry::Instance().Register<PerformanceLogCommand>("PerformanceLogCommand");
}

}  // namespace NuvexPerformanceTools
