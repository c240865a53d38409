#pragma once
// A finite-state machine of nodes with a blackboard, advanced by its owner.
//
//   fsm::StateMachine machine(this);          // the owner, read back with Owner<T>()
//   machine.AddNode<Launch>();                // keyed by "MyNamespace::Launch"
//   machine.AddNode<Splash>();
//   machine.Run<Launch>();                    // Launch becomes current and is entered
//   machine.Update();                         // the current node's OnUpdate
//   machine.ChangeState<Splash>();            // Launch.OnExit, then Splash.OnEnter
//
// Nodes are keyed by their type's full name as written in code, namespaces included
// (fsm::NodeName<T>()). A change of state always leaves the current node and enters the
// named one, also when it is the current node. Errors that the machine's users treat as
// harmless (a second node of one type, an unknown node name) are logged, and the call changes
// nothing. Main thread only.
#include <any>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace fsm {

class StateMachine;

class IStateNode {
public:
    virtual ~IStateNode() = default;
    virtual void OnCreate(StateMachine* machine) = 0;  // once, when the node is added
    virtual void OnEnter() = 0;
    virtual void OnUpdate() = 0;
    virtual void OnExit() = 0;
};

// Full name of a type ("StartBoot::FsmStartGame").
std::string TypeName(const std::type_info& type);
template <class T> std::string NodeName() { return TypeName(typeid(T)); }

class StateMachine {
public:
    // The owner is kept as given; pass it as a pointer of the type its readers ask for.
    explicit StateMachine(std::any owner = {});
    ~StateMachine();
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    const std::any& Owner() const { return owner_; }
    // The owner as a T*, or null when the owner was given as something else.
    template <class T> T* Owner() const {
        if (auto p = std::any_cast<T*>(&owner_)) return *p;
        return nullptr;
    }

    // Adds the node under its dynamic type's name and calls its OnCreate. A second node with
    // the same name is refused with an error log (returns false).
    bool AddNode(std::unique_ptr<IStateNode> node);
    template <class T, class... A> bool AddNode(A&&... args) {
        static_assert(std::is_base_of_v<IStateNode, T>, "nodes implement fsm::IStateNode");
        return AddNode(std::make_unique<T>(std::forward<A>(args)...));
    }

    // Makes the named node current and enters it. Unknown name: error log, nothing changes.
    void Run(const std::string& entryNode);
    template <class T> void Run() { Run(NodeName<T>()); }
    // The current node's OnUpdate (nothing before Run).
    void Update();
    // Leaves the current node (if any) and enters the named one, also when it is the current
    // node. Unknown name: error log, nothing changes.
    void ChangeState(const std::string& nodeName);
    template <class T> void ChangeState() { ChangeState(NodeName<T>()); }

    // Names of the current and of the previous node; empty when there is none.
    const std::string& CurrentNode() const { return current_; }
    const std::string& PreviousNode() const { return previous_; }
    IStateNode* GetNode(const std::string& nodeName) const;
    template <class T> T* GetNode() const { return dynamic_cast<T*>(GetNode(NodeName<T>())); }
    std::vector<std::string> NodeNames() const;  // in the order they were added

    // Inserts or replaces the value of a key.
    void SetBlackboardValue(const std::string& key, std::any value);
    // The key's value; an empty std::any with a warning log when the key is absent.
    std::any GetBlackboardValue(const std::string& key) const;
    bool HasBlackboardValue(const std::string& key) const;

private:
    std::any owner_;
    std::vector<std::pair<std::string, std::unique_ptr<IStateNode>>> nodes_;
    std::map<std::string, std::any> blackboard_;
    std::string current_;
    std::string previous_;
};

}  // namespace fsm
