/*
 * Records the grab as one small command buffer per qualifying camera. ReadSettings fills
 * m_Setting, Create turns it into a new pass, and AddRenderPasses enqueues that pass without
 * looking at the camera; the choice of camera is made in Execute. Execute requests the texture
 * behind tempColorTarget, and the two clean-up methods release it by the same id.
 */
#include "Plugins/Graphics/RenderFeature/GrabPass/GrabPassFeature.h"

#include <algorithm>
#include <stdexcept>

#include "engine/device.h"
#include "json/jsonmap.h"

QUORV_JSON_RECORD(GrabPassFeature::GrabPassSetting, OrderOffset, Event, rtDownsampling)

namespace {
const char* const kMainCameraTag = "MainCamera";
}  // namespace

// ---- pass ------------------------------------------------------------------------------------

GrabPassFeature::GrabPass::GrabPass(const GrabPassSetting& setting)
    : m_GrabPassName("_GrabPassTexture"), rtDownsampling(setting.rtDownsampling) {
    // The offset shifts the pass within the frame: the defaults give -1 + 500 = 499, just ahead of
    // passes queued at 500.
    renderPassEvent = setting.OrderOffset + setting.Event;
    tempColorTarget.Init("_GrabPassTexture");
}

int GrabPassFeature::GrabPass::GrabSize(int screenSize, RTDownsampling divisor) {
    // A divisor below 1 (a value the enumeration does not name) would divide by zero or give
    // a negative size: grab at full size then. A texture is at least one pixel.
    const int d = std::max(1, static_cast<int>(divisor));
    // The division truncates: 1080 at _4X gives 270, while 5 at _8X gives 0 and is raised to 1.
    return std::max(1, screenSize / d);
}

void GrabPassFeature::GrabPass::OnCameraSetup(render::CommandBuffer&, render::RenderingData&) {}

void GrabPassFeature::GrabPass::Execute(render::ScriptableRenderContext& context, render::RenderingData& renderingData) {
    const auto& cameraData = renderingData.cameraData;
    if (cameraData.isSceneViewCamera || cameraData.cameraTag != kMainCameraTag) return;
    if (!cameraData.renderer) return;

    render::CommandBuffer* cmd = render::CommandBufferPool::Get(k_RenderTag);
    try {
        const render::RenderTargetIdentifier source = cameraData.renderer->cameraColorTarget();
        // The screen's size, not the camera target's: the grab is a screen-sized effect.
        const render::RenderTextureDescriptor descriptor(GrabSize(engine::Screen::width(), rtDownsampling),
                                                         GrabSize(engine::Screen::height(), rtDownsampling),
                                                         render::ColorFormat::B10G11R11_UFloatPack32, 0);
        cmd->GetTemporaryRT(tempColorTarget.id, descriptor, render::FilterMode::Bilinear);
        cmd->Blit(source, tempColorTarget.Identifier());
        cmd->SetGlobalTexture(m_GrabPassName, tempColorTarget.Identifier());
        // Submitted inside the try, so the pooled buffer goes back whether recording or submitting
        // throws.
        context.ExecuteCommandBuffer(cmd);
    } catch (...) {
        render::CommandBufferPool::Release(cmd);
        throw;
    }
    render::CommandBufferPool::Release(cmd);
}

void GrabPassFeature::GrabPass::OnCameraCleanup(render::CommandBuffer* cmd) {
    if (cmd) cmd->ReleaseTemporaryRT(tempColorTarget.id);
}

void GrabPassFeature::GrabPass::OnFinishCameraStackRendering(render::CommandBuffer* cmd) {
    if (cmd) cmd->ReleaseTemporaryRT(tempColorTarget.id);
}

// ---- feature ---------------------------------------------------------------------------------

void GrabPassFeature::ReadSettings(const nlohmann::ordered_json& settings) {
    // Works on a copy because a divisor given by name is replaced by its number below: "_4X"
    // becomes 4, which the record can then read like any other number.
    nlohmann::ordered_json record = settings;
    // The divisor may also be written by the enumeration's name.
    if (auto it = record.find("rtDownsampling"); it != record.end() && it->is_string()) {
        const std::string divisor = it->get<std::string>();
        if (divisor == "None") *it = 1;
        else if (divisor == "_2X") *it = 2;
        else if (divisor == "_4X") *it = 4;
        else if (divisor == "_8X") *it = 8;
        else throw std::runtime_error("rtDownsampling: unknown value " + divisor + " (None, _2X, _4X or _8X)");
    }
    // Starting from the current values lets absent keys keep them; m_Setting is assigned only
    // after the whole read succeeds, so a throw leaves it as it was.
    GrabPassSetting read = m_Setting;
    jsonmap::Read(record, read);
    m_Setting = read;
}

// The pass takes its event and divisor from m_Setting in its constructor, so a later change to
// m_Setting has no effect until Create runs again.
void GrabPassFeature::Create() { m_ScriptablePass = std::make_unique<GrabPass>(m_Setting); }

void GrabPassFeature::AddRenderPasses(render::ScriptableRenderer& renderer, render::RenderingData&) {
    if (m_ScriptablePass) renderer.EnqueuePass(m_ScriptablePass.get());
}

void GrabPassFeature::Register() { render::RendererFeatureRegistry::Register<GrabPassFeature>("GrabPassFeature"); }
