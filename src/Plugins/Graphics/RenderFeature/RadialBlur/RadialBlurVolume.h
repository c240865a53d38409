#pragma once
// The radial blur's volume override (profile type "RadialBlurVolume", listed in the volume
// editor as "Post-processing/Radial Blur"). Every parameter starts with its override switch
// off; the clamped ones hold their values within their limits however they are set.
// Active when isEnabled is on and blurRadius is above 0.
#include "render/volume.h"

class RadialBlurVolume : public render::VolumeComponent {
public:
    RadialBlurVolume();
    RadialBlurVolume(const RadialBlurVolume&) = delete;
    RadialBlurVolume& operator=(const RadialBlurVolume&) = delete;

    render::BoolParameter isEnabled{false};
    // The radius, 0 to 1.
    render::ClampedFloatParameter blurRadius{0.0f, 0.0f, 1.0f};
    // The sample count along the blur direction, 2 to 30.
    render::ClampedIntParameter blurIteration{10, 2, 30};
    // Radial center X in screen UV space.
    render::ClampedFloatParameter blurRadialCenterX{0.5f, 0.0f, 1.0f};
    // Radial center Y in screen UV space.
    render::ClampedFloatParameter blurRadialCenterY{0.5f, 0.0f, 1.0f};

    bool IsActive() const override;
    bool IsTileCompatible() const override;

    static constexpr const char* kMenuPath = "Post-processing/Radial Blur";
    // Registers the component type "RadialBlurVolume" for scene files and volume profiles.
    static void Register();
};
