#include "render_fixture.h"

using namespace render;
using namespace render_test;

TEST_F(RenderFixture, AQuadInFrontOfTheCameraIsDrawnInItsColour) {
    AddCamera();
    AddRenderer("Red", Unlit({1, 0, 0, 1}), {0, 0, 0}, BuiltinMesh::Quad);
    Frame();
    auto p = Pixels();
    EXPECT_TRUE(Near(At(p, kWidth / 2, kHeight / 2), {255, 0, 0, 255})) << At(p, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(Near(At(p, 1, 1), {0, 0, 0, 255})) << At(p, 1, 1);
}
