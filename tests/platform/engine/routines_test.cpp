/*
 * Tests the coroutines that a component runs: when they resume within a frame, how nested ones
 * hand back control and exceptions, and what stops and releases them. The routine bodies write
 * into the same journal as the host's life-cycle calls, so one comparison shows their order
 * against Update, LateUpdate and OnGUI. Starting a routine runs it at once up to its first unmet
 * wait; from then on frames resume it, after Update or, for EndOfFrame, after the GUI pass. The
 * journal is passed to routines as a parameter, so its pointer is kept in the coroutine frame.
 */
#include "fixture.h"

#include <algorithm>

#include "engine/routine.h"

using namespace enginetest;
using engine::NextFrame;
using engine::Routine;
using engine::SceneObject;
using engine::Until;
using V = std::vector<std::string>;

namespace {

class RoutinesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        object = SceneObject::Create("host");
        host = object->AddComponent<Recorder>(&j, "c");
        // Puts the host's Start behind it, so that later frames add only c.Update, c.LateUpdate
        // and c.OnGUI to the cleared journal.
        Frame();
        j.clear();
    }
    std::shared_ptr<SceneObject> object;
    Recorder* host = nullptr;
};

// Records when it is released: a routine frame's locals die with the frame.
struct Sentinel {
    V* journal;
    std::string name;
    ~Sentinel() { journal->push_back(name + ".released"); }
};

Routine Steps(V* j, std::string name, int frames) {
    j->push_back(name + ".0");
    for (int i = 1; i <= frames; ++i) {
        co_await NextFrame{};
        j->push_back(name + "." + std::to_string(i));
    }
}

TEST_F(RoutinesTest, StartRunsToTheFirstWaitAndNextFrameResumesAfterUpdate) {
    auto handle = host->StartCoroutine(Steps(&j, "r", 2));
    EXPECT_TRUE(handle);
    EXPECT_EQ(j, (V{"r.0"}));
    Frame();
    EXPECT_EQ(j, (V{"r.0", "c.Update", "r.1", "c.LateUpdate", "c.OnGUI"}));
    Frame();
    // r ended in the frame before, so this one must add nothing.
    Frame();
    EXPECT_EQ(Only(j, "r."), (V{"r.0", "r.1", "r.2"}));

    // Started in Update: its first wait lasts until the next frame, as from anywhere else.
    j.clear();
    host->onUpdate = [this] {
        host->StartCoroutine(Steps(&j, "u", 1));
        host->onUpdate = nullptr;
    };
    Frame();
    // The routine phase comes after Update, so a wait that counted the current frame would already
    // show u.1 here.
    EXPECT_EQ(Only(j, "u."), (V{"u.0"}));
    Frame();
    EXPECT_EQ(Only(j, "u."), (V{"u.0", "u.1"}));
}

TEST_F(RoutinesTest, UntilIsTestedAtOnceThenOncePerFrame) {
    int calls = 0;
    bool ready = true;
    // Captures stay in the closure and are not copied into the coroutine frame, so the closure has
    // to outlive the routine. That is why it is a named local and not a temporary in the
    // StartCoroutine call.
    auto wait = [&](V* jj) -> Routine {
        co_await Until([&] { ++calls; return ready; });
        jj->push_back("passed-at-once");
        ready = false;
        co_await Until([&] { ++calls; return ready; });
        jj->push_back("passed-later");
    };
    host->StartCoroutine(wait(&j));
    EXPECT_EQ(j, (V{"passed-at-once"}));
    // One test for the first wait, which passes, and one for the second, which suspends. Each
    // frame then adds one: 4 after two frames, 5 in the frame that finds ready true.
    EXPECT_EQ(calls, 2);
    Frame();
    Frame();
    EXPECT_EQ(calls, 4);
    ready = true;
    Frame();
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(Only(j, "passed"), (V{"passed-at-once", "passed-later"}));
}

Routine Child(V* j, bool waits) {
    j->push_back("child.begin");
    if (waits) co_await NextFrame{};
    j->push_back("child.end");
}

Routine Parent(V* j, bool childWaits) {
    j->push_back("parent.begin");
    // A child that never waits runs to its end inside this line, and the parent goes on without
    // losing a frame. If the child waits, the parent goes on in the frame in which the child ends.
    co_await Child(j, childWaits);
    j->push_back("parent.after");
    co_await NextFrame{};
    j->push_back("parent.end");
}

