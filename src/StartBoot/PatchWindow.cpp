#include "StartBoot/PatchWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/format.h"
#include "core/log.h"
#include "engine/player.h"
#include "StartBoot/UserEventDefine.h"

namespace {

template <class T>
engine::Weak<T> WeakOf(T* component) {
    return component ? component->template WeakSelf<T>() : engine::Weak<T>();
}

engine::Weak<engine::SceneObject> WeakOf(engine::SceneObject* object) {
    return object ? engine::Weak<engine::SceneObject>(object->shared_from_this()) : engine::Weak<engine::SceneObject>();
}

template <class T>
T* ComponentAt(engine::SceneObject* root, const char* path) {
    engine::SceneObject* o = root ? root->FindChild(path) : nullptr;
    return o ? o->GetComponent<T>() : nullptr;
}

constexpr float kBytesPerMB = 1048576.0f;

// Mathf-style round to a whole number for display, half to even; kept in int range.
long long RoundToInt(float value) {
    double r = core::RoundHalfEven(static_cast<double>(value));
    if (std::isnan(r)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<long long>(std::clamp(r, lo, hi));
}

std::string SpeedText(float bytesPerSecond) {
    // A new download after a retry starts from 0 bytes again, so its first sample can be
    // negative; no speed is shown as nothing moving.
    float speed = std::max(bytesPerSecond, 0.0f);
    if (speed >= 1048576.0f) return core::Format("{0:f1} MB/s", speed / 1048576.0f);
    if (speed >= 1024.0f) return core::Format("{0:f1} KB/s", speed / 1024.0f);
    return core::Format("{0:f0} B/s", speed);
}

}  // namespace

// ----- MessageBox -----

void PatchWindow::MessageBox::Create(engine::SceneObject* cloneObject) {
    _cloneObject = WeakOf(cloneObject);
    _content = WeakOf(ComponentAt<ui::Text>(cloneObject, "txt_content"));
    _btnOK = WeakOf(ComponentAt<ui::Button>(cloneObject, "btn_ok"));
    if (!_content) core::Log::Error("PatchWindow: the message box has no \"txt_content\" text");
    if (!_btnOK) {
        core::Log::Error("PatchWindow: the message box has no \"btn_ok\" button");
        return;
    }
    std::weak_ptr<MessageBox> self = _self;
    _btnOK->onClick.AddListener([self] {
        if (auto box = self.lock()) box->OnClickYes();
    });
}

void PatchWindow::MessageBox::Show(const std::string& content, std::function<void()> clickOK) {
    if (auto* text = _content.get()) text->text = content;
    _clickOK = std::move(clickOK);
    if (auto* obj = _cloneObject.get()) {
        obj->SetActive(true);
        obj->SetAsLastSibling();
    }
}

void PatchWindow::MessageBox::Hide() {
    if (auto* text = _content.get()) text->text.clear();
    _clickOK = nullptr;
    if (auto* obj = _cloneObject.get()) obj->SetActive(false);
}

void PatchWindow::MessageBox::OnClickYes() {
    // The action may open another box; this one stays shown until it has run.
    if (auto action = _clickOK) action();
    Hide();
}

bool PatchWindow::MessageBox::ActiveSelf() const {
    auto* obj = _cloneObject.get();
    return obj && obj->activeSelf();
}

std::string PatchWindow::MessageBox::Content() const {
    auto* text = _content.get();
    return text ? text->text : std::string();
}

// ----- PatchWindow -----

void PatchWindow::Awake() {
    engine::SceneObject* root = gameObject();
    engine::SceneObject* templ = root ? root->FindChild("UIWindow/MessgeBox") : nullptr;
    _messageBoxObj = WeakOf(templ);
    progressSlider = WeakOf(ComponentAt<ui::Slider>(root, "UIWindow/Slider"));
    progressText = WeakOf(ComponentAt<ui::Text>(root, "UIWindow/percent"));
    tips = WeakOf(ComponentAt<ui::Text>(root, "UIWindow/txt_tips"));
    if (templ) templ->SetActive(false);
    else core::Log::Error("PatchWindow: \"UIWindow/MessgeBox\" not found");
    if (!progressSlider) core::Log::Error("PatchWindow: \"UIWindow/Slider\" not found");
    if (!progressText) core::Log::Error("PatchWindow: \"UIWindow/percent\" not found");
    if (!tips) core::Log::Error("PatchWindow: \"UIWindow/txt_tips\" not found");

    MakeOkActions();
    auto handler = [this](const events::IEventMessage& message) { OnHandleEventMessage(message); };
    _eventGroup.AddListener<PatchEventDefine::InitializeFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::PatchStepsChange>(handler);
    _eventGroup.AddListener<PatchEventDefine::FoundUpdateFiles>(handler);
    _eventGroup.AddListener<PatchEventDefine::DownloadUpdate>(handler);
    _eventGroup.AddListener<PatchEventDefine::PackageVersionRequestFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::PackageManifestUpdateFailed>(handler);
    _eventGroup.AddListener<PatchEventDefine::WebFileDownloadFailed>(handler);
}

void PatchWindow::OnDestroy() { _eventGroup.RemoveAllListener(); }

void PatchWindow::MakeOkActions() {
    _okTryInitialize = [] { UserEventDefine::UserTryInitialize::SendEventMessage(); };
    _okBeginDownloadWebFiles = [] { UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage(); };
    _okTryRequestPackageVersion = [] { UserEventDefine::UserTryRequestPackageVersion::SendEventMessage(); };
    _okTryUpdatePackageManifest = [] { UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage(); };
}

void PatchWindow::ShowMessageBox(const std::string& content, std::function<void()> ok) {
    for (auto& box : _msgBoxList) {
        // A copy that is gone (destroyed with its parent) is not reused.
        if (box->CloneObject() && !box->ActiveSelf()) {
            box->Show(content, std::move(ok));
            return;
        }
    }
    engine::SceneObject* templ = _messageBoxObj.get();
    if (!templ) {
        // Without a template no box can be shown; confirm at once rather than leave a
        // waiting caller stuck for the rest of the run.
        core::Log::Error("PatchWindow: no message box template; message: " + content);
        if (ok) ok();
        return;
    }
    auto box = std::make_shared<MessageBox>();
    box->_self = box;
    box->Create(ui::CloneUnderParent(*templ));
    _msgBoxList.push_back(box);
    box->Show(content, std::move(ok));
}

void PatchWindow::ShowStartupMessage(const std::string& content, std::function<void()> ok) {
    ShowMessageBox(content, std::move(ok));
}

std::vector<PatchWindow::MessageBox*> PatchWindow::OpenMessageBoxes() const {
    std::vector<MessageBox*> open;
    for (auto& box : _msgBoxList)
        if (box->ActiveSelf()) open.push_back(box.get());
    std::stable_sort(open.begin(), open.end(), [](MessageBox* a, MessageBox* b) {
        return a->CloneObject()->GetSiblingIndex() < b->CloneObject()->GetSiblingIndex();
    });
    return open;
}

void PatchWindow::SetProgress(float progress, const std::string& status) {
    if (auto* slider = progressSlider.get()) slider->value = progress;
    if (auto* text = progressText.get()) text->text = core::Format("{0}%", RoundToInt(progress * 100.0f));
    if (auto* line = tips.get()) line->text = status;
}

engine::Routine PatchWindow::PlayProgressAnimation(float from, float to, std::string text, float duration) {
    return AnimateProgress(WeakSelf<PatchWindow>(), from, to, std::move(text), duration);
}

engine::Routine PatchWindow::AnimateProgress(engine::Weak<PatchWindow> self, float from, float to,
                                             std::string text, float duration) {
    float timer = 0.0f;
    while (timer < duration) {
        PatchWindow* window = self.get();
        if (!window) co_return;
        timer += engine::Time::unscaledDeltaTime();
        float t = std::clamp(timer / duration, 0.0f, 1.0f);
        window->SetProgress(from + (to - from) * t, text);
        co_await engine::NextFrame{};
    }
}

void PatchWindow::DownloadUpdate(const PatchEventDefine::DownloadUpdate& message) {
    if (auto* text = progressText.get()) text->text = "正在下载资源";
    if (auto* slider = progressSlider.get()) {
        // Nothing to download counts as nothing done, not as a bar of NaN.
        slider->value = message.TotalDownloadSizeBytes > 0
                            ? static_cast<float>(message.CurrentDownloadSizeBytes) /
                                  static_cast<float>(message.TotalDownloadSizeBytes)
                            : 0.0f;
    }

    float now = static_cast<float>(engine::Time::realtimeSinceStartup());
    float elapsed = now - lastTime;
    if (elapsed >= SampleInterval) {
        downloadSpeed = static_cast<float>(message.CurrentDownloadSizeBytes - lastDownloadBytes) / elapsed;
        lastDownloadBytes = message.CurrentDownloadSizeBytes;
        lastTime = now;
    }

    if (auto* line = tips.get()) {
        line->text = SpeedText(downloadSpeed) + "(" +
                     core::Format("{0:F1}", static_cast<float>(message.CurrentDownloadSizeBytes) / kBytesPerMB) +
                     "MB/" +
                     core::Format("{0:F1}", static_cast<float>(message.TotalDownloadSizeBytes) / kBytesPerMB) +
                     "MB)";
    }
}

void PatchWindow::OnHandleEventMessage(const events::IEventMessage& message) {
    if (auto* initFailed = dynamic_cast<const PatchEventDefine::InitializeFailed*>(&message)) {
        // The reason under the title: a failure that repeats on every retry says why.
        ShowMessageBox(initFailed->Error.empty() ? std::string("初始化失败!") : "初始化失败!\n" + initFailed->Error,
                       _okTryInitialize);
    } else if (auto* steps = dynamic_cast<const PatchEventDefine::PatchStepsChange*>(&message)) {
        core::Log::Info(steps->Tips);
    } else if (auto* found = dynamic_cast<const PatchEventDefine::FoundUpdateFiles*>(&message)) {
        float sizeMB = std::max(static_cast<float>(found->TotalSizeBytes) / kBytesPerMB, 0.1f);
        ShowMessageBox(core::Format("发现更新文件, {0}个，总大小{1}MB", found->TotalCount,
                                    core::Format("{0:F1}", sizeMB)),
                       _okBeginDownloadWebFiles);
    } else if (auto* progress = dynamic_cast<const PatchEventDefine::DownloadUpdate*>(&message)) {
        DownloadUpdate(*progress);
    } else if (dynamic_cast<const PatchEventDefine::PackageVersionRequestFailed*>(&message)) {
        ShowMessageBox("资源版本请求失败", _okTryRequestPackageVersion);
    } else if (dynamic_cast<const PatchEventDefine::PackageManifestUpdateFailed*>(&message)) {
        ShowMessageBox("资源清单更新失败", _okTryUpdatePackageManifest);
    } else if (auto* failed = dynamic_cast<const PatchEventDefine::WebFileDownloadFailed*>(&message)) {
        ShowMessageBox("下载失败: " + failed->FileName, nullptr);
    } else {
        throw NotImplementedError(events::ShortTypeName(typeid(message)));
    }
}
