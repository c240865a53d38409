/*
 * Runs a loading screen whose progress bar has two sources. While sliderOpen is set, Update moves
 * slider_V forward by itself; a call to either OnUPdateSlider clears that flag and writes the
 * caller's progress instead. ReadFields stores object paths, Awake turns them into weak
 * references, and Init, which relies on those references, finds the background parts, prepares the
 * hidden message panel and hooks its buttons. ShowMsgUI then stores the two actions that the
 * button presses run. Widgets are held weakly and tested before use, so a missing one is passed
 * over.
 */
#include "Main/MainLoading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/format.h"
#include "core/log.h"
#include "engine/device.h"
#include "engine/player.h"

namespace {

float Now() { return static_cast<float>(engine::Time::time()); }

// ⌊value⌋ followed by "%". A value outside the whole numbers a label can show (or not a
// number) is held at the nearest end, 0 for not a number.
std::string WholePercent(float value) {
    const double floored = std::floor(static_cast<double>(value));
    std::int64_t whole = 0;
    if (!std::isnan(floored)) {
        // Clamping comes before the cast because converting a floating value outside the integer's
        // range is undefined behaviour. Thus 42.6 gives "42%", and infinity gives "2147483647%".
        whole = static_cast<std::int64_t>(std::clamp(floored, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                     static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    }
    return std::to_string(whole) + "%";
}

void SetShown(engine::SceneObject* object, bool shown) {
    if (object) object->SetActive(shown);
}

template <class T>
engine::SceneObject* ObjectOf(const engine::Weak<T>& component) {
    auto* c = component.get();
    return c ? c->gameObject() : nullptr;
}

// The value scaled by 1024 per step with two decimals and the step's unit. Below 1024 the
// caller writes the whole number itself.
std::string Scaled(std::int64_t lByte, const char* const units[4]) {
    double value = static_cast<double>(lByte);
    // Divides until the value drops below 1024 or the units run out: with units starting K, M,
    // 1536 gives "1.50K" and 3145728 gives "3.00M". The last unit takes whatever is left, so the
    // loop returns by its fourth pass at the latest.
    for (int i = 0; i < 4; ++i) {
        value /= 1024.0;
        if (i == 3 || value < 1024.0) return core::Format("{0:f2}", value) + units[i];
    }
    return {};
}

template <class T>
engine::Weak<T> WeakOf(T* c) {
    return c ? engine::Weak<T>(std::static_pointer_cast<T>(c->shared_from_this())) : engine::Weak<T>();
}

engine::Weak<engine::SceneObject> WeakOfObject(engine::SceneObject* o) {
    return o ? engine::Weak<engine::SceneObject>(o->shared_from_this()) : engine::Weak<engine::SceneObject>();
}

// The reference fields a scene file may name.
const char* const kReferenceFields[] = {
    "m_Slider", "m_Text", "LoadingNumText", "MsgUIText", "CancelBut", "ConfirmBut", "LoadingTestText",
    "GameVersionText", "LoadingTipMsgText", "canvasScaler", "defaultBg", "m_pUpDataBg", "DrillAreaBg",
    "GameAnnouncement", "m_pJumpVideo", "MsgUI", "DownloadBgCover", "DefaultBgLoading",
};

}  // namespace

MainLoading::MainLoading() : m_szTipMsg{"欢迎进入Eldmere！"} {}

// ----- scene -----

void MainLoading::ReadFields(const nlohmann::ordered_json& fields) {
    if (!fields.is_object()) return;
    for (const char* name : kReferenceFields) {
        auto it = fields.find(name);
        if (it == fields.end()) continue;
        if (!it->is_string())
            throw std::runtime_error(std::string("MainLoading: field \"") + name + "\" must be an object path");
        // Just the path is kept here; Awake does the lookup. Entries are resolved in the order
        // they were added, so if a field is read twice, the later path that is found wins.
        referencePaths_.emplace_back(name, it->get<std::string>());
    }
    if (auto it = fields.find("TipMsgCD"); it != fields.end()) {
        // The type test stands first, so get is not called on a string or an object, and the range
        // is tested at 64 bits before the value is narrowed to int. A fraction such as 5.5 is
        // refused.
        if (!it->is_number_integer() || it->get<long long>() < std::numeric_limits<std::int32_t>::min() ||
            it->get<long long>() > std::numeric_limits<std::int32_t>::max())
            throw std::runtime_error("MainLoading: field \"TipMsgCD\" must be a whole number of seconds");
        TipMsgCD = it->get<int>();
    }
    if (auto it = fields.find("StartCheckTime"); it != fields.end()) {
        if (!it->is_number()) throw std::runtime_error("MainLoading: field \"StartCheckTime\" must be a number");
        StartCheckTime = it->get<float>();
    }
    if (auto it = fields.find("m_bCloseUI"); it != fields.end()) {
        if (!it->is_boolean()) throw std::runtime_error("MainLoading: field \"m_bCloseUI\" must be true or false");
        m_bCloseUI = it->get<bool>();
    }
}

void MainLoading::Awake() { ResolveReferences(); }

void MainLoading::ResolveReferences() {
    auto* self = gameObject();
    if (!self) return;
    for (const auto& [field, path] : referencePaths_) {
        // An empty path names nothing here, not the object itself.
        engine::SceneObject* target = path.empty() ? nullptr : self->FindByPath(path);
        if (!target) {
            core::Log::Error("MainLoading: \"" + path + "\" not found for " + field);
            continue;
        }
        bool kindFound = true;
        // One lambda serves references of differing types: T is deduced from what the reference's
        // get returns. An object reference takes the target itself; otherwise the target must
        // carry a component of type T, and a missing one leaves the reference empty and clears
        // kindFound for the error below.
        auto take = [&](auto& ref) {
            using Ref = std::remove_reference_t<decltype(ref)>;
            using T = std::remove_pointer_t<decltype(std::declval<Ref>().get())>;
            if constexpr (std::is_same_v<T, engine::SceneObject>) {
                ref = WeakOfObject(target);
            } else {
                auto* c = target->GetComponent<T>();
                kindFound = c != nullptr;
                ref = WeakOf(c);
            }
        };
        if (field == "m_Slider") take(m_Slider);
        else if (field == "m_Text") take(m_Text);
        else if (field == "LoadingNumText") take(LoadingNumText);
        else if (field == "MsgUIText") take(MsgUIText);
        else if (field == "CancelBut") take(CancelBut);
        else if (field == "ConfirmBut") take(ConfirmBut);
        else if (field == "LoadingTestText") take(LoadingTestText);
        else if (field == "GameVersionText") take(GameVersionText);
        else if (field == "LoadingTipMsgText") take(LoadingTipMsgText);
        else if (field == "canvasScaler") take(canvasScaler);
        else if (field == "defaultBg") take(defaultBg);
        else if (field == "m_pUpDataBg") take(m_pUpDataBg);
        else if (field == "DrillAreaBg") take(DrillAreaBg);
        else if (field == "GameAnnouncement") take(GameAnnouncement);
        else if (field == "m_pJumpVideo") take(m_pJumpVideo);
        else if (field == "MsgUI") take(MsgUI);
        else if (field == "DownloadBgCover") take(DownloadBgCover);
        else if (field == "DefaultBgLoading") take(DefaultBgLoading);
        if (!kindFound) core::Log::Error("MainLoading: \"" + path + "\" has no component for " + field);
    }
}

void MainLoading::ClickHook::Set(ui::Button* target, ui::ClickEvent::Action action) {
    // Removing the earlier listener first means that calling Init again replaces the action rather
    // than adding a second one, which would run twice on one press.
    Clear();
    if (!target) return;
    button = WeakOf(target);
    id = target->onClick.AddListener(std::move(action));
}

void MainLoading::ClickHook::Clear() {
    // The old button may already be gone, in which case there is nothing to remove from. An id of
    // 0 marks a hook with no listener.
    if (auto* b = button.get(); b && id != 0) b->onClick.RemoveListener(id);
    button.reset();
    id = 0;
}

// ----- operations -----

void MainLoading::Init() {
    if (auto* bg = defaultBg.get()) {
        defaultBgImage = WeakOf(bg->GetComponent<ui::TextureImage>());
        DefaultBgRect = WeakOf(ui::LayoutRect::Of(bg));
    }
    if (auto* slider = m_Slider.get()) slider->value = 0.0f;
    SetShown(m_pJumpVideo.get(), false);
    if (auto* self = gameObject()) UIFrom = WeakOf(ui::LayoutRect::Of(self->parent()));
    // Scale 0 goes on before the panel is made active, so it does not flash up. From here on
    // ShowMsgUI and the presses show or hide it through its scale alone.
    SetScale(MsgUI.get(), 0.0f);
    SetShown(MsgUI.get(), true);
    // The presses reach this component only while it exists: a button may outlive it.
    auto self = WeakSelf<MainLoading>();
    cancelHook_.Set(CancelBut.get(), [self] { if (auto* m = self.get()) m->OnCancelPress(); });
    confirmHook_.Set(ConfirmBut.get(), [self] { if (auto* m = self.get()) m->OnConfirmPress(); });
}

void MainLoading::ShowGameVersion() {
    if (auto* t = GameVersionText.get()) t->text.clear();
}

void MainLoading::ShowTipMsg() {
    nLastTime = Now();
    m_bOpenTip = true;
}

void MainLoading::OnUPdateSlider(float val) {
    if (auto* bgLoading = DefaultBgLoading.get(); bgLoading && bgLoading->activeSelf()) bgLoading->SetActive(false);
    // Ends the automatic advance; otherwise Update would overwrite this value on a following
    // frame.
    if (sliderOpen) SetsliderOpen(false);
    auto* slider = m_Slider.get();
    auto* label = LoadingNumText.get();
    if (slider) slider->value = val;
    // A negative value shows a full bar with no number, and leaves IsEnd as it was.
    if (val < 0.0f) {
        if (label) label->text.clear();
        if (slider) slider->value = 1.0f;
        return;
    }
    if (val >= 1.0f) IsEnd = true;
    if (label) label->text = WholePercent(val * 100.0f);
}

void MainLoading::OnUPdateSlider(std::int64_t currentTotalUpdateLength, std::int64_t UpdateAllData) {
    if (sliderOpen) SetsliderOpen(false);
    if (auto* slider = m_Slider.get())
        slider->value = static_cast<float>(currentTotalUpdateLength) / static_cast<float>(UpdateAllData);
    IsEnd = false;
    const float now = Now();
    // The speed text is refreshed when more than a second has passed since the last sample, and
    // repeated in between. It comes from the bytes gained since that sample: going from 1048576 to
    // 3145728 gives 2097152, shown as "2.00M/s".
    if (now - LastTime > 1.0f) {
        LastTime = now;
        OldStrSpeed = Byte_Conversion_Speed(currentTotalUpdateLength - OldcurrentTotalUpdateLength);
        OldcurrentTotalUpdateLength = currentTotalUpdateLength;
    }
    if (auto* label = LoadingNumText.get())
        label->text = Byte_Conversion(currentTotalUpdateLength) + "/" + Byte_Conversion(UpdateAllData) + " " + OldStrSpeed;
    SetShown(DefaultBgLoading.get(), false);
}

void MainLoading::SetSliderState(bool State) {
    SetShown(ObjectOf(m_Slider), State);
    SetShown(ObjectOf(LoadingNumText), State);
}

void MainLoading::OnSetText(const std::string& txt) {
    if (auto* t = m_Text.get()) t->text = txt;
}

void MainLoading::OnSetLoadingTestText(const std::string& /*txt*/) {
    if (auto* t = LoadingTestText.get()) t->text.clear();
}

void MainLoading::SetDefaultBgRectState(bool state) { SetShown(DefaultBgLoading.get(), state); }

void MainLoading::SetDefaultBgState(bool state) {
    if (auto* image = defaultBgImage.get()) image->SetEnabled(state);
}

void MainLoading::Show_GameAnnouncement() { Hide_GameAnnouncement(); }

void MainLoading::Hide_GameAnnouncement() {
    SetShown(GameAnnouncement.get(), false);
    SetDefaultBgState(true);
}

void MainLoading::SetJumpVideoState(bool state) { SetShown(m_pJumpVideo.get(), state); }

void MainLoading::ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, Action CancelCallBack) {
    // The bar gives way to the panel here, and either press brings it back. Both stored actions
    // are replaced below, even by empty ones, so an action from an earlier message cannot run for
    // this one. Button captions are left as they are.
    SetSliderState(false);
    if (auto* t = MsgUIText.get()) t->text = sMsg;
    m_pConfirmCallBack = std::move(ConfirmCallBack);
    m_pCancelCallBack = std::move(CancelCallBack);
    SetScale(MsgUI.get(), 1.0f);
}

void MainLoading::ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, const std::string& ConfirmStr,
                            Action CancelCallBack, const std::string& CancelStr) {
    auto caption = [](const engine::Weak<ui::Button>& button, const std::string& text) {
        auto* object = ObjectOf(button);
        auto* label = object ? object->FindChild("Bg/Txt") : nullptr;
        if (auto* t = label ? label->GetComponent<ui::Text>() : nullptr) t->text = text;
    };
    caption(CancelBut, CancelStr);
    caption(ConfirmBut, ConfirmStr);
    ShowMsgUI(sMsg, std::move(ConfirmCallBack), std::move(CancelCallBack));
    // The backgrounds fit their captions now, not at the end of the frame.
    for (const auto* button : {&CancelBut, &ConfirmBut}) {
        auto* object = ObjectOf(*button);
        if (auto* bg = object ? object->FindChild("Bg") : nullptr) ui::LayoutRect::RebuildNow(ui::LayoutRect::Of(bg));
    }
}

