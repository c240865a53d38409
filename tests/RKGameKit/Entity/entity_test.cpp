#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "support/log_capture.h"
#include "Scripts/RKGameKit/BasicCfg.h"
#include "Scripts/RKGameKit/BasicEntity.h"
#include "engine/application.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/layout.h"

using namespace RKGameKit;
using core::LogType;

namespace {

// A logic that counts visibility changes and fails the hooks a test names.
class ProbeLogic : public BasicEntityLogic {
public:
    static inline std::set<std::string> failing;
    int visibleCalls = 0;
    std::string attachedUserData;
    BasicEntityLogic* lastOther = nullptr;
    using BasicEntityLogic::OriginalTransform;

protected:
    void Fail(const char* hook) {
        if (failing.count(hook)) throw std::runtime_error(std::string(hook) + " broke");
    }
    void OnInit(const std::any& u) override { Fail("OnInit"); BasicEntityLogic::OnInit(u); }
    void OnRecycle() override { Fail("OnRecycle"); }
    void OnShow(const std::any& u) override { Fail("OnShow"); BasicEntityLogic::OnShow(u); }
    void OnHide(bool s, const std::any& u) override { Fail("OnHide"); BasicEntityLogic::OnHide(s, u); }
    void OnAttached(BasicEntityLogic* child, const Transform& p, const std::any& u) override {
        lastOther = child;
        if (u.has_value()) attachedUserData = std::any_cast<std::string>(u);
        BasicEntityLogic::OnAttached(child, p, u);
    }
    void InternalSetVisible(bool v) override {
        ++visibleCalls;
        BasicEntityLogic::InternalSetVisible(v);
    }
};

class Extra : public engine::Component {};
class NotALogic : public engine::Component {};

class EntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Application::ResetForTesting();
        player = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        auto& registry = engine::ComponentRegistry::Instance();
        registry.Register<ProbeLogic>("KitProbeLogic");
        registry.Register<NotALogic>("KitNotALogic");
        ProbeLogic::failing.clear();
    }
    void TearDown() override {
        ProbeLogic::failing.clear();
        objects.clear();
        engine::ComponentRegistry::Instance().Unregister("KitProbeLogic");
        engine::ComponentRegistry::Instance().Unregister("KitNotALogic");
        player.reset();
        engine::Application::ResetForTesting();
    }
    BasicEntity* Make(const std::string& name, engine::SceneObject* parent = nullptr, int id = 12,
                      const std::string& logic = "KitProbeLogic") {
        auto object = engine::SceneObject::Create(name, parent);
        if (!parent) objects.push_back(object);
        auto* entity = object->AddComponent<BasicEntity>();
        entity->OnInit(id, name, logic, true, std::any());
        return entity;
    }
    static ProbeLogic* Probe(BasicEntity* e) { return dynamic_cast<ProbeLogic*>(e->Logic()); }

    std::unique_ptr<engine::Player> player;
    std::vector<std::shared_ptr<engine::SceneObject>> objects;
};

TEST_F(EntityTest, InitShowAndVisibility) {
    BasicEntity* entity = Make("Hero");
    ProbeLogic* logic = Probe(entity);
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(logic->Entity(), entity);
    EXPECT_EQ(entity->Id(), 12);
    EXPECT_EQ(entity->EntityAssetName(), "Hero");
    EXPECT_FALSE(logic->Available());

    entity->gameObject()->SetActive(false);
    entity->OnShow(std::any());
    EXPECT_TRUE(logic->Available());
    EXPECT_TRUE(logic->Visible());
    EXPECT_TRUE(entity->gameObject()->activeSelf());
    EXPECT_EQ(logic->visibleCalls, 1);
    logic->Visible(true);
    EXPECT_EQ(logic->visibleCalls, 1);
    logic->Visible(false);
    EXPECT_FALSE(entity->gameObject()->activeSelf());
    EXPECT_EQ(logic->visibleCalls, 2);
}

