#pragma once
// What the patch states share: a node base that keeps the machine, the blackboard's keys,
// reading typed values from the blackboard and starting the states' waiting steps as
// routines of the start-up component.
#include <any>
#include <memory>
#include <string>

#include "assets/parameters.h"
#include "engine/routine.h"
#include "fsm/fsm.h"

class Boot;

namespace StartBoot::PatchNodes {

// Keys of the patch machine's blackboard.
namespace Keys {
inline constexpr char PackageName[] = "PackageName";                 // text
inline constexpr char PlayMode[] = "PlayMode";                       // assets::PlayMode
inline constexpr char PackageVersion[] = "PackageVersion";           // text
inline constexpr char Downloader[] = "Downloader";                   // shared_ptr<ResourceDownloader>
inline constexpr char StartupOfflineFallbackUsed[] = "StartupOfflineFallbackUsed";  // bool
}  // namespace Keys

// A patch state: keeps its machine at creation; entry, update and exit do nothing unless the
// state overrides them.
class PatchStateNode : public fsm::IStateNode {
public:
    void OnCreate(fsm::StateMachine* machine) override { _machine = machine; }
    void OnEnter() override {}
    void OnUpdate() override {}
    void OnExit() override {}

protected:
    fsm::StateMachine* _machine = nullptr;
};

// The text under the key; a value that is not text counts as empty.
std::string BlackboardText(fsm::StateMachine& machine, const std::string& key);
// The play mode under the key (a play mode or an integer); Custom when neither.
assets::PlayMode BlackboardPlayMode(fsm::StateMachine& machine, const std::string& key);
// True only when the key holds the flag true.
bool BlackboardFlag(fsm::StateMachine& machine, const std::string& key);

// Runs the routine on Boot.Instance; without a start-up component it is logged and dropped.
void StartOnBoot(engine::Routine routine, const char* what);

}  // namespace StartBoot::PatchNodes
