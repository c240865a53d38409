#pragma once
// The process-wide table of console commands. Filled by whoever registers commands (the game
// layer, a developer build); the client itself registers none.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Takes the command's arguments and returns its reply (absent: nothing to say).
using ConsoleCommandCallback = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;

class ConsoleCommandsRepository {
public:
    // Created on first use; lives for the rest of the run.
    static ConsoleCommandsRepository& Instance();

    // Adds the command, or replaces the callback of one of that name (keeping its place).
    void RegisterCommand(const std::string& command, ConsoleCommandCallback callback);
    bool HasCommand(const std::string& command) const;
    // Names beginning with str (case-sensitive), in the order they were first added.
    std::vector<std::string> SearchCommands(const std::string& str) const;
    // The callback's reply, or "Command not found" when no command has that name.
    std::optional<std::string> ExecuteCommand(const std::string& command, const std::vector<std::string>& args);

private:
    ConsoleCommandsRepository() = default;
    static std::unique_ptr<ConsoleCommandsRepository> instance;
    // Names in first-added order, and where each one's callback sits.
    std::vector<std::pair<std::string, ConsoleCommandCallback>> repository;
    std::unordered_map<std::string, std::size_t> index;
};
