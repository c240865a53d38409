#include "assets/package.h"

#include <fmt/format.h>

#include "assets/asset_manager.h"
#include "assets/package_state.h"
#include "engine/player.h"
#include "engine/scene.h"

namespace assets {

namespace detail {

struct LoadWork {
    std::shared_ptr<BundleLoad> bundle;
};

}  // namespace detail

// ----- loading -----

HandleBase::~HandleBase() = default;

std::shared_ptr<AssetHandle> Package::StartAssetLoad(const std::string& location, int priority,
                                                     std::function<std::shared_ptr<Asset>(std::string_view)> make) {
    auto h = std::make_shared<AssetHandle>();
    h->package_ = state_;
    h->location_ = location;
    h->priority_ = priority;
    h->make_ = std::move(make);
    AssetManager::StartOperation(h);
    return h;
}

std::shared_ptr<AssetHandle> Package::LoadAssetAsync(const std::string& location, int priority) {
    return StartAssetLoad(location, priority, nullptr);
}

std::shared_ptr<RawFileHandle> Package::LoadRawFileAsync(const std::string& location, int priority) {
    auto h = std::make_shared<RawFileHandle>();
    h->package_ = state_;
    h->location_ = location;
    h->priority_ = priority;
    AssetManager::StartOperation(h);
    return h;
}

std::shared_ptr<SceneHandle> Package::LoadSceneAsync(const std::string& location, LoadSceneMode mode,
                                                     LocalPhysicsMode, bool, int priority) {
    auto h = std::make_shared<SceneHandle>();
    h->package_ = state_;
    h->location_ = location;
    h->priority_ = priority;
    h->mode_ = mode;
    AssetManager::StartOperation(h);
    return h;
}

void HandleBase::OnStart() {
    auto& p = *package_;
    const AssetInfo* info = p.active ? p.active->Find(location_) : nullptr;
    if (!info) {
        SetStatus(OperationStatus::Failed, fmt::format("unknown location: {}", location_));
        return;
    }
    kind_ = info->kind;
    type_ = std::string(info->type);
    work_ = std::make_shared<detail::LoadWork>();
    work_->bundle = p.AcquireBundle(p.active->bundles[info->bundle], priority_);
}

void HandleBase::OnUpdate() {
    if (!work_ || !work_->bundle) return;
    auto& b = *work_->bundle;
    if (!b.Poll(priority_)) return;
    auto bundle = std::move(work_->bundle);
    if (!bundle->ok) {
        SetStatus(OperationStatus::Failed, fmt::format("cannot load {}: {}", location_, bundle->error));
        return;
    }
    const std::string_view* payload = bundle->reader->Get(location_);
    if (!payload) {
        SetStatus(OperationStatus::Failed, fmt::format("bundle {} lacks {}", bundle->info.name, location_));
        return;
    }
    try {
        OnLoaded(*payload);
    } catch (const std::exception& e) {
        SetStatus(OperationStatus::Failed, fmt::format("cannot read {}: {}", location_, e.what()));
        return;
    }
    if (FinishesOnLoad() && Status() == OperationStatus::Processing) SetStatus(OperationStatus::Succeed);
}

void AssetHandle::OnLoaded(std::string_view bytes) {
    if (make_) {
        asset_ = make_(bytes);
    } else if (kind() == AssetKind::Text) {
        auto t = std::make_shared<TextAsset>();
        AssetAccess::SetBytes(*t, bytes);
        asset_ = t;
    } else {
        auto json = nlohmann::ordered_json::parse(bytes);
        AssetTypes::Maker maker = kind() == AssetKind::Record ? AssetTypes::Find(recordType()) : AssetTypes::Maker();
        if (maker) {
            asset_ = maker(json);
        } else {
            auto r = std::make_shared<RecordAsset>();
            AssetAccess::SetJson(*r, std::move(json));
            asset_ = r;
        }
    }
    if (asset_) AssetAccess::SetName(*asset_, Location());
}

void RawFileHandle::OnLoaded(std::string_view bytes) { bytes_ = std::string(bytes); }

void SceneHandle::OnLoaded(std::string_view bytes) {
    if (kind() != AssetKind::Scene) throw std::runtime_error("not a scene");
    auto json = nlohmann::ordered_json::parse(bytes);
    engine::SceneManager::LoadScene(Location(), std::move(json),
                                    mode_ == LoadSceneMode::Single ? engine::LoadSceneMode::Single
                                                                   : engine::LoadSceneMode::Additive);
    handedOver_ = true;
    handedOverFrame_ = engine::Time::frameCount();
}

void SceneHandle::OnUpdate() {
    if (!handedOver_) {
        HandleBase::OnUpdate();
        return;
    }
    // The scene manager loads at the end of the frame in which it was handed the scene: a
    // later pass of that same frame has nothing to see yet.
    if (engine::Player::Current() && engine::Time::frameCount() == handedOverFrame_) return;
    if (mode_ == LoadSceneMode::Additive || engine::SceneManager::activeSceneName() == Location())
        SetStatus(OperationStatus::Succeed);
    else
        SetStatus(OperationStatus::Failed, fmt::format("scene {} did not load", Location()));
}

}  // namespace assets
