#pragma once
// Brings the game's resource package up to date at start-up: a long-running operation of the
// asset manager that owns the patch state machine. The start-up window steers the machine
// through the user messages; the states hand control back to Boot once the package is ready.
#include <any>
#include <memory>
#include <string>

#include "assets/operation.h"
#include "assets/parameters.h"
#include "events/events.h"
#include "fsm/fsm.h"

class PatchOperation : public assets::GameAsyncOperation {
public:
    enum class ESteps { None = 0, Update = 1, Done = 2 };

    // Registers for the five user messages and adds every patch state; enters none yet.
    PatchOperation(std::string packageName, assets::PlayMode playMode);
    ~PatchOperation() override;

    // Makes the package the default one and starts the hot-code step of Boot. Called by
    // FsmStartGame; does not finish the operation.
    void PackageUpdated();
    // Ends the operation: no more updates, no more user messages, status succeeded.
    void SetFinish();

    // For the game layer.
    fsm::IStateNode* CurState() const;
    void SetBlackboardValue(const std::string& key, std::any value);
    std::any GetBlackboardValue(const std::string& key);
    template <class T> void AddNode() { _machine->AddNode<T>(); }
    template <class T> void ChangeToState() { _machine->ChangeState<T>(); }
    template <class T> T* GetStateNode() const { return _machine->GetNode<T>(); }

    ESteps Steps() const { return _steps; }
    const std::string& PackageName() const { return _packageName; }

    // The reaction to the player's choices, whatever the current state.
    void OnHandleEventMessage(const events::IEventMessage& message);

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnAbort() override;

private:
    events::EventGroup _eventGroup;
    std::unique_ptr<fsm::StateMachine> _machine;
    std::string _packageName;
    ESteps _steps = ESteps::None;
};
