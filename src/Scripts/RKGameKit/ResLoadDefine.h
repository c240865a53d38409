#pragma once
// Objects the reference pool can hold, and the status codes, callbacks and language codes
// of resource loading.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace assets { class AssetHandle; }

namespace RKGameKit {

// An object the reference pool can hold: Clear() resets it for reuse; the pool calls it on
// every release.
class IReference {
public:
    virtual ~IReference() = default;
    virtual void Clear() = 0;
};

enum class LoadResourceStatus : std::uint8_t {
    Success = 0,
    NotReady = 1,
    NotExist = 2,
    DependencyError = 3,
    TypeError = 4,
    AssetError = 5,
};

// duration in seconds, as the start-up loader's callback of the same shape passes it.
using LoadAssetSuccessCallback =
    std::function<void(const std::string& assetName, const std::any& asset, float duration, const std::any& userData)>;
using LoadAssetFailureCallback = std::function<void(const std::string& assetName, LoadResourceStatus status,
                                                    const std::string& errorMessage, const std::any& userData)>;
using LoadAssetHandleSuccessCallback =
    std::function<void(const std::shared_ptr<assets::AssetHandle>& handle, const std::string& assetName,
                       const std::any& asset, float duration, const std::any& userData)>;

enum class Language : std::uint8_t {
    Unspecified, Afrikaans, Albanian, Arabic, Basque, Belarusian, Bulgarian, Catalan, ChineseSimplified,
    ChineseTraditional, Croatian, Czech, Danish, Dutch, English, Estonian, Faroese, Finnish, French, Georgian,
    German, Greek, Hebrew, Hungarian, Icelandic, Indonesian, Italian, Japanese, Korean, Latvian, Lithuanian,
    Macedonian, Malayalam, Norwegian, Persian, Polish, PortugueseBrazil, PortuguesePortugal, Romanian, Russian,
    SerboCroatian, SerbianCyrillic, SerbianLatin, Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian,
    Vietnamese,
};

static_assert(sizeof(LoadResourceStatus) == 1 && sizeof(Language) == 1);
static_assert(static_cast<int>(Language::ChineseSimplified) == 8 && static_cast<int>(Language::English) == 14 &&
              static_cast<int>(Language::Japanese) == 27 && static_cast<int>(Language::Korean) == 28 &&
              static_cast<int>(Language::Vietnamese) == 50);

}  // namespace RKGameKit
