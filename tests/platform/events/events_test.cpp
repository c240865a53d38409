/*
 * Sends messages over the process-wide UniEvent bus and checks which listeners run and in what
 * order. Listeners are stored per exact message type and run newest first; an EventGroup remembers
 * the ones added through it and removes them when it is cleared or destroyed. Each test starts
 * with Initialize and ends with Destroy, because the bus is static and would otherwise carry
 * listeners over. Several cases change the listeners while a message is being delivered.
 */
#include "events/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bus {
struct Outer {
    struct Step : events::IEventMessage { std::string Tips; };
    struct Sizes : events::IEventMessage { long long TotalSizeBytes = 0; };
};
struct Other : events::IEventMessage {};
// Adds nothing to its base, so only its type tells the two apart.
struct DerivedStep : Outer::Step {};
}  // namespace bus

using bus::Outer;
using events::EventGroup;
using events::UniEvent;

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override { UniEvent::Initialize(); }
    void TearDown() override { UniEvent::Destroy(); }
    std::vector<std::string> calls;
};

TEST_F(EventsTest, SendReachesListenersOfTheExactTypeNewestFirst) {
    EventGroup a, b;
    // A listener may take the base message type. The cast holds because delivery goes by exact
    // type, so only an Outer::Step arrives here.
    a.AddListener<Outer::Step>([&](const events::IEventMessage& m) {
        calls.push_back("a:" + static_cast<const Outer::Step&>(m).Tips);
    });
    // Here the listener takes the concrete type and needs no cast.
    b.AddListener<Outer::Step>([&](const Outer::Step& m) { calls.push_back("b:" + m.Tips); });
    a.AddListener<Outer::Sizes>([&](const Outer::Sizes& m) { calls.push_back("size:" + std::to_string(m.TotalSizeBytes)); });

    Outer::Step step;
    step.Tips = "初始化资源包！";
    UniEvent::SendMessage(step);
    // b was added after a, so it runs first.
    EXPECT_EQ(calls, (std::vector<std::string>{"b:初始化资源包！", "a:初始化资源包！"}));

    calls.clear();
    Outer::Sizes sizes;
    sizes.TotalSizeBytes = 5'000'000'000LL;  // beyond 32 bits
    UniEvent::SendMessage(sizes);
    UniEvent::SendMessage(bus::Other{});        // nobody listens: nothing happens
    UniEvent::SendMessage(bus::DerivedStep{});  // keyed by the exact type, not its base
    EXPECT_EQ(calls, (std::vector<std::string>{"size:5000000000"}));
}

TEST_F(EventsTest, GroupsRemoveOnlyTheirOwnListeners) {
    EventGroup keep;
    keep.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("keep"); });
    {
        // Inner scope: both groups end at its closing brace, before the last send.
        EventGroup scoped;
        scoped.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("scoped"); });
        EventGroup cleared;
        cleared.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("cleared"); });
        cleared.AddListener<bus::Other>([&](const bus::Other&) { calls.push_back("other"); });
        cleared.RemoveAllListener();
        // Clearing a group that is already empty must do nothing.
        cleared.RemoveAllListener();
        EXPECT_EQ(cleared.Count(), 0u);
        UniEvent::SendMessage(Outer::Step{});
        UniEvent::SendMessage(bus::Other{});
    }  // a group that ends takes its listeners with it
    UniEvent::SendMessage(Outer::Step{});
    // The first send reaches "scoped" and then "keep", newest first; after the scope only "keep"
    // is left to answer.
    EXPECT_EQ(calls, (std::vector<std::string>{"scoped", "keep", "keep"}));
    EXPECT_EQ(UniEvent::ListenerCount<Outer::Step>(), 1u);
}

TEST_F(EventsTest, ListenersMayChangeListenersAndSendDuringASend) {
    // Newest first, the order for a Step is remover, self-removing, adder, oldest. The groups are
    // declared before the listeners that capture them by reference.
    EventGroup g, late, nested, remover;
    g.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("oldest"); });
    g.AddListener<Outer::Step>([&](const Outer::Step&) {
        calls.push_back("adder");
        late.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("late"); });
    });
    events::ListenerId selfId = 0;
    // The lambda captures selfId by reference and reads it when a message arrives, after this
    // assignment; a captured copy would still hold 0.
    selfId = UniEvent::AddListener<Outer::Step>([&](const events::IEventMessage&) {
        calls.push_back("self-removing");
        EXPECT_TRUE(UniEvent::RemoveListener(selfId));
        // The nested send finishes before this listener returns, which puts "nested" straight
        // after "self-removing".
        UniEvent::SendMessage(bus::Other{});  // a nested send of another type
    });
    nested.AddListener<bus::Other>([&](const bus::Other&) { calls.push_back("nested"); });
    // Runs first and removes the two oldest listeners before their turn.
    remover.AddListener<Outer::Step>([&](const Outer::Step&) {
        calls.push_back("remover");
        g.RemoveAllListener();
    });

    UniEvent::SendMessage(Outer::Step{});
    // "adder" and "oldest" were registered when the send began but are skipped, since a removal
    // takes effect during the running send.
    EXPECT_EQ(calls, (std::vector<std::string>{"remover", "self-removing", "nested"}));
    calls.clear();
    UniEvent::SendMessage(Outer::Step{});
    EXPECT_EQ(calls, (std::vector<std::string>{"remover"}));
    EXPECT_FALSE(UniEvent::RemoveListener(selfId));
    // The adder was removed before its turn, so it never put anything into late.
    EXPECT_EQ(late.Count(), 0u);
}

TEST_F(EventsTest, AddingDuringASendWaitsForTheNextSend) {
    EventGroup g;
    g.AddListener<Outer::Step>([&](const Outer::Step&) {
        calls.push_back("adder");
        // Only the very first call adds a listener. In the second send "added" runs first and
        // makes the size 2, so the adder sees 3 and adds no more.
        if (calls.size() == 1) g.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("added"); });
    });
    UniEvent::SendMessage(Outer::Step{});
    EXPECT_EQ(calls, (std::vector<std::string>{"adder"}));
    UniEvent::SendMessage(Outer::Step{});
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "added", "adder"}));
}

TEST_F(EventsTest, TypeNamesAndLifecycle) {
    EXPECT_EQ(events::TypeName<Outer::Step>(), "bus::Outer::Step");
    // The argument's static type is the base, so the name has to come from the object's dynamic
    // type.
    EXPECT_EQ(events::TypeName(static_cast<const events::IEventMessage&>(bus::DerivedStep{})), "bus::DerivedStep");
    EXPECT_EQ(events::ShortTypeName(typeid(Outer::Sizes)), "Sizes");

    EXPECT_TRUE(UniEvent::IsInitialized());
    UniEvent::Initialize();  // again: harmless
    EventGroup g;
    g.AddListener<Outer::Step>([&](const Outer::Step&) { calls.push_back("x"); });
    UniEvent::Destroy();
    EXPECT_FALSE(UniEvent::IsInitialized());
    // Sending on a destroyed bus is allowed and reaches nobody.
    UniEvent::SendMessage(Outer::Step{});
    EXPECT_TRUE(calls.empty());
    // The group still remembers a listener the bus has dropped, so removal must accept unknown
    // ones. TearDown then calls Destroy a second time.
    g.RemoveAllListener();  // its listeners are already gone
}
