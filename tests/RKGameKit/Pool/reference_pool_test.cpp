#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Scripts/RKGameKit/ReferencePool.h"

using namespace RKGameKit;

namespace pooltest {

struct Bullet : IReference {
    int value = 0;
    int clears = 0;
    void Clear() override {
        value = 0;
        ++clears;
    }
};
struct Shell : IReference {
    void Clear() override {}
};
struct Shape : IReference {
    virtual double Area() const = 0;
};
struct Plain {};
// Named by the pool only through an object made outside it.
struct Stray : IReference {
    void Clear() override {}
};

}  // namespace pooltest

using pooltest::Bullet;
using pooltest::Shell;

namespace {

// Read before any test runs (every fixture below sets the flag itself).
const bool strictCheckAtStart = ReferencePool::EnableStrictCheck();

// Off until switched on: a pool used without setting it lets a double release through.
TEST(ReferencePoolDefaults, StrictCheckIsOffAtStart) {
    EXPECT_FALSE(strictCheckAtStart);
}

class ReferencePoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReferencePool::ClearAll();
        ReferencePool::EnableStrictCheck(false);
    }
    void TearDown() override {
        ReferencePool::ClearAll();
        ReferencePool::EnableStrictCheck(false);
    }
    static std::vector<int> Counters(ReferenceType type) {
        for (const auto& i : ReferencePool::GetAllReferencePoolInfos())
            if (i.Type() == type)
                return {i.UnusedReferenceCount(), i.UsingReferenceCount(),   i.AcquireReferenceCount(),
                        i.ReleaseReferenceCount(), i.AddReferenceCount(), i.RemoveReferenceCount()};
        return {};
    }
    static std::string MessageOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ReferencePoolError& e) {
            return e.what();
        }
        return "(no error)";
    }
};

TEST_F(ReferencePoolTest, AcquireReleaseReusesOldestFirstAndCounts) {
    auto a = ReferencePool::Acquire<Bullet>();
    ASSERT_TRUE(a);
    const auto type = ReferenceClass::Of<Bullet>();
    EXPECT_EQ(Counters(type), (std::vector<int>{0, 1, 1, 0, 1, 0}));

    auto b = ReferencePool::Acquire<Bullet>();
    a->value = 5;
    ReferencePool::Release(a);
    ReferencePool::Release(b);
    EXPECT_EQ(a->value, 0);
    EXPECT_EQ(a->clears, 1);
    EXPECT_EQ(Counters(type), (std::vector<int>{2, 0, 2, 2, 2, 0}));

    // The untyped form finds the same collection.
    auto first = ReferencePool::Acquire(type);
    auto second = ReferencePool::Acquire<Bullet>();
    EXPECT_EQ(first.get(), a.get());
    EXPECT_EQ(second.get(), b.get());
    EXPECT_EQ(Counters(type), (std::vector<int>{0, 2, 4, 2, 2, 0}));
    EXPECT_EQ(ReferencePool::Count(), 1);
}

TEST_F(ReferencePoolTest, AddAndRemoveCounters) {
    const auto type = ReferenceClass::Of<Shell>();
    ReferencePool::Add<Shell>(3);
    ReferencePool::Remove<Shell>(5);
    EXPECT_EQ(Counters(type), (std::vector<int>{0, 0, 0, 0, 3, 3}));
    ReferencePool::Add<Shell>(-2);
    EXPECT_EQ(Counters(type), (std::vector<int>{0, 0, 0, 0, 1, 3}));
    ReferencePool::Add(type, 4);
    ReferencePool::Remove(type, 1);
    EXPECT_EQ(Counters(type), (std::vector<int>{3, 0, 0, 0, 5, 4}));
    ReferencePool::RemoveAll<Shell>();
    EXPECT_EQ(Counters(type), (std::vector<int>{0, 0, 0, 0, 5, 7}));
    // Objects made by Add are handed out before new ones are made.
    ReferencePool::Add<Shell>(1);
    ReferencePool::Acquire<Shell>();
    EXPECT_EQ(Counters(type), (std::vector<int>{0, 1, 1, 0, 6, 7}));
}

TEST_F(ReferencePoolTest, StrictCheckRejectsDoubleReleaseAfterClearingAgain) {
    ReferencePool::EnableStrictCheck(true);
    auto a = ReferencePool::Acquire<Bullet>();
    ReferencePool::Release(a);
    EXPECT_EQ(MessageOf([&] { ReferencePool::Release(a); }), "The reference has been released.");
    EXPECT_EQ(a->clears, 2);
    EXPECT_EQ(Counters(ReferenceClass::Of<Bullet>()), (std::vector<int>{1, 0, 1, 1, 1, 0}));

    // Without the strict check a second release is not detected.
    ReferencePool::EnableStrictCheck(false);
    ReferencePool::Release(a);
    EXPECT_EQ(Counters(ReferenceClass::Of<Bullet>()), (std::vector<int>{2, -1, 1, 2, 1, 0}));
}

