#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "engine/player.h"
#include "engine/scene.h"
#include "ui/view.h"
#include "ui/widgets.h"
#include "support/log_capture.h"
#include "ui_scene_fixture.h"

namespace {

class UiTest : public UiSceneFixture {};

const char* kWindowScene = R"({"name": "T", "objects": [
  {"name": "Win", "components": [{"type": "Image", "fields": {"sprite": "bg", "color": [0.5, 0.5, 0.5, 1]}}],
   "children": [
     {"name": "Bar", "components": [{"type": "Slider", "fields": {"value": 1.5}}]},
     {"name": "Label", "components": [{"type": "Text", "fields": {"text": "下载中"}}]},
     {"name": "Box", "active": false, "children": [
        {"name": "txt", "components": [{"type": "Text", "fields": {"text": "box"}}]},
        {"name": "ok", "components": [{"type": "Button", "fields": {"interactable": true}}]}]}
   ]}]})";

TEST_F(UiTest, SceneFieldsAreReadAndShownInDrawingOrder) {
    auto roots = engine::SceneManager::InstantiateText(kWindowScene);
    ASSERT_EQ(roots.size(), 1u);
    auto* win = roots[0];

    EXPECT_FLOAT_EQ(win->FindChild("Bar")->GetComponent<ui::Slider>()->value, 1.5f);  // not clamped
    auto* image = win->GetComponent<ui::Image>();
    EXPECT_EQ(image->sprite, "bg");
    EXPECT_FLOAT_EQ(image->color[0], 0.5f);

    auto views = ui::VisibleWidgets();
    ASSERT_EQ(views.size(), 3u);   // the hidden box and its subtree are not shown
    EXPECT_EQ(views[0].kind, ui::WidgetKind::Image);
    EXPECT_EQ(views[0].path, "Win");
    EXPECT_EQ(views[1].kind, ui::WidgetKind::Slider);
    EXPECT_EQ(views[1].path, "Win/Bar");
    EXPECT_FLOAT_EQ(views[1].value, 1.5f);
    EXPECT_EQ(views[2].path, "Win/Label");
    EXPECT_EQ(views[2].text, "下载中");

    // Shown and moved to the end: now drawn last, above its siblings.
    auto* box = win->FindChild("Box");
    box->SetActive(true);
    win->FindChild("Bar")->SetAsLastSibling();
    win->FindChild("Label")->GetComponent<ui::Text>()->SetEnabled(false);
    views = ui::VisibleWidgets(win->FindChild("Box"));
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].path, "Win/Box/txt");
    EXPECT_EQ(views[1].kind, ui::WidgetKind::Button);
    EXPECT_TRUE(views[1].interactable);
    views = ui::VisibleWidgets();
    std::vector<std::string> paths;
    for (auto& v : views) paths.push_back(v.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"Win", "Win/Box/txt", "Win/Box/ok", "Win/Bar"}));

    // A widget below an inactive ancestor is not shown even when asked for directly.
    box->SetActive(false);
    EXPECT_TRUE(ui::VisibleWidgets(win->FindChild("Box/txt")).empty());
}

TEST_F(UiTest, FieldOfTheWrongTypeMakesTheSceneMalformed) {
    const char* cases[] = {
        R"({"name": "T", "objects": [{"name": "a", "components": [{"type": "Slider", "fields": {"value": "x"}}]}]})",
        R"({"name": "T", "objects": [{"name": "a", "components": [{"type": "Text", "fields": {"text": 3}}]}]})",
        R"({"name": "T", "objects": [{"name": "a", "components": [{"type": "Button", "fields": {"interactable": 1}}]}]})",
        R"({"name": "T", "objects": [{"name": "a", "components": [{"type": "Image", "fields": {"color": [1, 1]}}]}]})",
    };
    for (const char* scene : cases) {
        EXPECT_THROW(engine::SceneManager::InstantiateText(scene), std::runtime_error) << scene;
    }
}

TEST_F(UiTest, CloneGoesUnderTheTemplatesParentWithItsWidgetsButNotItsActions) {
    auto roots = engine::SceneManager::InstantiateText(kWindowScene);
    auto* win = roots[0];
    auto* tmpl = win->FindChild("Box");
    int templateClicks = 0;
    tmpl->FindChild("ok")->GetComponent<ui::Button>()->onClick.AddListener([&] { ++templateClicks; });

    auto* copy = ui::CloneUnderParent(*tmpl);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, tmpl);
    EXPECT_EQ(copy->parent(), win);
    EXPECT_EQ(copy->GetSiblingIndex(), static_cast<int>(win->children().size()) - 1);
    EXPECT_FALSE(copy->activeSelf());   // copies the template's state
    ASSERT_NE(copy->FindChild("txt"), nullptr);
    EXPECT_EQ(copy->FindChild("txt")->GetComponent<ui::Text>()->text, "box");

    copy->SetActive(true);
    auto* button = copy->FindChild("ok")->GetComponent<ui::Button>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->onClick.Count(), 0u);
    int copyClicks = 0;
    button->onClick.AddListener([&] { ++copyClicks; });
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(copyClicks, 1);
    EXPECT_EQ(templateClicks, 0);

    // The copy is independent: its text changes alone.
    copy->FindChild("txt")->GetComponent<ui::Text>()->text = "changed";
    EXPECT_EQ(tmpl->FindChild("txt")->GetComponent<ui::Text>()->text, "box");

    // A root template is copied as a root.
    auto* rootCopy = ui::CloneUnderParent(*win);
    EXPECT_EQ(rootCopy->parent(), nullptr);
    EXPECT_NE(rootCopy->FindChild("Box/ok"), nullptr);
}

TEST_F(UiTest, ClickRunsActionsOnlyWhenThePressCanBeTaken) {
    auto* obj = engine::SceneObject::Create("b").get();
    auto* button = obj->AddComponent<ui::Button>();
    std::vector<std::string> order;
    button->onClick.AddListener([&] { order.push_back("first"); throw std::runtime_error("boom"); });
    auto second = button->onClick.AddListener([&] {
        order.push_back("second");
        // Added during the press: runs from the next press on.
        button->onClick.AddListener([&] { order.push_back("late"); });
    });
    testsupport::LogCapture log;

    EXPECT_TRUE(button->Click());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    const auto logged = log.Messages(core::LogType::Exception);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("boom"), std::string::npos);

    order.clear();
    button->onClick.RemoveListener(second);
    EXPECT_TRUE(button->Click());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "late"}));

    order.clear();
    button->interactable = false;
    EXPECT_FALSE(button->Click());
    button->interactable = true;
    button->SetEnabled(false);
    EXPECT_FALSE(button->Click());
    button->SetEnabled(true);
    obj->SetActive(false);
    EXPECT_FALSE(button->Click());
    EXPECT_TRUE(order.empty());
}

}  // namespace
