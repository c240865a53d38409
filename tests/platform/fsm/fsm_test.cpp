/*
 * Drives a state machine through small nodes that write each callback to a global trace, and
 * compares that trace with the expected order. Nodes are added by type and can be addressed by
 * type or by full type name, and they may change the state from inside their own callbacks.
 * Mistakes do not throw; they show up as log entries, which the fixture captures for each test.
 * The second half covers the blackboard, untyped through std::any and typed through fsm::Key, with
 * some of the key rules checked at compile time by static_assert.
 */
#include "fsm/fsm.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "fsm/key.h"
#include "support/log_capture.h"

namespace machine {

// Global because the machine creates the nodes from their types, leaving no way to hand them a
// trace. SetUp empties it for each test.
std::vector<std::string> trace;

struct Owner { int id = 7; };

// Self is the derived node, which lets the shared callbacks write the name of the concrete state.
template <class Self>
struct Recorder : fsm::IStateNode {
    // Set in OnCreate, which runs when the node is added, so it is ready before a node is entered
    // or updated.
    fsm::StateMachine* machine = nullptr;
    void OnCreate(fsm::StateMachine* m) override {
        machine = m;
        trace.push_back(Name() + ".create");
    }
    void OnEnter() override { trace.push_back(Name() + ".enter"); }
    void OnUpdate() override { trace.push_back(Name() + ".update"); }
    void OnExit() override { trace.push_back(Name() + ".exit"); }
    // sizeof counts the terminating zero, hence the - 1: nine characters are cut and
    // "machine::Launch" becomes "Launch".
    static std::string Name() { return fsm::NodeName<Self>().substr(sizeof("machine::") - 1); }
};

// Declared ahead because Launch names Splash, and Over names Clear, before those are defined.
struct Launch;
struct Splash;
struct Over;
struct Clear;

// Hands on at its first update.
struct Launch : Recorder<Launch> {
    void OnUpdate() override {
        // Recorded before the change, because ChangeState acts at once: the other way round,
        // "Launch.update" would follow "Splash.enter".
        Recorder::OnUpdate();
        machine->ChangeState<Splash>();
    }
};
struct Splash : Recorder<Splash> {};
// Hands on from its entry, as a pass-through state does.
struct Over : Recorder<Over> {
    void OnEnter() override {
        Recorder::OnEnter();
        // The change happens while the machine is still entering Over, so Over is left without
        // ever being updated.
        machine->ChangeState<Clear>();
    }
};
struct Clear : Recorder<Clear> {};

}  // namespace machine

using machine::trace;

class FsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        // Capturing starts here and ends in TearDown; the optional ties the capture to the test's
        // run and not to the fixture object's lifetime.
        log.emplace();
    }
    void TearDown() override { log.reset(); }
    // "Level: message" lines.
    std::vector<std::string> Logs() const {
        // Built anew on each call, in the order the entries were logged.
        std::vector<std::string> out;
        for (const auto& e : log->Entries()) out.push_back(std::string(core::LogTypeName(e.type)) + ": " + e.message);
        return out;
    }
    std::optional<testsupport::LogCapture> log;
};

