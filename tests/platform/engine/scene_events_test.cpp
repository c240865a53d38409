/*
 * Builds small scenes from JSON text, fires the event bound in them and compares the journal with
 * the calls expected. A binding names an object path, a component type and a method as text, and
 * the names are matched against what SetUp registers. The scene creates the components itself, so
 * Listener reaches the fixture's journal through a static pointer that must be set before any
 * method is called. The cases cover call order, unresolved and throwing targets, targets that
 * disappear, malformed bindings and copying.
 */
#include "fixture.h"

#include <stdexcept>

#include "engine/scene_events.h"

using namespace enginetest;
using engine::SceneEvent;
using engine::SceneManager;
using engine::SceneMethods;
using engine::SceneObject;
using Json = nlohmann::ordered_json;
using V = std::vector<std::string>;

namespace {

// The owner of an event; the scene binds its "onFire" field.
struct Firer : engine::Component {
    SceneEvent onFire;
    void ReadFields(const Json& f) override {
        // The field name is passed along with the value; without the field the event has no
        // bindings from the scene.
        if (f.contains("onFire")) onFire.ReadField(f.at("onFire"), "onFire");
    }
    void Fire() { onFire.Invoke(this); }
};

// A target with bindable methods that write "<object>.<method>" into the journal.
struct Listener : engine::Component {
    // Static because the scene creates the Listeners from their type name, leaving no place to
    // hand each one a journal.
    static inline V* journal = nullptr;
    void Ping() { journal->push_back(gameObject()->name() + ".Ping"); }
    // The entry is written before the throw, so the journal proves that the call arrived.
    void Boom() { journal->push_back(gameObject()->name() + ".Boom"); throw std::runtime_error("boom"); }
    void Vanish() { journal->push_back(gameObject()->name() + ".Vanish"); SceneObject::Destroy(gameObject()); }
};

class SceneEventsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto& registry = engine::ComponentRegistry::Instance();
        registry.Register<Firer>("Firer");
        registry.Register<Listener>("Listener");
        // A method is found by the pair of component name and method name, so registering the
        // component type alone does not make its methods bindable.
        SceneMethods::Register<Listener>("Listener", "Ping", &Listener::Ping);
        SceneMethods::Register<Listener>("Listener", "Boom", &Listener::Boom);
        SceneMethods::Register<Listener>("Listener", "Vanish", &Listener::Vanish);
        Listener::journal = &j;
    }
    void TearDown() override {
        // The base tears down first, while the component types are still registered.
        EngineTest::TearDown();
        auto& registry = engine::ComponentRegistry::Instance();
        registry.Unregister("Firer");
        registry.Unregister("Listener");
        // The method table is shared by the whole process, so entries left here would carry over
        // into later tests.
        for (const char* m : {"Ping", "Boom", "Vanish"}) SceneMethods::Unregister("Listener", m);
    }
    // Splices the bindings in as raw JSON, which lets a test pass malformed ones. Overlay is root
    // 0 and holds the Firer; the returned pointer is borrowed from that object.
    Firer* Load(const std::string& bindings) {
        auto roots = SceneManager::InstantiateText(R"({"name": "S", "objects": [
          {"name": "Overlay", "components": [{"type": "Firer", "fields": {"onFire": )" + bindings + R"(}}, {"type": "Listener"}],
           "children": [{"name": "Child", "active": false, "components": [{"type": "Listener"}]}]},
          {"name": "Audio", "children": [{"name": "Beeper", "components": [{"type": "Listener"}]}]}]})");
        return roots.at(0)->GetComponent<Firer>();
    }
};

TEST_F(SceneEventsTest, BoundMethodsRunInOrderByRootRelativeAndOwnPaths) {
    // The three path forms: a leading slash starts at the roots, a plain path starts at the object
    // that owns the event, and no path means that object itself.
    Firer* firer = Load(R"([{"object": "/Audio/Beeper", "component": "Listener", "method": "Ping"},
                            {"object": "Child", "component": "Listener", "method": "Ping"},
                            {"component": "Listener", "method": "Ping"}])");
    firer->onFire.AddListener([&] { j.push_back("code"); });
    firer->Fire();
    // An inactive target object still takes the call, and code listeners come last.
    EXPECT_EQ(j, (V{"Beeper.Ping", "Child.Ping", "Overlay.Ping", "code"}));
    // Three bindings from the scene plus one listener added in code.
    EXPECT_EQ(firer->onFire.Count(), 4u);
}