void MainLoading::OnCancelPress() {
    SetSliderState(true);
    // A copy: the action may open the panel again and replace what is stored.
    if (Action cancel = m_pCancelCallBack) cancel();
    SetScale(MsgUI.get(), 0.0f);
}

void MainLoading::OnConfirmPress() {
    SetSliderState(true);
    // A confirm with no stored action leaves the panel open, whereas cancel closes it either way.
    if (Action confirm = m_pConfirmCallBack) {
        confirm();
        SetScale(MsgUI.get(), 0.0f);
    }
}

void MainLoading::OnSliderEnd() { IsEnd = true; }

void MainLoading::SetsliderOpen(bool state) {
    // The bar is emptied if the automatic advance was off; asking for it again while it runs does
    // not make the bar jump back.
    if (!sliderOpen) {
        if (auto* slider = m_Slider.get()) slider->value = 0.0f;
    }
    sliderOpen = state;
}

bool MainLoading::IsOpen() const {
    auto* self = gameObject();
    return self && self->activeSelf();
}

void MainLoading::CheckBG() {}

void MainLoading::RectAdaptX(ui::LayoutRect* rect) {
    if (!rect) return;
    const float w = static_cast<float>(engine::Screen::width());
    // Both sides follow the screen width, so the proportions hold: with the default sizes a screen
    // 960 wide gives 864 x 486.
    rect->sizeDelta = {w / 1920.0f * DefaultWidth, w / 1920.0f * DefaultHeight};
}