TEST_F(EntityTest, VisibleWhileUnavailableWarnsAndKeepsState) {
    BasicEntity* entity = Make("Hero");
    ProbeLogic* logic = Probe(entity);
    testsupport::LogCapture log;
    logic->Visible(true);
    EXPECT_FALSE(logic->Visible());
    EXPECT_EQ(logic->visibleCalls, 0);
    const auto warnings = log.Of(LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.find("|Visible:"), std::string::npos);
    EXPECT_TRUE(warnings[0].message.ends_with("|Entity 'Hero' is not available."));
}

TEST_F(EntityTest, HideDestroysOtherComponentsUnlessTheLogicFails) {
    BasicEntity* entity = Make("Hero");
    entity->OnShow(std::any());
    auto* extra = entity->gameObject()->AddComponent<Extra>();
    entity->OnHide(false, std::any());
    EXPECT_TRUE(extra->IsDestroyed());
    EXPECT_FALSE(entity->IsDestroyed());
    EXPECT_FALSE(entity->Logic()->IsDestroyed());
    EXPECT_FALSE(entity->Logic()->Available());
    EXPECT_FALSE(entity->gameObject()->activeSelf());

    auto* second = entity->gameObject()->AddComponent<Extra>();
    ProbeLogic::failing = {"OnHide"};
    testsupport::LogCapture log;
    entity->OnHide(false, std::any());
    EXPECT_FALSE(second->IsDestroyed());
    const auto errors = log.Of(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("|OnHide:"), std::string::npos);
    EXPECT_NE(errors[0].message.find("|Entity '[12]Hero' OnHide with exception 'std::runtime_error: OnHide broke'."),
              std::string::npos)
        << errors[0].message;
}

TEST_F(EntityTest, FailingHooksAreLoggedAndRecycleStillResetsTheId) {
    BasicEntity* entity = Make("Hero");
    ProbeLogic::failing = {"OnShow", "OnRecycle"};
    testsupport::LogCapture log;
    entity->OnShow(std::any());
    entity->OnRecycle();
    EXPECT_EQ(entity->Id(), 0);
    EXPECT_TRUE(entity->Logic()->enabled());  // a failing recycle leaves the logic on
    const auto errors = log.Of(LogType::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].message.find("|OnShow:"), std::string::npos);
    EXPECT_NE(errors[0].message.find("Entity '[12]Hero' OnShow with exception '"), std::string::npos);
    EXPECT_NE(errors[1].message.find("Entity '[12]Hero' OnRecycle with exception '"), std::string::npos);

    ProbeLogic::failing.clear();
    BasicEntity* other = Make("Other", nullptr, 5);
    other->OnRecycle();
    EXPECT_EQ(other->Id(), 0);
    EXPECT_FALSE(other->Logic()->enabled());
}

TEST_F(EntityTest, LogicThatIsNotAnEntityLogic) {
    testsupport::LogCapture log;
    BasicEntity* entity = Make("Crate", nullptr, 3, "KitNotALogic");
    Make("Ghost", nullptr, 4, "NoSuchClass");
    EXPECT_EQ(entity->Logic(), nullptr);
    EXPECT_NE(entity->gameObject()->GetComponent<NotALogic>(), nullptr);
    entity->OnShow(std::any());
    const auto errors = log.Of(LogType::Error);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].message.find("|OnInit:"), std::string::npos);
    EXPECT_TRUE(errors[0].message.ends_with("|Entity 'Crate' can not add entity logic."));
    EXPECT_TRUE(errors[1].message.ends_with("|Entity 'Ghost' can not add entity logic."));
    EXPECT_NE(errors[2].message.find("Entity '[3]Crate' OnShow with exception '"), std::string::npos);
}

