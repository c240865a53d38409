/*
 * Creates scenes from JSON text, parsed JSON and files, and checks which objects exist, what their
 * components read and when they wake. Recorder and Peer are registered by name in SetUp because
 * the loader creates components from the type names in the text. InstantiateText and
 * LoadFirstScene act at once and throw on bad input, while LoadScene waits for the end of the
 * frame and logs a bad scene. The last case uses the component registry directly.
 */
#include "fixture.h"

#include <filesystem>
#include <fstream>

using namespace enginetest;
using engine::SceneManager;
using engine::SceneObject;
using Json = nlohmann::ordered_json;
using V = std::vector<std::string>;

namespace {

// Looks up another root in Awake: the whole scene must exist by then.
struct Peer : engine::Component {
    // Static for the same reason as any state shared with loaded components: the registry creates
    // a Peer without arguments. SetUp points it at the journal before a scene is loaded.
    static inline V* journal = nullptr;
    std::string other;
    void ReadFields(const Json& f) override { other = f.value("other", std::string()); }
    // Writes "<own name>.sees.<path>" or "<own name>.misses.<path>", so one entry shows both that
    // Awake ran and whether the other object could be found.
    void Awake() override { journal->push_back(gameObject()->name() + (SceneObject::Find(other) ? ".sees." : ".misses.") + other); }
};

class ScenesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::ComponentRegistry::Instance().Register<Recorder>("Recorder");
        engine::ComponentRegistry::Instance().Register<Peer>("Peer");
        Peer::journal = &j;
    }
    void TearDown() override {
        EngineTest::TearDown();
        engine::ComponentRegistry::Instance().Unregister("Recorder");
        engine::ComponentRegistry::Instance().Unregister("Peer");
    }
};

// Boot comes before PatchWindow, so its Peer can find PatchWindow/Bar only if the whole tree is
// built before the first Awake. The "unknown" field must not make the load fail.
const char* kScene = R"({"name": "Start", "objects": [
  {"name": "Boot", "layer": 3, "tag": "Main",
   "components": [{"type": "Recorder", "fields": {"value": 2, "unknown": "ignored"}}, {"type": "Peer", "fields": {"other": "PatchWindow/Bar"}}],
   "children": [{"name": "Hidden", "active": false, "components": [{"type": "Recorder"}]}]},
  {"name": "PatchWindow", "children": [{"name": "Bar"}]}]})";

TEST_F(ScenesTest, InstantiatesObjectsFieldsAndWakesThemWithTheSceneInPlace) {
    auto roots = SceneManager::InstantiateText(kScene);
    ASSERT_EQ(roots.size(), 2u);
    auto* boot = roots[0];
    EXPECT_EQ(boot->name(), "Boot");
    EXPECT_EQ(boot->layer, 3);
    EXPECT_EQ(boot->tag, "Main");
    EXPECT_EQ(boot->GetComponent<Recorder>()->value, 2);
    EXPECT_EQ(boot->GetComponent<Recorder>()->TypeName(), "Recorder");
    auto* hidden = boot->FindChild("Hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->activeSelf());
    // The one entry comes from Peer; the Recorders loaded from the scene write nothing to this
    // journal.
    EXPECT_EQ(j, (V{"Boot.sees.PatchWindow/Bar"}));
    EXPECT_NE(SceneObject::Find("PatchWindow/Bar"), nullptr);
}

TEST_F(ScenesTest, AMalformedSceneInstantiatesNothing) {
    // Each pair is a scene text and a fragment the error message must contain, so that a refusal
    // for the wrong reason fails too. In the last pair a valid root precedes the bad one, and even
    // that root must not remain.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "valid JSON"},
        {"[]", "JSON object"},
        {R"({"objects": {}})", "\"objects\""},
        {R"({"objects": [3]})", "JSON object"},
        {R"({"objects": [{"name": 5}]})", "\"name\""},
        {R"({"objects": [{"name": "a", "active": "yes"}]})", "\"active\""},
        {R"({"objects": [{"name": "a", "components": [{"type": "Nope"}]}]})", "unknown component type: Nope"},
        {R"({"objects": [{"name": "a", "components": [{"fields": {}}]}]})", "\"type\""},
        {R"({"objects": [{"name": "a", "components": [{"type": "Recorder", "fields": []}]}]})", "\"fields\""},
        {R"({"objects": [{"name": "a", "children": [{"name": "b", "components": [{"type": "Recorder", "fields": {"value": "x"}}]}]}]})", "fields of Recorder"},
        {R"({"objects": [{"name": "ok", "components": [{"type": "Recorder"}]}, {"name": "bad", "children": 1}]})", "\"children\""},
    };
    for (auto& [text, expected] : cases) {
        try {
            SceneManager::InstantiateText(text);
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << text << " -> " << e.what();
        }
        // Checked after each case, so a leftover root is reported with the text that caused it.
        EXPECT_TRUE(SceneObject::Roots().empty()) << text;
    }
    EXPECT_TRUE(j.empty());

    // Nesting deep enough to exhaust a recursive walk is refused.
    std::string deep = R"({"objects": [)";
    // Each round opens an object and an array, two levels; with the outer object and array this
    // makes 10,002 levels.
    for (int i = 0; i < 5000; ++i) deep += R"({"children": [)";
    for (int i = 0; i < 5000; ++i) deep += "]}";
    deep += "]}";
    EXPECT_THROW(SceneManager::InstantiateText(deep), std::runtime_error);
}