void MainLoading::ZoomImage(ui::TextureImage* image, float destHeight, float destWidth) {
    if (!image) return;
    image->UseNativeSize();
    auto* rect = ui::LayoutRect::Of(image->gameObject());
    if (!rect) return;
    const float w = rect->sizeDelta[0];
    const float h = rect->sizeDelta[1];
    // Shrinks without enlarging: an image that fits keeps its native size. Cross-multiplying finds
    // the side that limits it: 2000 x 1000 into 1000 wide and 800 high compares 1600000 with
    // 1000000, so the width limits and the result is 1000 x 500.
    if (destHeight < h || destWidth < w) {
        if (w * destHeight > h * destWidth) rect->sizeDelta = {destWidth, h * destWidth / w};
        else rect->sizeDelta = {w * destHeight / h, destHeight};
    }
}

std::string MainLoading::Byte_Conversion(std::int64_t lByte) {
    static const char* const units[4] = {"K", "M", "G", "T"};
    if (lByte < 1024) return std::to_string(lByte) + "B";
    return Scaled(lByte, units);
}

std::string MainLoading::Byte_Conversion_Speed(std::int64_t lByte) {
    static const char* const units[4] = {"kb/s", "M/s", "G/s", "T/s"};
    // A total that went backwards, as when a new count starts from 0, is shown as no speed.
    if (lByte < 0) return "0b/s";
    if (lByte < 1024) return std::to_string(lByte) + "b/s";
    return Scaled(lByte, units);
}

