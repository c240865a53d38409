#pragma once
// A Player on a manual clock with the render pipeline attached and presenting, a small
// screen, and helpers to build scenes and read pixels back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/player.h"
#include "engine/profiler.h"
#include "engine/scene.h"
#include "render/render.h"

namespace engine {
inline std::ostream& operator<<(std::ostream& o, const Color32& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
}  // namespace engine

namespace render_test {

class RenderFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    // The screen's size; a fixture that needs another sets these before this SetUp runs.
    int width_ = kWidth, height_ = kHeight;

    void SetUp() override {
        engine::Screen::SetResolution(width_, height_);
        render::RegisterComponents();
        clock_ = std::make_shared<engine::ManualClock>();
        player_ = std::make_unique<engine::Player>(clock_);
        pipeline().Attach(*player_);
        presenter_ = pipeline().AddPresenter("test");
    }
    // The backend is kept for the next test rather than shut down: the GL driver loses a little
    // memory with every display it initialises and terminates, which the sanitizer build
    // reports as leaks. What a test leaves behind is dropped here.
    void TearDown() override {
        player_.reset();
        pipeline().Detach();
        pipeline().RemovePresenter(presenter_);
        pipeline().ClearRenderers();
        engine::ProfilerCounters::ResetForTesting();
        render::Shader::ResetGlobalsForTesting();
    }

    static render::RenderPipeline& pipeline() { return render::RenderPipeline::Instance(); }

    void Frame() { player_->Step(1.0 / 60.0); }

    engine::SceneObject* Object(const std::string& name, int layer = 0, const std::string& tag = "Untagged") {
        auto o = engine::SceneObject::Create(name);
        o->layer = layer;
        o->tag = tag;
        return o.get();
    }

    render::Camera* AddCamera(const std::string& name = "Main Camera", const std::string& tag = "MainCamera") {
        auto* cam = Object(name, 0, tag)->AddComponent<render::Camera>();
        cam->clearFlags = render::CameraClearFlags::SolidColor;
        cam->backgroundColor = {0, 0, 0, 1};
        cam->position = {0, 0, -5};
        return cam;
    }

    render::MaterialPtr Unlit(render::Color c, const std::string& shader = "Quorv/Unlit") {
        auto s = render::Shader::Find(shader);
        EXPECT_TRUE(s) << shader;
        auto m = render::Material::Create(s);
        m->SetColor("_BaseColor", c);
        return m;
    }

    render::MeshRenderer* AddRenderer(const std::string& name, render::MaterialPtr material, render::Vector3 position,
                                      render::BuiltinMesh mesh = render::BuiltinMesh::Quad, int layer = 0) {
        auto* r = Object(name, layer)->AddComponent<render::MeshRenderer>();
        r->mesh = mesh;
        r->material = std::move(material);
        r->position = position;
        return r;
    }

    // The last frame, rows from the top.
    std::vector<engine::Color32> Pixels() {
        int w = 0, h = 0;
        auto p = pipeline().ReadPixels(w, h);
        EXPECT_EQ(w, width_);
        EXPECT_EQ(h, height_);
        return p;
    }
    engine::Color32 At(const std::vector<engine::Color32>& p, int x, int y) const {
        return p[static_cast<std::size_t>(y) * width_ + x];
    }

    std::shared_ptr<engine::ManualClock> clock_;
    std::unique_ptr<engine::Player> player_;
    int presenter_ = 0;
};

inline bool Near(engine::Color32 a, engine::Color32 b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

}  // namespace render_test

