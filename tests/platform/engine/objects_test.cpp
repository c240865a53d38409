/*
 * Checks the object tree and the component life cycle through what a caller can observe: path
 * lookup, sibling order, activation, deferred destruction, cloning and messages by name. Most
 * tests build a small tree, attach recorders that share the fixture's journal, step whole frames
 * and compare the entries. Activation acts at once, while Start, the updates, the final release of
 * destroyed objects and queued messages wait for a frame. Where j.clear() and Frame() stand
 * therefore decides what a comparison sees.
 */
#include "fixture.h"

using namespace enginetest;
using engine::SceneObject;
using V = std::vector<std::string>;

namespace {

class ObjectsTest : public EngineTest {};

TEST_F(ObjectsTest, PathsFindAndSiblingOrder) {
    auto root = SceneObject::Create("UIWindow");
    auto a = SceneObject::Create("Slider", root.get());
    auto b = SceneObject::Create("Box", root.get());
    auto c = SceneObject::Create("ok", b.get());
    b->SetActive(false);

    // FindChild walks inactive children; Find only reaches active ones.
    EXPECT_EQ(root->FindChild("Slider"), a.get());
    EXPECT_EQ(root->FindChild("Box/ok"), c.get());
    EXPECT_EQ(root->FindChild("Box/missing"), nullptr);
    // An empty path finds no child here, unlike FindByPath, where it names the object itself.
    EXPECT_EQ(root->FindChild(""), nullptr);
    EXPECT_EQ(SceneObject::Find("UIWindow/Slider"), a.get());
    EXPECT_EQ(SceneObject::Find("/UIWindow/Slider"), a.get());
    EXPECT_EQ(SceneObject::Find("Slider"), a.get());
    // Neither the bare name nor the full path reaches ok. Its own flag is still on, but its parent
    // Box is off, and the combined state is what counts.
    EXPECT_EQ(SceneObject::Find("ok"), nullptr);
    EXPECT_EQ(SceneObject::Find("UIWindow/Box/ok"), nullptr);
    EXPECT_FALSE(c->activeInHierarchy());
    EXPECT_TRUE(c->activeSelf());

    EXPECT_EQ(a->GetSiblingIndex(), 0);
    // With two children the valid indexes are 0 and 1: Slider goes from 0 to 1, then -5 gives 0
    // and 99 gives 1.
    a->SetAsLastSibling();
    EXPECT_EQ(a->GetSiblingIndex(), 1);
    EXPECT_EQ(root->children()[0].get(), b.get());
    a->SetSiblingIndex(-5);   // clamped
    EXPECT_EQ(a->GetSiblingIndex(), 0);
    a->SetSiblingIndex(99);
    EXPECT_EQ(a->GetSiblingIndex(), 1);
    a->SetAsFirstSibling();
    EXPECT_EQ(a->GetSiblingIndex(), 0);
    EXPECT_EQ(root->children()[1].get(), b.get());

    // Moving under a new parent; a cycle is refused.
    c->SetParent(root.get());
    // Only Box kept ok inactive, so under the active root it becomes active without a SetActive
    // call.
    EXPECT_TRUE(c->activeInHierarchy());
    EXPECT_EQ(root->FindChild("ok"), c.get());
    // ok is a child of root by now, so this would close a loop; an object as its own parent is the
    // shortest such loop.
    EXPECT_THROW(root->SetParent(c.get()), std::invalid_argument);
    EXPECT_THROW(root->SetParent(root.get()), std::invalid_argument);
    // A null parent turns ok into a root, listed after UIWindow.
    c->SetParent(nullptr);
    auto roots = SceneObject::Roots();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[1], c.get());
}

