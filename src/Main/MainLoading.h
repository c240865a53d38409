#pragma once
// The loading screen that the game layer drives: a progress bar with a number label
// (creeping forward on its own, or set by the game layer as a value or as download byte
// counts with a speed), a two-button message panel, a default background fitted to the
// screen, and switches for the announcement, the skip-video control and the background
// loading object. It advances with the scaled game time.
//
// Scene references are editor-set: in a scene file each is the path of an object, relative
// to the component's own object ("Panel/Slider"), or from a root when it starts with "/"
// ("/LoadingUI/Panel/Slider"); they are looked up when the component wakes. Code that builds
// the screen may also set them directly.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/object.h"
#include "ui/layout.h"
#include "ui/widgets.h"

class MainLoading : public engine::Component {
public:
    using Action = std::function<void()>;

    MainLoading();
    // A copy takes the editor-set state; its buttons' actions are its own (added by Init).
    MainLoading(const MainLoading& other) = default;

    // ----- editor-set references -----
    engine::Weak<ui::Slider> m_Slider;
    engine::Weak<ui::Text> m_Text;
    engine::Weak<ui::Text> LoadingNumText;
    engine::Weak<ui::Text> MsgUIText;
    engine::Weak<ui::Button> CancelBut;
    engine::Weak<ui::Button> ConfirmBut;
    engine::Weak<ui::Text> LoadingTestText;
    engine::Weak<ui::Text> GameVersionText;
    engine::Weak<ui::Text> LoadingTipMsgText;
    engine::Weak<ui::ScreenScaler> canvasScaler;
    engine::Weak<engine::SceneObject> defaultBg;
    engine::Weak<engine::SceneObject> m_pUpDataBg;
    engine::Weak<engine::SceneObject> DrillAreaBg;
    engine::Weak<engine::SceneObject> GameAnnouncement;
    engine::Weak<engine::SceneObject> m_pJumpVideo;
    engine::Weak<engine::SceneObject> MsgUI;
    engine::Weak<engine::SceneObject> DownloadBgCover;
    engine::Weak<engine::SceneObject> DefaultBgLoading;

    // ----- public state -----
    float slider_V = 0.0f;       // the auto-advancing value; not clamped
    float speed = 0.5f;          // per second
    float MaxSpeed = 0.5f;       // per second, once the end is signalled
    float CheckTime = 0.5f;      // seconds between speed halvings
    float LastCheckTime = 0.5f;
    bool IsEnd = false;
    bool sliderOpen = false;
    float DefaultWidth = 1728.0f;
    float DefaultHeight = 972.0f;
    std::array<float, 2> Resolution{0.0f, 0.0f};

    // ----- operations for the game layer -----
    void Init();
    void ShowGameVersion();
    void ShowTipMsg();
    void OnUPdateSlider(float val);
    void OnUPdateSlider(std::int64_t currentTotalUpdateLength, std::int64_t UpdateAllData);
    void SetSliderState(bool State);
    void OnSetText(const std::string& txt);
    void OnSetLoadingTestText(const std::string& txt);
    void SetDefaultBgRectState(bool state);
    void SetDefaultBgState(bool state);
    void Show_GameAnnouncement();
    void SetJumpVideoState(bool state);
    void ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, Action CancelCallBack);
    void ShowMsgUI(const std::string& sMsg, Action ConfirmCallBack, const std::string& ConfirmStr,
                   Action CancelCallBack, const std::string& CancelStr);
    void OnSliderEnd();
    void SetsliderOpen(bool state);
    bool IsOpen() const;
    void CheckBG();
    void RectAdaptX(ui::LayoutRect* rect);
    void ZoomImage(ui::TextureImage* image, float destHeight, float destWidth);
    static std::string Byte_Conversion(std::int64_t lByte);
    static std::string Byte_Conversion_Speed(std::int64_t lByte);

    // ----- engine -----
    void Awake() override;
    void Update() override;
    // Paths of the references above, plus "TipMsgCD", "StartCheckTime" and "m_bCloseUI".
    void ReadFields(const nlohmann::ordered_json& fields) override;

    // Read-outs for the presentation and tests.
    ui::LayoutRect* UIFromRect() const { return UIFrom.get(); }
    ui::LayoutRect* DefaultBgRectOf() const { return DefaultBgRect.get(); }
    ui::TextureImage* DefaultBgImageOf() const { return defaultBgImage.get(); }
    bool TipOpen() const { return m_bOpenTip; }
    float TipLastTime() const { return nLastTime; }
    float BgLastTime() const { return nBgLastTime; }
    const std::string& LastSpeedText() const { return OldStrSpeed; }
    bool ClosePending() const { return m_bCloseUI; }
    const std::vector<std::string>& TipMessages() const { return m_szTipMsg; }
    std::array<float, 2> LastFittedSize() const { return DefaultBgRect_sizeDelta; }
    std::array<float, 2> LastParentSize() const { return {lastWidth, lastheight}; }

private:
    friend struct MainLoadingTestAccess;

    // A click action added to a button. A copy of the component starts without one: the
    // buttons the copy finds are not the ones the original added to.
    struct ClickHook {
        engine::Weak<ui::Button> button;
        std::uint64_t id = 0;
        ClickHook() = default;
        ClickHook(const ClickHook&) {}
        ClickHook& operator=(const ClickHook&) = delete;
        void Set(ui::Button* target, ui::ClickEvent::Action action);
        void Clear();
    };

    void Hide_GameAnnouncement();
    void DelayedClose();
    void ZoomImage_0();
    void OnCancelPress();
    void OnConfirmPress();
    void SetScale(engine::SceneObject* object, float scale);
    void ResolveReferences();

    int TipMsgCD = 5;
    engine::Weak<ui::LayoutRect> UIFrom;
    engine::Weak<ui::LayoutRect> DefaultBgRect;
    engine::Weak<ui::TextureImage> defaultBgImage;
    float nLastTime = 0.0f;
    float nBgLastTime = 0.0f;
    bool m_bOpenTip = true;
    float StartCheckTime = 0.0f;
    bool m_bCloseUI = false;
    std::vector<std::string> m_szTipMsg;
    std::vector<std::int32_t> m_szTipMsgIndexList;
    std::int64_t OldcurrentTotalUpdateLength = 0;
    float LastTime = 0.0f;
    std::string OldStrSpeed;
    Action m_pConfirmCallBack;
    Action m_pCancelCallBack;
    float lastWidth = 0.0f;
    float lastheight = 0.0f;
    std::array<float, 2> DefaultBgRect_sizeDelta{0.0f, 0.0f};

    // Editor-set reference paths by field name, looked up in Awake.
    std::vector<std::pair<std::string, std::string>> referencePaths_;
    ClickHook cancelHook_;
    ClickHook confirmHook_;
};
