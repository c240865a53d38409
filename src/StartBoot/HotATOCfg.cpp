#include "StartBoot/HotATOCfg.h"

void HotATOCfg::ReadJson(const nlohmann::ordered_json& json) { jsonmap::Read(json, *this); }

void HotATOCfg::RegisterAssetType() { assets::AssetTypes::Register<HotATOCfg>("HotATOCfg"); }
