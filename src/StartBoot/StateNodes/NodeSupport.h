#pragma once
// What the patch states share: a node base that keeps the machine, the blackboard's keys with
// the types of their values, and starting the states' waiting steps as routines of the
// start-up component.
#include <memory>
#include <string>

#include "assets/parameters.h"
#include "engine/routine.h"
#include "fsm/fsm.h"
#include "fsm/key.h"

namespace assets {
class ResourceDownloader;
}

class Boot;

namespace StartBoot::PatchNodes {

// Keys of the patch machine's blackboard.
namespace Keys {
inline constexpr fsm::Key<std::string> PackageName{"PackageName"};
inline constexpr fsm::Key<assets::PlayMode> PlayMode{"PlayMode"};
inline constexpr fsm::Key<std::string> PackageVersion{"PackageVersion"};
inline constexpr fsm::Key<std::shared_ptr<assets::ResourceDownloader>> Downloader{"Downloader"};
// Absent or not a flag counts as false.
inline constexpr fsm::Key<bool> StartupOfflineFallbackUsed{"StartupOfflineFallbackUsed"};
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

// Runs the routine on Boot.Instance; without a start-up component it is logged and dropped.
void StartOnBoot(engine::Routine routine, const char* what);

}  // namespace StartBoot::PatchNodes
