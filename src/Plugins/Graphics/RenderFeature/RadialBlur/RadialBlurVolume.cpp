/*
 * Hands the radial blur's five parameters to the volume base class by name and reports when the
 * effect counts as on; since the radius starts at 0, switching isEnabled on is not enough by
 * itself.
 */
#include "Plugins/Graphics/RenderFeature/RadialBlur/RadialBlurVolume.h"

RadialBlurVolume::RadialBlurVolume() {
    displayName = kMenuPath;
    AddParameter("isEnabled", isEnabled);
    AddParameter("blurRadius", blurRadius);
    AddParameter("blurIteration", blurIteration);
    AddParameter("blurRadialCenterX", blurRadialCenterX);
    AddParameter("blurRadialCenterY", blurRadialCenterY);
}

bool RadialBlurVolume::IsActive() const { return isEnabled.value() && blurRadius.value() > 0.0f; }

bool RadialBlurVolume::IsTileCompatible() const { return true; }

void RadialBlurVolume::Register() {
    render::VolumeComponentRegistry::Register<RadialBlurVolume>("RadialBlurVolume", kMenuPath);
}