TEST_F(ReferencePoolTest, ClassErrors) {
    EXPECT_EQ(MessageOf([] { ReferencePool::Acquire(nullptr); }), "ReferenceType is invalid.");
    EXPECT_EQ(MessageOf([] { ReferencePool::Release(nullptr); }), "Reference is invalid.");
    ReferencePool::EnableStrictCheck(true);
    EXPECT_EQ(MessageOf([] { ReferencePool::Acquire(nullptr); }), "Reference type is invalid.");
    EXPECT_EQ(MessageOf([] { ReferencePool::Acquire(ReferenceClass::Of<pooltest::Shape>()); }),
              "Reference type is not a non-abstract class type.");
    EXPECT_EQ(MessageOf([] { ReferencePool::Acquire(ReferenceClass::Of<int>()); }),
              "Reference type is not a non-abstract class type.");
    EXPECT_EQ(MessageOf([] { ReferencePool::Add(ReferenceClass::Of<pooltest::Plain>(), 1); }),
              "Reference type 'pooltest.Plain' is invalid.");
    // Failed checks made no collection.
    EXPECT_EQ(ReferencePool::Count(), 0);

    // Without the check, a class that is no IReference fails when an object would be made.
    ReferencePool::EnableStrictCheck(false);
    EXPECT_THROW(ReferencePool::Acquire(ReferenceClass::Of<pooltest::Plain>()), ReferencePoolError);
}

TEST_F(ReferencePoolTest, ClearAllForgetsCollections) {
    auto a = ReferencePool::Acquire<Bullet>();
    ReferencePool::Add<Shell>(2);
    EXPECT_EQ(ReferencePool::Count(), 2);
    ReferencePool::ClearAll();
    EXPECT_EQ(ReferencePool::Count(), 0);
    EXPECT_TRUE(ReferencePool::GetAllReferencePoolInfos().empty());
    ReferencePool::Release(a);
    EXPECT_EQ(Counters(ReferenceClass::Of<Bullet>()), (std::vector<int>{1, -1, 0, 1, 0, 0}));
}

// Of a class the pool has never named: the first acquire reuses it, the next builds a new one.
TEST_F(ReferencePoolTest, ObjectMadeOutsideThePoolCanBeReleasedAndReused) {
    std::shared_ptr<IReference> outside = std::make_shared<pooltest::Stray>();
    ReferencePool::Release(outside);
    auto first = ReferencePool::Acquire<pooltest::Stray>();
    auto second = ReferencePool::Acquire<pooltest::Stray>();
    EXPECT_EQ(first.get(), outside.get());
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), outside.get());
    EXPECT_EQ(Counters(ReferenceClass::Of<pooltest::Stray>()), (std::vector<int>{0, 1, 2, 1, 1, 0}));
}

// Many threads acquire and release the same classes while others read the table and add or
// drop free objects. Every object handed out is held by one thread at a time, and the
// counters add up at the end.
TEST_F(ReferencePoolTest, ThreadsShareThePool) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<bool> shared{false};
    std::atomic<int> owners{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto b = ReferencePool::Acquire<Bullet>();
                // value is 0 only while nobody else holds the object.
                if (b->value != 0) shared = true;
                b->value = t + 1;
                auto s = ReferencePool::Acquire(ReferenceClass::Of<Shell>());
                if (b->value != t + 1) shared = true;
                ReferencePool::Release(b);
                ReferencePool::Release(s);
                if (i % 100 == 0) {
                    ReferencePool::GetAllReferencePoolInfos();
                    ReferencePool::Add<Shell>(2);
                    ReferencePool::Remove<Shell>(1);
                    owners += ReferencePool::Count();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(shared);
    EXPECT_EQ(owners.load(), kThreads * (kRounds / 100) * 2);
    const auto bullet = Counters(ReferenceClass::Of<Bullet>());
    EXPECT_EQ(bullet[1], 0);
    EXPECT_EQ(bullet[2], kThreads * kRounds);
    EXPECT_EQ(bullet[3], kThreads * kRounds);
    EXPECT_EQ(bullet[0], bullet[4] - bullet[5]);
    const auto shell = Counters(ReferenceClass::Of<Shell>());
    EXPECT_EQ(shell[1], 0);
    EXPECT_EQ(shell[0], shell[4] - shell[5]);
}

TEST_F(ReferencePoolTest, ClearAllWhileOtherThreadsUseThePool) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000 && !stop; ++i) {
                auto b = ReferencePool::Acquire<Bullet>();
                ReferencePool::Release(b);
            }
        });
    }
    for (int i = 0; i < 200; ++i) ReferencePool::ClearAll();
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_LE(ReferencePool::Count(), 1);
}

}  // namespace
