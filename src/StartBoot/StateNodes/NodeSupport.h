#pragma once
// What the patch states share: reading typed values from the machine's blackboard and
// starting their waiting steps as routines of the start-up component.
#include <any>
#include <memory>
#include <string>

#include "assets/parameters.h"
#include "engine/routine.h"
#include "fsm/fsm.h"

class Boot;

namespace StartBoot::PatchNodes {

// The text under the key; a value that is not text counts as empty.
std::string BlackboardText(fsm::StateMachine& machine, const std::string& key);
// The play mode under the key (a play mode or an integer); Custom when neither.
assets::PlayMode BlackboardPlayMode(fsm::StateMachine& machine, const std::string& key);
// True only when the key holds the flag true.
bool BlackboardFlag(fsm::StateMachine& machine, const std::string& key);

// Runs the routine on Boot.Instance; without a start-up component it is logged and dropped.
void StartOnBoot(engine::Routine routine, const char* what);

}  // namespace StartBoot::PatchNodes