// ----- per frame -----

void MainLoading::Update() {
    const float now = Now();
    if (now - nLastTime > static_cast<float>(TipMsgCD)) {
        nLastTime = now;
        m_bOpenTip = true;
    }
    if (now - nBgLastTime > static_cast<float>(TipMsgCD)) nBgLastTime = now;

    // The automatic advance waits until 0.2 seconds past StartCheckTime on the game clock; the tip
    // timers above run regardless.
    if (!sliderOpen || now - StartCheckTime < 0.2f) return;
    // Testing before advancing leaves the full bar in place for a frame before the screen closes.
    if (slider_V >= 1.0f && m_bCloseUI) {
        DelayedClose();
        return;
    }
    if (now - LastCheckTime > CheckTime && !IsEnd) {
        LastCheckTime = now;
        // With the defaults the speed falls from 0.5 to 0.25, 0.125 and so on, and on the sixth
        // halving reaches the floor of 0.01, so the bar slows but keeps moving until the end is
        // signalled.
        speed = std::max(speed * 0.5f, 0.01f);
    }
    // The end sets the speed outright, after the halving: at the default 0.5 per second a bar at
    // 0.4 needs 1.2 more seconds to fill.
    if (IsEnd) speed = MaxSpeed;
    slider_V += speed * engine::Time::deltaTime();
    if (auto* slider = m_Slider.get()) slider->value = slider_V;
    // slider_V may pass 1, so the label works from a clamped copy and stops at "100%".
    if (auto* label = LoadingNumText.get())
        label->text = WholePercent(std::min(std::max(slider_V, 0.0f), 1.0f) * 100.0f);
}