TEST_F(FsmTest, NodesRunEnterUpdateAndChangeInOrder) {
    machine::Owner owner;
    // The machine is given only a pointer, so the owner is declared first and outlives it.
    fsm::StateMachine m(&owner);
    EXPECT_TRUE(m.AddNode<machine::Launch>());
    EXPECT_TRUE(m.AddNode<machine::Splash>());
    EXPECT_TRUE(m.AddNode<machine::Over>());
    EXPECT_TRUE(m.AddNode<machine::Clear>());
    EXPECT_EQ(m.NodeNames(), (std::vector<std::string>{"machine::Launch", "machine::Splash", "machine::Over", "machine::Clear"}));
    EXPECT_EQ(m.CurrentNode(), "");
    m.Update();  // nothing runs before Run
    EXPECT_EQ(trace, (std::vector<std::string>{"Launch.create", "Splash.create", "Over.create", "Clear.create"}));

    trace.clear();
    m.Run<machine::Launch>();
    m.Update();
    m.Update();
    // The first update runs Launch and hands over to Splash within the same call; Splash gets its
    // own first update only from the second.
    EXPECT_EQ(trace, (std::vector<std::string>{"Launch.enter", "Launch.update", "Launch.exit", "Splash.enter", "Splash.update"}));
    EXPECT_EQ(m.CurrentNode(), "machine::Splash");
    EXPECT_EQ(m.PreviousNode(), "machine::Launch");

    trace.clear();
    m.ChangeState("machine::Splash");  // the current node is left and entered again
    m.ChangeState<machine::Over>();    // whose entry goes on to Clear at once
    EXPECT_EQ(trace, (std::vector<std::string>{"Splash.exit", "Splash.enter", "Splash.exit", "Over.enter", "Over.exit", "Clear.enter"}));
    EXPECT_EQ(m.CurrentNode(), "machine::Clear");
    EXPECT_EQ(m.GetNode<machine::Over>()->machine, &m);
    EXPECT_EQ(m.Owner<machine::Owner>(), &owner);
    // Asking for a type other than the stored one gives null, not a reinterpreted pointer.
    EXPECT_EQ(m.Owner<int>(), nullptr);
    EXPECT_TRUE(Logs().empty());
}

TEST_F(FsmTest, MistakesAreLoggedAndChangeNothing) {
    fsm::StateMachine m;
    m.AddNode<machine::Splash>();
    EXPECT_FALSE(m.AddNode<machine::Splash>());
    EXPECT_EQ(m.NodeNames().size(), 1u);
    // Running an unknown name leaves the machine without a current node, as before Run.
    m.Run("machine::Nowhere");
    EXPECT_EQ(m.CurrentNode(), "");
    // A change before Run has no node to leave: the named node is entered.
    m.ChangeState<machine::Splash>();
    m.ChangeState("machine::Nowhere");
    m.ChangeState<machine::Clear>();  // a type that has no node
    EXPECT_EQ(m.CurrentNode(), "machine::Splash");
    EXPECT_EQ(trace, (std::vector<std::string>{"Splash.create", "Splash.enter"}));
    // One entry each for the duplicate node, the unknown name given to Run, the same name given to
    // ChangeState, and Clear, which was never added.
    ASSERT_EQ(Logs().size(), 4u);
    EXPECT_EQ(Logs()[0], "Error: State node already exists: machine::Splash");
    EXPECT_NE(Logs()[1].find("machine::Nowhere"), std::string::npos);
    EXPECT_NE(Logs()[3].find("machine::Clear"), std::string::npos);
    EXPECT_EQ(m.Owner<machine::Owner>(), nullptr);
}

