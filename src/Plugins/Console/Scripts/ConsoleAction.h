#pragma once
// The actions through which the console window and its toggle key act.
#include <string>

#include "engine/object.h"

class ConsoleGUI;
class ConsoleCommandsRepository;
class ConsoleLog;

class ConsoleAction : public engine::Component {
public:
    virtual void Activate() = 0;
};

// Shows the console's object.
class ConsoleOpenAction : public ConsoleAction {
public:
    void Activate() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;

    engine::Weak<engine::SceneObject> ConsoleGui;

private:
    std::string consoleGuiPath_;
};

// Hides the console's object.
class ConsoleCloseAction : public ConsoleAction {
public:
    void Activate() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;

    engine::Weak<engine::SceneObject> ConsoleGui;

private:
    std::string consoleGuiPath_;
};

// Runs the window's input line as a command and writes it and the reply to the console text.
class ConsoleSubmitAction : public ConsoleAction {
public:
    void Start() override;
    void Activate() override;
    void ReadFields(const nlohmann::ordered_json& fields) override;
    void Awake() override;

    engine::Weak<ConsoleGUI> consoleGUI;

private:
    ConsoleCommandsRepository* consoleCommandsRepository = nullptr;
    ConsoleLog* consoleLog = nullptr;
    std::string consoleGUIPath_;
};