void MainLoading::DelayedClose() {
    // Cleared so that the close runs once and a screen activated again does not close at once.
    m_bCloseUI = false;
    SetShown(gameObject(), false);
    SetShown(DefaultBgLoading.get(), true);
}

void MainLoading::ZoomImage_0() {
    auto* from = UIFrom.get();
    auto* bgRect = DefaultBgRect.get();
    if (!from || !bgRect) {
        core::Log::Error("MainLoading: the background cannot be fitted before Init");
        return;
    }
    float W = from->sizeDelta[0];
    float H = from->sizeDelta[1];
    lastWidth = W;
    lastheight = H;
    const float ratio = W / H;
    const float reference = DefaultWidth / DefaultHeight;
    if (ratio != reference) {
        if (ratio > reference) {
            H = DefaultHeight * W / DefaultWidth;
        } else if (ratio < reference) {
            W = DefaultWidth * H / DefaultHeight;
        } else {
            W = DefaultWidth;
            H = DefaultHeight;
        }
    }
    bgRect->sizeDelta = {W, H};
    DefaultBgRect_sizeDelta = {W, H};
}

void MainLoading::SetScale(engine::SceneObject* object, float scale) {
    if (auto* rect = ui::LayoutRect::Of(object)) rect->SetScale(scale);
}