TEST_F(RoutinesTest, NestedRoutineHandsBackInTheSameFrame) {
    host->StartCoroutine(Parent(&j, false));
    EXPECT_EQ(j, (V{"parent.begin", "child.begin", "child.end", "parent.after"}));

    j.clear();
    // The first Parent is still suspended at its own NextFrame, so the coming frame resumes both.
    host->StartCoroutine(Parent(&j, true));
    EXPECT_EQ(j, (V{"parent.begin", "child.begin"}));
    Frame();
    // The first routine ends first: routines resume in the order they were started.
    EXPECT_EQ(Only(j, "c.Update").size(), 1u);
    EXPECT_EQ(j, (V{"parent.begin", "child.begin", "c.Update", "parent.end", "child.end", "parent.after",
                    "c.LateUpdate", "c.OnGUI"}));
}

Routine Thrower(V* j) {
    j->push_back("thrower");
    throw std::runtime_error("routine failed");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // from the plain call and not through the co_await.
    co_return;
}

Routine Catcher(V* j) {
    try {
        co_await Thrower(j);
    } catch (const std::runtime_error& e) {
        j->push_back(std::string("caught:") + e.what());
    }
    co_await NextFrame{};
    co_await Thrower(j);   // escapes: logged, the routine ends
    j->push_back("never");
}

TEST_F(RoutinesTest, ExceptionsPassToTheCallerOrAreLoggedAtTheTop) {
    LogCapture log;
    bool throwNow = false;
    auto badWait = [&](V* jj) -> Routine {
        co_await Until([&]() -> bool {
            if (throwNow) throw std::runtime_error("predicate failed");
            return false;
        });
        jj->push_back("never");
    };
    host->StartCoroutine(Catcher(&j));
    host->StartCoroutine(Steps(&j, "other", 2));
    host->StartCoroutine(badWait(&j));
    // Set after the start, so the first test of the predicate suspends the routine and the throw
    // happens while a frame tests it again.
    throwNow = true;
    EXPECT_EQ(Only(j, "caught"), (V{"caught:routine failed"}));
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(Only(j, "never"), V{});
    // other was started between the two failing routines and still gets both of its resumptions.
    EXPECT_EQ(Only(j, "other."), (V{"other.0", "other.1", "other.2"}));
    // One for the second Thrower, which leaves Catcher, and one for the predicate. The exception
    // that Catcher caught is not logged, and over three frames a routine that failed is not tried
    // again.
    EXPECT_EQ(log.Count(core::LogType::Exception), 2);
    EXPECT_TRUE(log.Contains("routine failed"));
    EXPECT_TRUE(log.Contains("predicate failed"));
}

TEST_F(RoutinesTest, RoutineStartedInsideARoutineRunsAtOnceAndResumesFromTheNextFrame) {
    auto outer = [&](V* jj) -> Routine {
        co_await NextFrame{};
        jj->push_back("outer.1");
        // inner is started during the routine phase itself, and its first wait still lasts until
        // the next frame.
        host->StartCoroutine(Steps(jj, "inner", 1));
        jj->push_back("outer.after-start");
    };
    host->StartCoroutine(outer(&j));
    Frame();
    EXPECT_EQ(Only(j, "outer.") .size(), 2u);
    EXPECT_EQ(Only(j, "inner."), (V{"inner.0"}));
    Frame();
    EXPECT_EQ(Only(j, "inner."), (V{"inner.0", "inner.1"}));
}

Routine Forever(V* j, std::string name) {
    // Lives in the coroutine frame. The loop has no end, so the release can only come from
    // destroying the frame while it is suspended.
    Sentinel s{j, name};
    for (;;) {
        co_await NextFrame{};
        j->push_back("tick");
    }
}

Routine Holder(V* j) {
    Sentinel s{j, "outer"};
    // While this waits, two frames are suspended, one inside the other, and the sentinels tell in
    // which order they go.
    co_await Forever(j, "inner");
}

// Records whether its component still existed when the routine frames went.
struct Watched : engine::Component {
    V* journal = nullptr;
    void OnDestroy() override { journal->push_back("watched.OnDestroy"); }
    ~Watched() override { journal->push_back("watched.gone"); }
};

