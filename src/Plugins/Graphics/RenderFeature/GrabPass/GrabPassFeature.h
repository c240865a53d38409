#pragma once
// Screen grab: copies the main camera's colour target, at a reduced size, into a temporary
// texture and publishes it to every shader as "_GrabPassTexture", so materials drawn later in
// the camera's frame can sample what is already on screen.
//
// Renderer data settings (every key optional):
//   {"OrderOffset": -1, "Event": 500, "rtDownsampling": 2}
// rtDownsampling is the divisor: 1, 2, 4, 8 or the names "None", "_2X", "_4X", "_8X". Any
// other whole number is kept as given; a divisor below 1 grabs at full size, and a grab
// never gets smaller than 1x1 (a texture of size 0 cannot exist).
//
// The pass runs only for a camera that is not the scene view and whose object is tagged
// "MainCamera". The temporary target lives from the pass's execution until the camera's
// clean-up (released there and again at the frame's clean-up; a second release does nothing).
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "render/renderer.h"

class GrabPassFeature : public render::ScriptableRendererFeature {
public:
    enum class RTDownsampling : std::int32_t { None = 1, _2X = 2, _4X = 4, _8X = 8 };

    struct GrabPassSetting {
        std::int32_t OrderOffset = -1;
        int Event = render::RenderPassEvent::AfterRenderingTransparents;
        RTDownsampling rtDownsampling = RTDownsampling::_2X;
    };

    class GrabPass : public render::ScriptableRenderPass {
    public:
        static constexpr const char* k_RenderTag = "Grab Pass";

        explicit GrabPass(const GrabPassSetting& setting);

        render::RenderTargetHandle tempColorTarget;
        std::string m_GrabPassName;
        RTDownsampling rtDownsampling;

        void OnFinishCameraStackRendering(render::CommandBuffer* cmd) override;
        void OnCameraSetup(render::CommandBuffer& cmd, render::RenderingData& renderingData) override;
        void OnCameraCleanup(render::CommandBuffer* cmd) override;
        void Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) override;

        // The grab's size for a screen: the screen divided by the divisor (truncating).
        static int GrabSize(int screenSize, RTDownsampling divisor);
    };

    GrabPassSetting m_Setting;

    void ReadSettings(const nlohmann::ordered_json& settings) override;
    void Create() override;
    void AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData& renderingData) override;

    // The pass built by the last Create (null before).
    GrabPass* pass() const { return m_ScriptablePass.get(); }

    // Registers the feature type "GrabPassFeature" for renderer data.
    static void Register();

private:
    std::unique_ptr<GrabPass> m_ScriptablePass;
};