TEST_F(ObjectsTest, FromARootInactiveObjectsAreFoundAndTheRootWithThePathWins) {
    auto root = SceneObject::Create("UIWindow");
    auto box = SceneObject::Create("Box", root.get());
    auto ok = SceneObject::Create("ok", box.get());
    box->SetActive(false);
    // A second root with the same name. The rest of the path decides between them: Box/ok exists
    // under the first, Only under the second, and the bare name goes to the one created first.
    auto twin = SceneObject::Create("UIWindow");
    auto only = SceneObject::Create("Only", twin.get());

    EXPECT_EQ(SceneObject::FindFromRoot("/UIWindow/Box/ok"), ok.get());
    EXPECT_EQ(SceneObject::FindFromRoot("UIWindow/Box"), box.get());
    EXPECT_EQ(SceneObject::FindFromRoot("/UIWindow/Only"), only.get());
    EXPECT_EQ(SceneObject::FindFromRoot("/UIWindow"), root.get());
    EXPECT_EQ(SceneObject::FindFromRoot("/UIWindow/Box/missing"), nullptr);
    EXPECT_EQ(SceneObject::FindFromRoot("/"), nullptr);
    // Find takes the same path but only to an active object.
    EXPECT_EQ(SceneObject::Find("/UIWindow/Only"), only.get());
    EXPECT_EQ(SceneObject::Find("/UIWindow/Box/ok"), nullptr);
    // A reference path: from a root with '/', else below the object, empty the object itself.
    EXPECT_EQ(only->FindByPath("/UIWindow/Box/ok"), ok.get());
    EXPECT_EQ(root->FindByPath("Box/ok"), ok.get());
    // Only belongs to the twin root, and a relative path does not leave the subtree of the object
    // it starts from.
    EXPECT_EQ(root->FindByPath("Only"), nullptr);
    EXPECT_EQ(box->FindByPath(""), box.get());
}

TEST_F(ObjectsTest, LifeCycleOfAComponentAddedBeforeAFrame) {
    auto o = SceneObject::Create("o");
    o->AddComponent<Recorder>(&j, "r");
    // On an active object AddComponent runs Awake and OnEnable before it returns. Start waits for
    // the first frame, where it comes just before the first Update.
    EXPECT_EQ(j, (V{"r.Awake", "r.OnEnable"}));
    Frame();
    EXPECT_EQ(j, (V{"r.Awake", "r.OnEnable", "r.Start", "r.Update", "r.LateUpdate", "r.OnGUI"}));
    j.clear();
    Frame();
    EXPECT_EQ(j, (V{"r.Update", "r.LateUpdate", "r.OnGUI"}));
}

TEST_F(ObjectsTest, ComponentAddedDuringUpdateStartsInTheNextFrame) {
    auto o = SceneObject::Create("o");
    auto* first = o->AddComponent<Recorder>(&j, "a");
    first->onUpdate = [&] {
        o->AddComponent<Recorder>(&j, "b");
        // Without this the second frame would add another b and spoil the comparison below.
        first->onUpdate = nullptr;
    };
    Frame();
    // Awake and OnEnable run inside a's Update, but b gets nothing more from this frame, not even
    // LateUpdate or OnGUI.
    EXPECT_EQ(Only(j, "b."), (V{"b.Awake", "b.OnEnable"}));
    Frame();
    EXPECT_EQ(Only(j, "b."), (V{"b.Awake", "b.OnEnable", "b.Start", "b.Update", "b.LateUpdate", "b.OnGUI"}));
}