// Keeps the fields it is given as they are, as a component with free-form settings does.
struct Keeper : engine::Component {
    // Holds its own copy of the JSON, which the test walks after loading has finished.
    Json kept;
    void ReadFields(const Json& f) override { kept = f; }
};

TEST_F(ScenesTest, ComponentFieldsNestedPastTheLimitAreRefusedBeforeAComponentReadsThem) {
    engine::ComponentRegistry::Instance().Register<Keeper>("Keeper");
    // The scene, its objects, an object, its components, a component and its fields are six
    // levels; the field's value adds the rest.
    auto scene = [](int levels) {
        // levels = 2 gives "v": [[]], so the whole text is 6 + levels deep.
        return R"({"objects": [{"name": "K", "components": [{"type": "Keeper", "fields": {"v": )" +
               std::string(levels, '[') + std::string(levels, ']') + "}}]}]}";
    };
    // 6 + 194 = 200 levels, the deepest scene that is accepted.
    auto roots = SceneManager::InstantiateText(scene(194));
    ASSERT_EQ(roots.size(), 1u);
    const Json* v = &roots[0]->GetComponent<Keeper>()->kept["v"];
    int depth = 0;
    // Follows the first element of each array and counts the arrays that are not empty: of 194
    // arrays, 193 hold another one.
    for (; v->is_array() && !v->empty(); v = &(*v)[0]) ++depth;
    EXPECT_EQ(depth, 193);   // the innermost array is empty
    // The accepted scene has to be gone before the loop below, which expects no roots at all; the
    // frame carries out the destruction.
    SceneObject::Destroy(roots[0]);
    Frame();

    // 195 makes 201 levels, one past the limit. The million shows that input far past it ends in
    // the same error and not in an exhausted stack.
    for (int levels : {195, 1'000'000}) {
        SCOPED_TRACE(levels);
        try {
            SceneManager::InstantiateText(scene(levels));
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("nested at most 200 levels"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SceneObject::Roots().empty());
    }
    // TearDown removes only the two types from SetUp, so this test removes its own.
    engine::ComponentRegistry::Instance().Unregister("Keeper");
}

TEST_F(ScenesTest, LoadSceneIsDeferredAndKeepsSurvivingRoots) {
    auto sdk = SceneObject::Create("SDK");
    SceneObject::DontDestroyOnLoad(sdk.get());
    auto old = SceneObject::Create("Old");
    // This Recorder is given the journal and a label, so its callbacks are written as
    // "old.<callback>".
    old->AddComponent<Recorder>(&j, "old");
    std::vector<std::string> loaded;
    SceneManager::OnSceneLoaded([&](const std::string& name) { loaded.push_back(name); });

    // Without a mode the load replaces the current roots, except those marked DontDestroyOnLoad.
    SceneManager::LoadScene("Game", Json::parse(R"({"objects": [{"name": "World"}]})"));
    EXPECT_NE(SceneObject::Find("Old"), nullptr);   // not before the end of the frame
    EXPECT_EQ(SceneObject::Find("World"), nullptr);
    // The pending load is carried out within this frame: Old goes, World appears and the callback
    // is told the name.
    Frame();
    EXPECT_EQ(SceneObject::Find("Old"), nullptr);
    // The last entry is OnDestroy, so Old was properly destroyed and not merely hidden from Find.
    EXPECT_EQ(Only(j, "old.").back(), "old.OnDestroy");
    EXPECT_NE(SceneObject::Find("SDK"), nullptr);
    EXPECT_NE(SceneObject::Find("World"), nullptr);
    EXPECT_EQ(SceneManager::activeSceneName(), "Game");
    EXPECT_EQ(loaded, (V{"Game"}));

    // Additive keeps everything; a broken scene is logged and changes nothing.
    SceneManager::LoadScene("Extra", Json::parse(R"({"objects": [{"name": "More"}]})"), engine::LoadSceneMode::Additive);
    Frame();
    EXPECT_NE(SceneObject::Find("World"), nullptr);
    EXPECT_NE(SceneObject::Find("More"), nullptr);
    LogCapture log;
    // This load would replace the roots if it succeeded, so World surviving shows that nothing is
    // destroyed for a scene that cannot be built.
    SceneManager::LoadScene("Broken", Json::parse(R"({"objects": [{"components": [{"type": "Nope"}]}]})"));
    Frame();
    EXPECT_EQ(log.Count(core::LogType::Error), 1);
    EXPECT_NE(SceneObject::Find("World"), nullptr);
    EXPECT_EQ(SceneManager::activeSceneName(), "Extra");
    // The callback is not run for the failed load.
    EXPECT_EQ(loaded, (V{"Game", "Extra"}));
}

TEST_F(ScenesTest, FirstSceneFromAFile) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("engine_scene_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "Start.json").string();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(path) << kScene;
    SceneManager::LoadFirstScene(path);
    // No Frame() comes before this check: the first scene is in place when the call returns.
    EXPECT_EQ(SceneManager::activeSceneName(), "Start");
    EXPECT_NE(SceneObject::Find("Boot"), nullptr);
    EXPECT_THROW(SceneManager::LoadFirstScene((dir / "missing.json").string()), std::runtime_error);
    std::ofstream(dir / "bad.json") << "{";
    EXPECT_THROW(SceneManager::LoadFirstScene((dir / "bad.json").string()), std::runtime_error);
    // Neither the missing file nor the bad one removed the scene loaded before.
    EXPECT_NE(SceneObject::Find("Boot"), nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(ScenesTest, RegistryCreatesCopiesAndNamesTypes) {
    auto& registry = engine::ComponentRegistry::Instance();
    EXPECT_TRUE(registry.Has("Recorder"));
    EXPECT_THROW(registry.Create("Missing"), std::runtime_error);
    auto made = registry.Create("Recorder");
    EXPECT_EQ(registry.NameOf(*made), "Recorder");
    // A type that is never registered: it has no registry name and cannot be copied, yet TypeName
    // still gives something readable.
    struct Local : engine::Component {};
    Local local;
    EXPECT_EQ(registry.NameOf(local), "");
    EXPECT_EQ(registry.Copy(local), nullptr);
    EXPECT_NE(local.TypeName().find("Local"), std::string::npos);
    // TearDown unregisters this name a second time, so removing an absent name has to be accepted.
    registry.Unregister("Recorder");
    EXPECT_FALSE(registry.Has("Recorder"));
    // The component outlives its registration; the name is looked up in the registry on each call
    // and is not kept in the object.
    EXPECT_EQ(registry.NameOf(*made), "");
}

}  // namespace
