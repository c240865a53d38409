#include <gtest/gtest.h>

#include <string>

#include "Scripts/RKGameKit/ObjectBase.h"
#include "Scripts/RKGameKit/ResLoadDefine.h"

using namespace RKGameKit;

namespace {

class Pooled : public ObjectBase {
public:
    using ObjectBase::Initialize;
    bool released = false;
protected:
    void Release(bool) override { released = true; }
};

std::string InitError(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ObjectBase, InitializeOverloads) {
    core::SetWallClockForTesting(1'700'000'000.0);
    Pooled o;
    EXPECT_FALSE(o.Name().has_value());
    EXPECT_EQ(o.LastUseTime(), ObjectBase::MinLastUseTime());
    EXPECT_TRUE(o.CustomCanReleaseFlag());

    o.Initialize(std::any(42));
    EXPECT_EQ(o.Name(), std::optional<std::string>(""));
    EXPECT_EQ(std::any_cast<int>(o.Target()), 42);
    EXPECT_FALSE(o.Locked());
    EXPECT_EQ(o.Priority(), 0);
    EXPECT_EQ(o.LastUseTime(), core::DateTime::Now());

    const struct { bool locked; int priority; } cases[] = {{true, 0}, {false, 7}, {true, -3}};
    o.Initialize("A", std::any(1), true);
    EXPECT_EQ(o.Name(), std::optional<std::string>("A"));
    EXPECT_EQ((std::pair{o.Locked(), o.Priority()}), (std::pair{cases[0].locked, cases[0].priority}));
    o.Initialize("B", std::any(1), 7);
    EXPECT_EQ((std::pair{o.Locked(), o.Priority()}), (std::pair{cases[1].locked, cases[1].priority}));
    o.Initialize("C", std::any(1), true, -3);
    EXPECT_EQ((std::pair{o.Locked(), o.Priority()}), (std::pair{cases[2].locked, cases[2].priority}));
    o.Initialize(std::nullopt, std::any(1));
    EXPECT_EQ(o.Name(), std::optional<std::string>(""));
    core::SetWallClockForTesting(std::nullopt);
}

TEST(ObjectBase, AbsentTargetFailsAndChangesNothing) {
    Pooled o;
    o.Initialize("Keep", std::any(1), true, 4);
    EXPECT_EQ(InitError([&] { o.Initialize("Box", std::any()); }), "Target 'Box' is invalid.");
    EXPECT_EQ(InitError([&] { o.Initialize(std::nullopt, std::any()); }), "Target '' is invalid.");
    EXPECT_EQ(o.Name(), std::optional<std::string>("Keep"));
    EXPECT_TRUE(o.Locked());
    EXPECT_EQ(o.Priority(), 4);
}

TEST(ObjectBase, ClearedByThePoolOnRelease) {
    ReferencePool::ClearAll();
    auto o = ReferencePool::Acquire<Pooled>();
    o->Initialize("N", std::any(std::string("t")), true, 9);
    ReferencePool::Release(o);
    EXPECT_FALSE(o->Name().has_value());
    EXPECT_FALSE(o->Target().has_value());
    EXPECT_FALSE(o->Locked());
    EXPECT_EQ(o->Priority(), 0);
    EXPECT_EQ(o->LastUseTime(), ObjectBase::MinLastUseTime());
    EXPECT_FALSE(o->released);
    ReferencePool::ClearAll();
}

TEST(LoadDefinitions, ValuesFitOneByte) {
    const std::pair<Language, int> languages[] = {{Language::Unspecified, 0}, {Language::ChineseSimplified, 8},
                                                  {Language::English, 14},   {Language::Japanese, 27},
                                                  {Language::Korean, 28},    {Language::Vietnamese, 50}};
    for (auto [l, n] : languages) EXPECT_EQ(static_cast<std::uint8_t>(l), n);
    EXPECT_EQ(static_cast<std::uint8_t>(LoadResourceStatus::AssetError), 5);
    EXPECT_EQ(sizeof(Language), 1u);
    EXPECT_EQ(sizeof(LoadResourceStatus), 1u);
}

}  // namespace
