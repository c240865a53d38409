/*
 * Keeps the console's commands as name and callback pairs in order of registration, with an index
 * from name to position for lookup. Nothing here erases an entry, so stored positions stay valid;
 * code that removed one would have to rebuild the index.
 */
#include "Plugins/Console/Scripts/ConsoleCommandsRepository.h"

std::unique_ptr<ConsoleCommandsRepository> ConsoleCommandsRepository::instance;

ConsoleCommandsRepository& ConsoleCommandsRepository::Instance() {
    if (!instance) instance.reset(new ConsoleCommandsRepository());
    return *instance;
}

void ConsoleCommandsRepository::RegisterCommand(const std::string& command, ConsoleCommandCallback callback) {
    if (auto it = index.find(command); it != index.end()) {
        repository[it->second].second = std::move(callback);
        return;
    }
    // The size is taken before the append, so it is the new entry's position: the third command
    // gets 2.
    index.emplace(command, repository.size());
    repository.emplace_back(command, std::move(callback));
}

bool ConsoleCommandsRepository::HasCommand(const std::string& command) const { return index.count(command) != 0; }

std::vector<std::string> ConsoleCommandsRepository::SearchCommands(const std::string& str) const {
    std::vector<std::string> found;
    // Matches by prefix and case: "he" finds "help" but not "Help", and an empty string matches
    // every name.
    for (const auto& [name, callback] : repository)
        if (name.compare(0, str.size(), str) == 0) found.push_back(name);
    return found;
}

std::optional<std::string> ConsoleCommandsRepository::ExecuteCommand(const std::string& command,
                                                                      const std::vector<std::string>& args) {
    auto it = index.find(command);
    if (it == index.end()) return std::string("Command not found");
    // Registered without a callback: a command that says nothing.
    const auto& callback = repository[it->second].second;
    if (!callback) return std::nullopt;
    return callback(args);
}