TEST_F(ObjectsTest, InactiveObjectWakesAtFirstActivationAndTogglesItsSubtree) {
    auto parent = SceneObject::Create("p");
    // Switched off before the child exists, so the child has not been active in its hierarchy
    // until the SetActive(true) below.
    parent->SetActive(false);
    auto child = SceneObject::Create("c", parent.get());
    child->AddComponent<Recorder>(&j, "c");
    Frame();
    EXPECT_TRUE(j.empty());   // no Awake, no Start while inactive

    parent->SetActive(true);
    // The parent's change reaches the child's component inside SetActive, without a frame.
    EXPECT_EQ(j, (V{"c.Awake", "c.OnEnable"}));
    Frame();
    parent->SetActive(false);
    parent->SetActive(true);
    // One frame, then off and on again: OnEnable comes a second time, Awake does not.
    EXPECT_EQ(j, (V{"c.Awake", "c.OnEnable", "c.Start", "c.Update", "c.LateUpdate", "c.OnGUI", "c.OnDisable",
                    "c.OnEnable"}));

    // A disabled component gets no calls; enabling it again does not run Awake or Start again.
    j.clear();
    auto* r = child->GetComponent<Recorder>();
    r->SetEnabled(false);
    Frame();
    r->SetEnabled(true);
    Frame();
    // The frame between the two SetEnabled calls leaves no entry; the three update calls come from
    // the frame after it.
    EXPECT_EQ(j, (V{"c.OnDisable", "c.OnEnable", "c.Update", "c.LateUpdate", "c.OnGUI"}));
    EXPECT_TRUE(r->isActiveAndEnabled());
}

TEST_F(ObjectsTest, DestroyIsDeferredButAbsentAtOnce) {
    auto o = SceneObject::Create("o");
    auto child = SceneObject::Create("child", o.get());
    auto* killer = o->AddComponent<Recorder>(&j, "k");
    auto* victim = child->AddComponent<Recorder>(&j, "v");
    // An engine::Weak turns false as soon as Destroy is called, while the std::weak_ptr follows
    // the memory itself. Watching both separates the logical end of the object from its release.
    engine::Weak<SceneObject> weakChild(child);
    engine::Weak<Recorder> weakVictim = victim->WeakSelf<Recorder>();
    std::weak_ptr<SceneObject> raw = child;
    // Gives up the test's own reference; with it, raw could not expire at the end of the frame.
    child.reset();
    Frame();
    j.clear();

    // Destroyed in the killer's Update: the victim gets no Update this frame, then goes at the
    // end of the frame with OnDisable/OnDestroy.
    killer->onUpdate = [&] {
        SceneObject::Destroy(o->FindChild("child"));
        EXPECT_FALSE(weakChild);
        EXPECT_FALSE(weakVictim);
        EXPECT_EQ(o->FindChild("child"), nullptr);
        EXPECT_FALSE(raw.expired());   // still held until the end of the frame
        killer->onUpdate = nullptr;
    };
    Frame();
    EXPECT_EQ(Only(j, "v."), (V{"v.OnDisable", "v.OnDestroy"}));
    EXPECT_TRUE(raw.expired());
    EXPECT_TRUE(o->children().empty());

    // A component alone.
    SceneObject::Destroy(killer);
    // Deferred in the same way: the lookup misses the component at once, and its removal from
    // components() is checked after a frame.
    EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
    Frame();
    EXPECT_TRUE(o->components().empty());
    EXPECT_EQ(Only(j, "k.").back(), "k.OnDestroy");

    // An object destroyed before it was ever active gets no OnDestroy (it never woke).
    auto sleeping = SceneObject::Create("s");
    sleeping->SetActive(false);
    sleeping->AddComponent<Recorder>(&j, "s");
    SceneObject::Destroy(sleeping.get());
    Frame();
    EXPECT_TRUE(Only(j, "s.").empty());
}

TEST_F(ObjectsTest, ExceptionInACallbackIsLoggedAndTheFrameGoesOn) {
    LogCapture log;
    auto o = SceneObject::Create("o");
    auto* bad = o->AddComponent<Recorder>(&j, "bad");
    // good follows bad on the same object, so its two Updates show that the throw ended only bad's
    // own call.
    o->AddComponent<Recorder>(&j, "good");
    bad->onUpdate = [] { throw std::runtime_error("update failed"); };
    Frame();
    Frame();
    EXPECT_EQ(Only(j, "good.Update").size(), 2u);
    // Two frames give two entries: a component that threw stays enabled and is called again in the
    // next frame.
    EXPECT_EQ(log.Count(core::LogType::Exception), 2);
    EXPECT_TRUE(log.Contains("update failed"));
}

