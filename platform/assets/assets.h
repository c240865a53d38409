#pragma once
// The asset-bundle manager in one include.
#include "assets/asset.h"
#include "assets/asset_manager.h"
#include "assets/manifest.h"
#include "assets/operation.h"
#include "assets/package.h"
#include "assets/parameters.h"
