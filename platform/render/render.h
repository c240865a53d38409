#pragma once
// The render layer in one include: the pipeline model (renderer.h), command buffers and
// targets (command_buffer.h), shaders and materials (shader.h), culling and draw settings
// (culling.h), volumes (volume.h), scene components (components.h) and the pipeline that
// runs it all on the GPU (pipeline.h).
#include "render/command_buffer.h"
#include "render/components.h"
#include "render/culling.h"
#include "render/pipeline.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/types.h"
#include "render/volume.h"
#include "render/depth_normals.h"