TEST_F(FsmTest, BlackboardSetsReplacesAndWarnsOnAbsentKeys) {
    fsm::StateMachine m;
    // Wrapped in std::string because std::any_cast asks for the exact stored type; a bare literal
    // might be held as a pointer.
    m.SetBlackboardValue("PackageName", std::string("DefaultPackage"));
    m.SetBlackboardValue("PlayMode", 2);
    m.SetBlackboardValue("PlayMode", 1);
    EXPECT_EQ(std::any_cast<std::string>(m.GetBlackboardValue("PackageName")), "DefaultPackage");
    EXPECT_EQ(std::any_cast<int>(m.GetBlackboardValue("PlayMode")), 1);
    EXPECT_TRUE(Logs().empty());

    // A missing key gives an empty std::any and one warning. Asking with HasBlackboardValue adds
    // none, as the count of 1 below shows.
    std::any absent = m.GetBlackboardValue("StartupOfflineFallbackUsed");
    EXPECT_FALSE(absent.has_value());
    EXPECT_FALSE(m.HasBlackboardValue("StartupOfflineFallbackUsed"));
    ASSERT_EQ(Logs().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(Logs()[0].rfind("Warning: ", 0), 0u);
    EXPECT_NE(Logs()[0].find("StartupOfflineFallbackUsed"), std::string::npos);
}

namespace keys {

// The values matter: a plain 1 stored without a key is read back as Offline further down.
enum class Mode { Editor = 0, Offline = 1, Host = 2 };
inline constexpr fsm::Key<std::string> Name{"Name"};
inline constexpr fsm::Key<Mode> PlayMode{"PlayMode"};
inline constexpr fsm::Key<std::shared_ptr<int>> Held{"Held"};

// Whether `value` can be written under `key`: a key of one type refuses values of another.
template <class K, class V>
concept Settable = requires(const K& key, fsm::StateMachine& m, V value) { key.Set(m, value); };
// A literal is accepted because it converts to the key's type; the refusals below cover values
// that would need a cast or belong to an unrelated type.
static_assert(Settable<fsm::Key<std::string>, const char*>);
static_assert(!Settable<fsm::Key<std::string>, int>);
static_assert(!Settable<fsm::Key<Mode>, int>);
static_assert(!Settable<fsm::Key<bool>, std::string>);
static_assert(!Settable<fsm::Key<std::shared_ptr<int>>, std::shared_ptr<std::string>>);
// A key reads as its own type only.
static_assert(std::is_same_v<decltype(Name.Get(std::declval<fsm::StateMachine&>())), std::optional<std::string>>);
// A scoped enum does not convert to int implicitly, so a mode cannot slip into code that expects a
// number.
static_assert(!std::is_convertible_v<decltype(PlayMode.Get(std::declval<fsm::StateMachine&>())), std::optional<int>>);

}  // namespace keys

TEST_F(FsmTest, TypedKeysReadWhatTheUntypedBlackboardHolds) {
    fsm::StateMachine m;
    keys::Name.Set(m, "DefaultPackage");
    keys::PlayMode.Set(m, keys::Mode::Host);
    auto held = std::make_shared<int>(5);
    keys::Held.Set(m, held);
    // The key was given a literal but stored a std::string, otherwise this cast would throw.
    EXPECT_EQ(std::any_cast<std::string>(m.GetBlackboardValue("Name")), "DefaultPackage");
    EXPECT_EQ(keys::Name.Get(m), "DefaultPackage");
    EXPECT_EQ(keys::PlayMode.Get(m), keys::Mode::Host);
    EXPECT_EQ(keys::Held.Get(m), held);

    // What a game module may store through the untyped setter.
    m.SetBlackboardValue("PlayMode", 1);
    // An int is accepted for an enum key and converted to the enum value with that number.
    EXPECT_EQ(keys::PlayMode.Get(m), keys::Mode::Offline);
    m.SetBlackboardValue("Name", "Literal");
    EXPECT_EQ(keys::Name.Get(m), "Literal");
    m.SetBlackboardValue("Name", static_cast<const char*>(nullptr));
    // A null C string reads as an empty string: the key counts as present.
    EXPECT_EQ(keys::Name.Get(m), "");
    m.SetBlackboardValue("Name", 42);
    m.SetBlackboardValue("PlayMode", std::string("Host"));
    // A value of an unfitting type reads as nullopt and, as the empty log below shows, without a
    // warning.
    EXPECT_EQ(keys::Name.Get(m), std::nullopt);
    EXPECT_EQ(keys::PlayMode.Get(m), std::nullopt);
    EXPECT_TRUE(Logs().empty());

    const fsm::Key<bool> absent{"StartupOfflineFallbackUsed"};
    // The result is nullopt as for an unfitting type, but an absent key also logs a warning, which
    // tells the two apart.
    EXPECT_EQ(absent.Get(m), std::nullopt);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("Warning: Blackboard has no value for key: StartupOfflineFallbackUsed"), std::string::npos);
}