TEST_F(EntityTest, AttachToAndDetachFromMoveTheTransform) {
    auto home = engine::SceneObject::Create("Home");
    auto parentObject = engine::SceneObject::Create("Mount");
    objects.push_back(home);
    objects.push_back(parentObject);
    BasicEntity* child = Make("Sword", home.get());
    BasicEntity* parent = Make("Knight");
    ProbeLogic* logic = Probe(child);
    EXPECT_EQ(logic->OriginalTransform().get(), home.get());

    child->OnAttachTo(parent, std::any(AttachEntityInfo::Create(Transform(parentObject), std::any())));
    EXPECT_EQ(child->gameObject()->parent(), parentObject.get());
    child->OnDetachFrom(parent, std::any());
    EXPECT_EQ(child->gameObject()->parent(), home.get());

    parent->OnAttached(child, std::any(AttachEntityInfo::Create(Transform(parentObject), std::any(std::string("u")))));
    EXPECT_EQ(Probe(parent)->lastOther, logic);
    EXPECT_EQ(Probe(parent)->attachedUserData, "u");
}

TEST_F(EntityTest, AttachDataOfTheWrongKind) {
    BasicEntity* child = Make("Sword");
    BasicEntity* parent = Make("Knight");
    testsupport::LogCapture log;
    EXPECT_THROW(parent->OnAttached(child, std::any(std::string("text"))), std::bad_any_cast);
    EXPECT_THROW(child->OnAttachTo(parent, std::any(7)), std::bad_any_cast);
    EXPECT_TRUE(log.Entries().empty());

    parent->OnAttached(child, std::any());
    parent->OnAttached(nullptr, std::any(AttachEntityInfo::Create(Transform(), std::any())));
    const auto errors = log.Of(LogType::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].message.find("Entity '[12]Knight' OnAttached with exception '"), std::string::npos);
    EXPECT_NE(errors[1].message.find("OnAttached with exception '"), std::string::npos);
}

TEST_F(EntityTest, EnabledSwitchLeavesTheEntityComponents) {
    BasicEntity* entity = Make("Hero");
    auto* extra = entity->gameObject()->AddComponent<Extra>();
    entity->DoEnabledComponent(false);
    EXPECT_FALSE(extra->enabled());
    EXPECT_TRUE(entity->enabled());
    EXPECT_TRUE(entity->Logic()->enabled());
    entity->DoEnabledComponent(true);
    EXPECT_TRUE(extra->enabled());
}

// The layout rectangle is the object's transform: hiding and switching leave it, with its size.
TEST_F(EntityTest, HideAndSwitchKeepTheLayoutRectangle) {
    BasicEntity* entity = Make("Panel");
    ui::LayoutRect* rect = ui::LayoutRect::Of(entity->gameObject());
    rect->sizeDelta = {320.0f, 80.0f};
    auto* extra = entity->gameObject()->AddComponent<Extra>();
    entity->OnShow(std::any());

    entity->DoEnabledComponent(false);
    EXPECT_TRUE(rect->enabled());
    EXPECT_FALSE(extra->enabled());

    entity->OnHide(false, std::any());
    EXPECT_TRUE(extra->IsDestroyed());
    ASSERT_FALSE(rect->IsDestroyed());
    EXPECT_EQ(entity->gameObject()->GetComponent<ui::LayoutRect>(), rect);
    EXPECT_EQ(rect->sizeDelta, (std::array<float, 2>{320.0f, 80.0f}));
}

struct Row : BasicCfg {
    std::int32_t Id() const override { return 1; }
};

TEST(BasicCfg, DefaultParseDataRowWarns) {
    testsupport::LogCapture log;
    Row row;
    EXPECT_FALSE(row.ParseDataRow("1,2,3"));
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].type, LogType::Warning);
    EXPECT_NE(log.Entries()[0].message.find("|ParseDataRow:"), std::string::npos);
    EXPECT_TRUE(log.Entries()[0].message.ends_with("|Not implemented ParseDataRow."));
}

}  // namespace