TEST_F(ObjectsTest, InstantiateCopiesTheSubtreeThroughTheRegistry) {
    // The registry is a single shared instance, so the entry made here has to be taken out again
    // at the end of the test.
    engine::ComponentRegistry::Instance().Register<Recorder>("Recorder");
    struct Unregistered : engine::Component {};
    auto tmpl = SceneObject::Create("Box");
    tmpl->layer = 5;
    tmpl->tag = "Dialog";
    auto* r = tmpl->AddComponent<Recorder>(&j, "t");
    r->value = 42;
    tmpl->AddComponent<Unregistered>();
    auto inner = SceneObject::Create("txt", tmpl.get());
    inner->SetActive(false);
    inner->AddComponent<Recorder>(&j, "i");
    auto parent = SceneObject::Create("Win");
    // Drops the Awake and OnEnable entries of the template, so that only those of the copy are
    // left to compare.
    j.clear();

    LogCapture log;
    auto* copy = SceneObject::Instantiate(*tmpl, parent.get());
    EXPECT_EQ(copy->name(), "Box(Clone)");
    EXPECT_EQ(copy->parent(), parent.get());
    EXPECT_EQ(copy->layer, 5);
    EXPECT_EQ(copy->tag, "Dialog");
    ASSERT_EQ(copy->components().size(), 1u);   // the unregistered one is left out, with a warning
    EXPECT_EQ(log.Count(core::LogType::Warning), 1);
    EXPECT_EQ(copy->GetComponent<Recorder>()->value, 42);
    auto* innerCopy = copy->FindChild("txt");
    ASSERT_NE(innerCopy, nullptr);
    EXPECT_FALSE(innerCopy->activeSelf());
    EXPECT_EQ(j, (V{"t'.Awake", "t'.OnEnable"}));   // the inactive child's copy sleeps

    // Changing the copy and then reading the template shows that the two share no value.
    copy->GetComponent<Recorder>()->value = 7;
    EXPECT_EQ(r->value, 42);
    EXPECT_EQ(SceneObject::Instantiate(*tmpl, nullptr)->parent(), nullptr);
    engine::ComponentRegistry::Instance().Unregister("Recorder");
}

TEST_F(ObjectsTest, MessagesByNameArriveAtTheNextFrameStartFromAnyThread) {
    struct Listener : engine::Component {
        std::vector<std::string>* journal = nullptr;
        void Awake() override {
            RegisterMessage("onLoginSuccess", [this](const std::string& text) { journal->push_back("msg:" + text); });
        }
        void Update() override { journal->push_back("Update"); }
    };
    auto sdk = SceneObject::Create("SDK");
    // Built by hand and then attached, so that journal is set before any callback of the component
    // can use it.
    auto listener = std::make_shared<Listener>();
    listener->journal = &j;
    sdk->Attach(listener);
    Frame();
    j.clear();

    std::thread t([] { engine::SendMessageByName("SDK", "onLoginSuccess", R"({"uid":"1"})"); });
    // Joined before the check, so an empty journal cannot just mean that the thread has not run
    // yet.
    t.join();
    EXPECT_TRUE(j.empty());   // not delivered on the calling thread
    Frame();
    // The message is delivered ahead of the Update of the same frame.
    EXPECT_EQ(j, (V{R"(msg:{"uid":"1"})", "Update"}));

    LogCapture log;
    // Two kinds of miss, an unknown message on an existing object and an unknown object, with one
    // warning for each and no exception.
    engine::SendMessageByName("SDK", "onNothing", "x");
    engine::SendMessageByName("Nobody", "onLoginSuccess", "x");
    Frame();
    EXPECT_EQ(log.Count(core::LogType::Warning), 2);
    // The direct call does not wait for a frame: the handler has run by the time it returns, and
    // the result is 1 for the one listener.
    EXPECT_EQ(sdk->SendMessage("onLoginSuccess", "direct"), 1);
    EXPECT_EQ(j.back(), "msg:direct");
}

}  // namespace
