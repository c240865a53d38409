#pragma once
// The start-up window: progress bar, percent label, status line and one-button message
// boxes. It listens for the patch messages and answers the player's OK with the user
// messages; it never calls the patch machine itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"
#include "events/events.h"
#include "StartBoot/PatchEventDefine.h"
#include "ui/widgets.h"

class PatchWindow : public engine::Component {
public:
    // One copy of the box template. Boxes are pooled: a hidden one is shown again before a
    // new copy is made.
    class MessageBox {
    public:
        // Finds "txt_content" and "btn_ok" in the copy and makes the button close the box.
        void Create(engine::SceneObject* cloneObject);
        // Sets the text, keeps the action, shows the copy above its siblings.
        void Show(const std::string& content, std::function<void()> clickOK);
        void Hide();
        // The OK press: the kept action (if any), then Hide.
        void OnClickYes();
        // Whether the copy is shown (false once the copy is gone).
        bool ActiveSelf() const;

        // Read-outs for the presentation and tests.
        engine::SceneObject* CloneObject() const { return _cloneObject.get(); }
        std::string Content() const;
        ui::Button* OkButton() const { return _btnOK.get(); }

    private:
        engine::Weak<engine::SceneObject> _cloneObject;
        engine::Weak<ui::Text> _content;
        engine::Weak<ui::Button> _btnOK;
        std::function<void()> _clickOK;
        // Set by Create: the box itself as its button's action sees it.
        std::weak_ptr<MessageBox> _self;
        friend class PatchWindow;
    };

    static constexpr float SampleInterval = 0.2f;

    PatchWindow() = default;
    // A copy has no editor-set state to take over: it starts as a new window.
    PatchWindow(const PatchWindow& other) : engine::Component(other) {}

    void Awake() override;
    void OnDestroy() override;

    // One-button box; `ok` (may be empty) runs when the player presses OK, then the box
    // closes. Several boxes may be open at once; the newest is drawn on top.
    void ShowMessageBox(const std::string& content, std::function<void()> ok);
    // The same as ShowMessageBox, for the game layer.
    void ShowStartupMessage(const std::string& content, std::function<void()> ok);
    // Bar, percent label ("{0}%", rounded half to even) and status line at once; a missing
    // element is skipped.
    void SetProgress(float progress, const std::string& status);
    // A routine for the caller to wait on: moves the display from `from` to `to` over
    // `duration` seconds of unscaled time, one step a frame. Ends early if the window goes.
    engine::Routine PlayProgressAnimation(float from, float to, std::string text, float duration);

    void OnHandleEventMessage(const events::IEventMessage& message);
    // The download display: bar, speed sampled every SampleInterval seconds, sizes.
    void DownloadUpdate(const PatchEventDefine::DownloadUpdate& message);

    // Read-outs for the presentation and tests.
    const std::vector<std::shared_ptr<MessageBox>>& MessageBoxes() const { return _msgBoxList; }
    // The boxes shown now, bottom first (the last one is drawn on top).
    std::vector<MessageBox*> OpenMessageBoxes() const;
    ui::Slider* ProgressSlider() const { return progressSlider.get(); }
    ui::Text* ProgressText() const { return progressText.get(); }
    ui::Text* Tips() const { return tips.get(); }
    engine::SceneObject* MessageBoxTemplate() const { return _messageBoxObj.get(); }
    float DownloadSpeed() const { return downloadSpeed; }

private:
    static engine::Routine AnimateProgress(engine::Weak<PatchWindow> self, float from, float to,
                                           std::string text, float duration);
    void MakeOkActions();

    events::EventGroup _eventGroup;
    std::vector<std::shared_ptr<MessageBox>> _msgBoxList;
    engine::Weak<engine::SceneObject> _messageBoxObj;
    engine::Weak<ui::Slider> progressSlider;
    engine::Weak<ui::Text> progressText;
    engine::Weak<ui::Text> tips;
    std::int64_t lastDownloadBytes = 0;
    float lastTime = 0.0f;
    float downloadSpeed = 0.0f;

    // OK actions of the message boxes, made once and reused for every box of their kind.
    std::function<void()> _okTryInitialize;
    std::function<void()> _okBeginDownloadWebFiles;
    std::function<void()> _okTryRequestPackageVersion;
    std::function<void()> _okTryUpdatePackageManifest;
};