TEST_F(RoutinesTest, DestroyStopsAtOnceAndReleasesFramesAtTheEndOfTheFrame) {
    auto watched = std::make_shared<Watched>();
    watched->journal = &j;
    auto* w = static_cast<Watched*>(object->Attach(watched));
    // Leaves the object as owner of the component, so that its destructor runs when the scene lets
    // go and not at the end of the test.
    watched.reset();
    w->StartCoroutine(Holder(&j));
    Frame();
    EXPECT_EQ(Only(j, "tick").size(), 1u);

    // Destroyed in Update, before the routine phase: no more resumption, even in this frame;
    // the frames (nested one first) go at the end of the frame, before the component itself.
    SceneObject* raw = object.get();
    object.reset();   // the scene holds it alone
    // host sits on the object it destroys, so the object is marked as destroyed from within its
    // own Update.
    host->onUpdate = [raw] { SceneObject::Destroy(raw); };
    j.clear();
    Frame();
    EXPECT_EQ(Only(j, "tick").size(), 0u);
    EXPECT_EQ(Only(j, "watched."), (V{"watched.OnDestroy", "watched.gone"}));
    // Serves only as the set of entries to pick out of the journal; the expected sequence is the
    // one in the last comparison.
    const V order = {"watched.OnDestroy", "outer.released", "inner.released", "watched.gone"};
    V seen;
    for (auto& e : j)
        if (std::find(order.begin(), order.end(), e) != order.end()) seen.push_back(e);
    EXPECT_EQ(seen, (V{"watched.OnDestroy", "inner.released", "outer.released", "watched.gone"}));
}

TEST_F(RoutinesTest, DeactivationStopsRoutinesAndInactiveObjectsRefuseNewOnes) {
    LogCapture log;
    host->StartCoroutine(Steps(&j, "r", 5));
    Frame();
    // Off and on with no frame in between is enough to end the routine, and the new activation
    // does not bring it back: r.1 stays its last entry.
    object->SetActive(false);
    object->SetActive(true);
    Frame();
    Frame();
    EXPECT_EQ(Only(j, "r."), (V{"r.0", "r.1"}));

    object->SetActive(false);
    // The refused body does not run even to its first wait; the handle tests false and one error
    // is logged.
    EXPECT_FALSE(host->StartCoroutine(Steps(&j, "refused", 1)));
    EXPECT_EQ(Only(j, "refused"), V{});
    EXPECT_EQ(log.Count(core::LogType::Error), 1);
}

TEST_F(RoutinesTest, StopCoroutineAndStopAll) {
    auto a = host->StartCoroutine(Steps(&j, "a", 3));
    host->StartCoroutine(Steps(&j, "b", 3));
    host->StartCoroutine(Steps(&j, "z", 3));
    host->StopCoroutine(a);
    Frame();
    EXPECT_EQ(Only(j, "a."), (V{"a.0"}));
    EXPECT_EQ(Only(j, "b."), (V{"b.0", "b.1"}));
    // b and z both have waits left, so their silence in the next frame comes from this call.
    host->StopAllCoroutines();
    Frame();
    EXPECT_EQ(Only(j, "b."), (V{"b.0", "b.1"}));
    EXPECT_EQ(Only(j, "z."), (V{"z.0", "z.1"}));
}

// A bool IsDone() is all that a type needs to be awaited; there is no base class and no
// registration.
struct FakeRequest {
    bool done = false;
    bool IsDone() const { return done; }
};

TEST_F(RoutinesTest, AnythingWithIsDoneIsAwaitable) {
    FakeRequest byRef;
    auto shared = std::make_shared<FakeRequest>();
    // The raw pointer keeps nothing alive, so byRef must outlast the routine, while the shared_ptr
    // parameter is held by the coroutine frame for as long as that exists.
    auto body = [](V* jj, FakeRequest* r, std::shared_ptr<FakeRequest> s) -> Routine {
        co_await *r;
        jj->push_back("ref");
        co_await s;
        jj->push_back("shared");
    };
    host->StartCoroutine(body(&j, &byRef, shared));
    Frame();
    EXPECT_EQ(Only(j, "ref"), V{});
    byRef.done = true;
    Frame();
    EXPECT_EQ(Only(j, "ref"), V{"ref"});
    shared->done = true;
    Frame();
    EXPECT_EQ(Only(j, "shared"), V{"shared"});
}

TEST_F(RoutinesTest, EndOfFrameResumesAfterTheGuiPass) {
    auto body = [](V* jj) -> Routine {
        co_await engine::EndOfFrame{};
        jj->push_back("eof.1");
        // Reached during the end-of-frame phase, this wait lasts until the end of the next frame,
        // so one frame gives only eof.1.
        co_await engine::EndOfFrame{};
        jj->push_back("eof.2");
    };
    host->StartCoroutine(body(&j));   // between frames: the end of the next frame
    Frame();
    EXPECT_EQ(j, (V{"c.Update", "c.LateUpdate", "c.OnGUI", "eof.1"}));
    Frame();
    EXPECT_EQ(j.back(), "eof.2");
    EXPECT_EQ(Only(j, "eof").size(), 2u);
}

}  // namespace