TEST_F(SceneEventsTest, ABindingToNothingKnownIsLoggedOnceAndTheOthersStillRun) {
    // The first four fail for different reasons: no such object, no such component type, an object
    // without a Listener, and a method that was not registered.
    Firer* firer = Load(R"([{"object": "/Nowhere", "component": "Listener", "method": "Ping"},
                            {"object": "/Audio/Beeper", "component": "Missing", "method": "Ping"},
                            {"object": "/Audio", "component": "Listener", "method": "Ping"},
                            {"object": "/Audio/Beeper", "component": "Listener", "method": "Unknown"},
                            {"object": "/Audio/Beeper", "component": "Listener", "method": "Boom"},
                            {"object": "/Audio/Beeper", "component": "Listener", "method": "Ping"}])");
    LogCapture log;
    firer->Fire();
    firer->Fire();
    // Two working bindings times two invocations; the exception from Boom does not keep Ping from
    // running.
    EXPECT_EQ(j, (V{"Beeper.Boom", "Beeper.Ping", "Beeper.Boom", "Beeper.Ping"}));
    // Four bindings name nothing: one warning each, not one per invocation.
    EXPECT_EQ(log.Count(core::LogType::Warning), 4);
    EXPECT_TRUE(log.Contains("'/Nowhere' Listener.Ping"));
    EXPECT_TRUE(log.Contains("Listener.Unknown"));
    // The throwing method is logged each time it throws.
    EXPECT_EQ(log.Count(core::LogType::Exception), 2);
}

TEST_F(SceneEventsTest, ATargetDestroyedByItsOwnCallIsSkippedNextTime) {
    Firer* firer = Load(R"([{"object": "/Audio/Beeper", "component": "Listener", "method": "Vanish"}])");
    firer->Fire();
    LogCapture log;
    // Fired once before the frame ends and once after it: the destroyed target is skipped both
    // times, with a single warning for the two.
    firer->Fire();
    Frame();
    firer->Fire();
    EXPECT_EQ(j, (V{"Beeper.Vanish"}));
    EXPECT_EQ(log.Count(core::LogType::Warning), 1);
}

TEST_F(SceneEventsTest, MalformedBindingsRefuseTheScene) {
    // In turn: a string instead of an array, a binding without a method, an object path that is a
    // number, and a binding that is itself an array.
    for (const char* bad : {R"("Ping")", R"([{"component": "Listener"}])", R"([{"object": 3, "component": "Listener", "method": "Ping"}])",
                            R"([["Listener", "Ping"]])"}) {
        SCOPED_TRACE(bad);
        // An empty result would not pass here, since at(0) would throw std::out_of_range, which is
        // not a std::runtime_error.
        EXPECT_THROW(Load(bad), std::runtime_error);
    }
}

TEST_F(SceneEventsTest, ACopyKeepsTheBindingsButNotTheCodeListeners) {
    Firer* firer = Load(R"([{"object": "/Audio/Beeper", "component": "Listener", "method": "Ping"}])");
    firer->onFire.AddListener([&] { j.push_back("code"); });
    SceneObject* copy = SceneObject::Instantiate(*firer->gameObject(), nullptr);
    // The copied binding still reaches Beeper, although Beeper was not part of the copied object.
    copy->GetComponent<Firer>()->Fire();
    EXPECT_EQ(j, (V{"Beeper.Ping"}));
    const auto id = firer->onFire.AddListener([&] { j.push_back("second"); });
    // The id removes just the listener it was returned for, so "code" stays.
    firer->onFire.RemoveListener(id);
    j.clear();
    firer->Fire();
    EXPECT_EQ(j, (V{"Beeper.Ping", "code"}));
}

}  // namespace
