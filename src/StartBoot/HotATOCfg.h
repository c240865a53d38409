#pragma once
// The hot-code list of the resource package: which metadata images and which game code
// modules start-up loads, in load order. A data record at "Assets/Design/GameCfg/AllHotATOs";
// each name N stands for the raw-bytes asset "Assets/HotDlls/N.dll".
#include <string>
#include <vector>

#include "assets/asset.h"
#include "json/jsonmap.h"

class HotATOCfg : public assets::Asset {
public:
    // Names of the metadata images, without ".dll".
    std::vector<std::string> allHotATOS;
    // Names of the game code modules, without ".dll".
    std::vector<std::string> allHotDllS;

    // Throws jsonmap::Error for a document that is not such a record.
    void ReadJson(const nlohmann::ordered_json& json);

    // Makes loads that name no type produce a HotATOCfg for records of this type.
    static void RegisterAssetType();
};

QUORV_JSON_RECORD(HotATOCfg, allHotATOS, allHotDllS)
