/*
 * Owns the state nodes in a list searched by type name and tracks the current and previous node as
 * names, not pointers. Nodes are added first, Run enters the first one, and then Update and
 * ChangeState drive it. The node callbacks run inside these calls, so the order in which the names
 * change decides what a callback sees.
 */
#include "fsm/fsm.h"

#include <algorithm>

#include "core/log.h"
#include "core/type_name.h"

namespace fsm {

std::string TypeName(const std::type_info& type) { return core::TypeName(type); }

StateMachine::StateMachine(std::any owner) : owner_(std::move(owner)) {}
StateMachine::~StateMachine() = default;

bool StateMachine::AddNode(std::unique_ptr<IStateNode> node) {
    if (!node) {
        core::Log::Error("State machine: cannot add an empty node");
        return false;
    }
    // The dynamic type gives the same key as NodeName<T>() for the node's own class, even when it
    // arrives as a base pointer.
    std::string name = TypeName(typeid(*node));
    if (GetNode(name)) {
        core::Log::Error("State node already exists: " + name);
        return false;
    }
    // The node is stored before OnCreate, so OnCreate can already find it with GetNode. If
    // OnCreate adds more nodes, the list may reallocate, but the node itself does not move.
    IStateNode* raw = node.get();
    nodes_.emplace_back(std::move(name), std::move(node));
    raw->OnCreate(this);
    return true;
}

void StateMachine::Run(const std::string& entryNode) {
    IStateNode* node = GetNode(entryNode);
    if (!node) {
        core::Log::Error("State machine: no entry node " + entryNode);
        return;
    }
    // Unlike ChangeState, Run does not call OnExit on a node that is already current.
    previous_ = current_;
    current_ = entryNode;
    node->OnEnter();
}

void StateMachine::Update() {
    if (IStateNode* node = GetNode(current_)) node->OnUpdate();
}

void StateMachine::ChangeState(const std::string& nodeName) {
    IStateNode* next = GetNode(nodeName);
    if (!next) {
        core::Log::Error("State machine: no state node " + nodeName);
        return;
    }
    // Before Run there is no node to leave; the named one is simply entered.
    if (IStateNode* leaving = GetNode(current_)) leaving->OnExit();
    // During OnExit the leaving node is still the current one; by OnEnter the names have moved on,
    // so going from A to B shows previous A and current B.
    previous_ = current_;
    current_ = nodeName;
    next->OnEnter();
}

IStateNode* StateMachine::GetNode(const std::string& nodeName) const {
    // Before Run current_ is empty, and this null result is what makes Update do nothing.
    if (nodeName.empty()) return nullptr;
    for (const auto& [name, node] : nodes_)
        if (name == nodeName) return node.get();
    return nullptr;
}

std::vector<std::string> StateMachine::NodeNames() const {
    std::vector<std::string> names;
    for (const auto& entry : nodes_) names.push_back(entry.first);
    return names;
}

void StateMachine::SetBlackboardValue(const std::string& key, std::any value) { blackboard_[key] = std::move(value); }

std::any StateMachine::GetBlackboardValue(const std::string& key) const {
    auto it = blackboard_.find(key);
    if (it == blackboard_.end()) {
        core::Log::Warning("Blackboard has no value for key: " + key);
        return {};
    }
    return it->second;
}

bool StateMachine::HasBlackboardValue(const std::string& key) const { return blackboard_.count(key) != 0; }

}  // namespace fsm
