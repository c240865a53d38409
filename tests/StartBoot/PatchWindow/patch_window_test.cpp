/*
 * Drives a patch window loaded from a fragment and checks what it shows, from the progress bar and
 * percent to the status line and the pooled message boxes. Input comes either through direct calls
 * such as SetProgress and ShowMessageBox or through patch messages the window listens for; answers
 * come back through OK callbacks and the names collected in sent_. Time is under the test's
 * control: player_->Step advances frames for animations and destruction, while clock_->Advance
 * moves the clock behind the download speed.
 */
#include "fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "StartBoot/PatchEventDefine.h"

namespace probe {
// A message type the window has no case for, used to reach the error path of OnHandleEventMessage.
struct StrayMessage : events::IEventMessage {};
}  // namespace probe

namespace {

// An empty component on an object of its own that runs the tests' coroutines. Because it is
// separate from the window, a waiting coroutine survives the window's destruction.
struct Host : engine::Component {};

// Relies on OpenMessageBoxes listing the newest box last. Returns null when no box is open, so
// callers check before using the result.
PatchWindow::MessageBox* TopBox(PatchWindow* window) {
    auto open = window->OpenMessageBoxes();
    return open.empty() ? nullptr : open.back();
}

TEST_F(WindowTest, CreationFindsTheChildrenHidesTheTemplateAndListensUntilDestroyed) {
    // A message sent before the window exists is not handed to it once it listens.
    PatchEventDefine::PatchStepsChange::SendEventMessage("before");
    PatchWindow* window = LoadWindow();
    ASSERT_NE(window, nullptr);
    // A frame passes before the check, so a late delivery of the earlier message would be noticed
    // too.
    player_->Step(1.0 / 60);
    EXPECT_FALSE(Logged(core::LogType::Log, "before"));
    ASSERT_NE(window->ProgressSlider(), nullptr);
    ASSERT_NE(window->ProgressText(), nullptr);
    ASSERT_NE(window->Tips(), nullptr);
    ASSERT_NE(window->MessageBoxTemplate(), nullptr);
    EXPECT_FALSE(window->MessageBoxTemplate()->activeSelf());
    EXPECT_TRUE(window->MessageBoxes().empty());
    EXPECT_EQ(events::UniEvent::ListenerCount<PatchEventDefine::WebFileDownloadFailed>(), 1u);

    PatchEventDefine::PatchStepsChange::SendEventMessage("初始化资源包！");
    EXPECT_TRUE(Logged(core::LogType::Log, "初始化资源包！"));
    EXPECT_TRUE(window->OpenMessageBoxes().empty());   // a step shows nothing

    // The zero-length step gives the destruction a frame to take effect before the listener counts
    // are read.
    engine::SceneObject::Destroy(window->gameObject());
    player_->Step(0.0);
    for (auto type : {std::type_index(typeid(PatchEventDefine::InitializeFailed)),
                      std::type_index(typeid(PatchEventDefine::PatchStepsChange)),
                      std::type_index(typeid(PatchEventDefine::FoundUpdateFiles)),
                      std::type_index(typeid(PatchEventDefine::DownloadUpdate)),
                      std::type_index(typeid(PatchEventDefine::PackageVersionRequestFailed)),
                      std::type_index(typeid(PatchEventDefine::PackageManifestUpdateFailed)),
                      std::type_index(typeid(PatchEventDefine::WebFileDownloadFailed))})
        EXPECT_EQ(events::UniEvent::ListenerCount(type), 0u) << type.name();
    // Sending with no listener left must be harmless as well: nothing is logged and the destroyed
    // window is not called.
    PatchEventDefine::PatchStepsChange::SendEventMessage("after");
    PatchEventDefine::InitializeFailed::SendEventMessage();
    EXPECT_FALSE(Logged(core::LogType::Log, "after"));
}

TEST_F(WindowTest, BoxesArePooledAndTheNewestIsDrawnOnTop) {
    PatchWindow* window = LoadWindow();
    int okA = 0, okB = 0;
    window->ShowMessageBox("a", [&] { ++okA; });
    window->ShowMessageBox("b", [&] { ++okB; });

    ASSERT_EQ(window->MessageBoxes().size(), 2u);
    // These raw pointers are used to the end of the test. That works because closing a box keeps
    // it in the pool, so the same object is there when it is shown again.
    auto* first = window->MessageBoxes()[0].get();
    auto* second = window->MessageBoxes()[1].get();
    EXPECT_NE(first->CloneObject(), second->CloneObject());
    EXPECT_EQ(first->CloneObject()->parent(), window->MessageBoxTemplate()->parent());
    EXPECT_FALSE(window->MessageBoxTemplate()->activeSelf());   // never shown itself
    // Among siblings the higher index is drawn later and so lies on top, which is why the newest
    // box needs the higher one.
    EXPECT_GT(second->CloneObject()->GetSiblingIndex(), first->CloneObject()->GetSiblingIndex());
    EXPECT_EQ(TopBox(window), second);
    EXPECT_EQ(first->Content(), "a");
    EXPECT_EQ(second->Content(), "b");

    // The lower box is pressed while the newer one is still open: each box runs its own action and
    // closes independently.
    ASSERT_TRUE(first->OkButton()->Click());
    EXPECT_EQ(okA, 1);
    EXPECT_EQ(okB, 0);
    EXPECT_FALSE(first->ActiveSelf());
    EXPECT_EQ(first->Content(), "");
    EXPECT_FALSE(first->OkButton()->Click());   // a closed box takes no press
    EXPECT_EQ(okA, 1);

    ASSERT_TRUE(second->OkButton()->Click());
    EXPECT_EQ(okB, 1);
    EXPECT_TRUE(window->OpenMessageBoxes().empty());

    // All closed: the first copy is shown again, with the new action only, and on top.
    window->ShowMessageBox("c", nullptr);
    EXPECT_EQ(window->MessageBoxes().size(), 2u);
    EXPECT_TRUE(first->ActiveSelf());
    EXPECT_FALSE(second->ActiveSelf());
    EXPECT_EQ(first->Content(), "c");
    EXPECT_GT(first->CloneObject()->GetSiblingIndex(), second->CloneObject()->GetSiblingIndex());
    ASSERT_TRUE(first->OkButton()->Click());
    // The reused copy was first opened with the action that counts okA. The count stays at 1, so
    // the old action was dropped and the null one is accepted.
    EXPECT_EQ(okA, 1);
    EXPECT_FALSE(first->ActiveSelf());
}

TEST_F(WindowTest, AnOkActionThatOpensABoxGetsAnotherCopy) {
    PatchWindow* window = LoadWindow();
    bool shownWhileRunning = false;
    // The action runs inside Click while its own box is still active. That box therefore does not
    // count as free, and the nested ShowMessageBox has to make a second copy. If the box were
    // closed first, it would be reused for "second" and then closed again when the click finishes.
    window->ShowMessageBox("first", [&] {
        shownWhileRunning = window->MessageBoxes()[0]->ActiveSelf();
        window->ShowMessageBox("second", nullptr);
    });
    auto* pressed = window->MessageBoxes()[0].get();
    ASSERT_TRUE(pressed->OkButton()->Click());
    EXPECT_TRUE(shownWhileRunning);
    ASSERT_EQ(window->MessageBoxes().size(), 2u);
    EXPECT_FALSE(pressed->ActiveSelf());
    auto open = window->OpenMessageBoxes();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->Content(), "second");
}

TEST_F(WindowTest, SetProgressRoundsThePercentHalfToEven) {
    PatchWindow* window = LoadWindow();
    // Ties go to the even neighbour: 0.125 gives 12.5 and shows 12, 0.375 gives 37.5 and shows 38.
    // -0.004 gives -0.4, which must appear as 0% without a minus sign. Values outside 0 to 1 pass
    // through, so 1.5 shows 150%.
    struct Case { float progress; const char* percent; } cases[] = {
        {0.125f, "12%"}, {0.375f, "38%"}, {0.5f, "50%"}, {0.0f, "0%"}, {1.0f, "100%"},
        {1.5f, "150%"}, {-0.004f, "0%"}, {0.335f, "34%"},
    };
    for (auto& c : cases) {
        window->SetProgress(c.progress, "状态");
        EXPECT_EQ(window->ProgressText()->text, c.percent) << c.progress;
        EXPECT_FLOAT_EQ(window->ProgressSlider()->value, c.progress);   // not clamped
        EXPECT_EQ(window->Tips()->text, "状态");
    }
    // No number shows 0%, an infinite one the bound of the percent; the bar and the status
    // line take what they are given.
    window->SetProgress(std::numeric_limits<float>::quiet_NaN(), "nan");
    EXPECT_EQ(window->ProgressText()->text, "0%");
    EXPECT_TRUE(std::isnan(window->ProgressSlider()->value));
    EXPECT_EQ(window->Tips()->text, "nan");
    window->SetProgress(std::numeric_limits<float>::infinity(), "inf");
    // The limits are those of a signed 32-bit integer; converting an infinite float straight to an
    // integer would be undefined in C++.
    EXPECT_EQ(window->ProgressText()->text, "2147483647%");
    window->SetProgress(-std::numeric_limits<float>::infinity(), "-inf");
    EXPECT_EQ(window->ProgressText()->text, "-2147483648%");
    EXPECT_EQ(window->Tips()->text, "-inf");
}

TEST_F(WindowTest, MissingElementsAreSkipped) {
    auto fragment = WindowFragment();
    // A reference into the fragment, so assigning the filtered list below changes the fragment
    // that is then loaded. The survivors are copied to a separate array first, which avoids
    // erasing while iterating.
    auto& uiChildren = fragment["children"][0]["children"];
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    for (auto& child : uiChildren)
        if (child["name"] != "percent" && child["name"] != "MessgeBox") kept.push_back(child);
    uiChildren = kept;
    PatchWindow* window = LoadWindow(fragment);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ProgressText(), nullptr);

    window->SetProgress(0.25f, "half");
    EXPECT_FLOAT_EQ(window->ProgressSlider()->value, 0.25f);
    EXPECT_EQ(window->Tips()->text, "half");

    // Without a template no box can be shown: the caller is not left waiting.
    int ok = 0;
    // The OK action runs at once, as if the box had been confirmed, and the text that could not be
    // shown goes into the error log.
    window->ShowMessageBox("no box", [&] { ++ok; });
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(Logged(core::LogType::Error, "PatchWindow: no message box template; message: no box"));
}

// Sets *done once the awaited animation has ended, which makes its completion visible to a test.
// The flag is written through a pointer, so it must outlive the coroutine.
engine::Routine WaitAnimation(PatchWindow* window, float from, float to, float duration, bool* done) {
    co_await window->PlayProgressAnimation(from, to, "动画", duration);
    *done = true;
}

TEST_F(WindowTest, ProgressAnimationMovesOneUnscaledFrameAtATime) {
    // Each frame moves the bar by (to - from) * dt / duration. The first case gives 0.4 * 0.25 =
    // 0.1 per frame; in the second, 0.3 / 0.5 = 0.6, and the next step would reach 1.2 but stops
    // at 1.0.
    struct Case { float from, to, duration, dt; std::vector<float> shown; } cases[] = {
        {0.2f, 0.6f, 1.0f, 0.25f, {0.3f, 0.4f, 0.5f, 0.6f}},
        {0.0f, 1.0f, 0.5f, 0.3f, {0.6f, 1.0f}},   // the last step shows exactly `to`
    };
    for (auto& c : cases) {
        PatchWindow* window = LoadWindow();
        auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
        engine::Time::SetTimeScale(0.0f);   // the animation runs on unscaled time
        player_->Step(0.0);                 // the first frame of a run has no delta
        player_->Step(c.dt);
        ASSERT_FLOAT_EQ(engine::Time::unscaledDeltaTime(), c.dt);

        bool done = false;
        host->StartCoroutine(WaitAnimation(window, c.from, c.to, c.duration, &done));
        // StartCoroutine already runs the first movement with the delta of the current frame, so
        // the first value is checked without stepping.
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            if (i > 0) player_->Step(c.dt);
            EXPECT_FLOAT_EQ(window->ProgressSlider()->value, c.shown[i]) << "step " << i;
            EXPECT_EQ(window->Tips()->text, "动画");
            EXPECT_FALSE(done);
        }
        // Reaching the end value does not finish the wait; the coroutine resumes one frame later,
        // and only then is done set.
        player_->Step(c.dt);
        EXPECT_TRUE(done);
        EXPECT_FLOAT_EQ(window->ProgressSlider()->value, c.to);
        // The time scale is global and the scene is shared by both cases, so each is put back
        // before the next window is loaded.
        engine::Time::SetTimeScale(1.0f);
        for (auto* r : engine::SceneObject::Roots()) engine::SceneObject::Destroy(r);
        player_->Step(0.0);
    }
}

TEST_F(WindowTest, ProgressAnimationWithoutDurationOrWindowEndsAtOnce) {
    PatchWindow* window = LoadWindow();
    auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
    player_->Step(0.1);
    window->SetProgress(0.7f, "kept");
    // With no positive duration there is nothing to divide by. The animation then leaves the bar
    // at 0.7 and the text alone, instead of jumping to its end value of 1.0.
    for (float duration : {0.0f, -1.0f}) {
        bool done = false;
        host->StartCoroutine(WaitAnimation(window, 0.0f, 1.0f, duration, &done));
        EXPECT_TRUE(done);
        EXPECT_FLOAT_EQ(window->ProgressSlider()->value, 0.7f);
        EXPECT_EQ(window->Tips()->text, "kept");
    }

    // The window goes with its scene while a caller still waits: the wait ends.
    bool done = false;
    // At 10 seconds the animation cannot finish within the two steps of 0.1 that follow, so done
    // can become true only because the window is gone.
    host->StartCoroutine(WaitAnimation(window, 0.0f, 1.0f, 10.0f, &done));
    EXPECT_FALSE(done);
    engine::SceneObject::Destroy(window->gameObject());
    player_->Step(0.1);
    player_->Step(0.1);
    EXPECT_TRUE(done);
}

// Builds a progress report from byte counts alone. The Progress field is left unset and the file
// counts stay fixed, so a bar that moves between reports must be computed from the bytes.
assets::DownloadProgress Progress(std::int64_t current, std::int64_t total) {
    assets::DownloadProgress p;
    p.PackageName = "DefaultPackage";
    p.TotalDownloadCount = 10;
    p.CurrentDownloadCount = 1;
    p.TotalDownloadBytes = total;
    p.CurrentDownloadBytes = current;
    return p;
}

constexpr std::int64_t MiB = 1048576;

TEST_F(WindowTest, DownloadDisplaySamplesTheSpeedEveryFifthOfASecond) {
    PatchWindow* window = LoadWindow();
    window->SetProgress(0.3f, "");
    clock_->Advance(2.0);

    // The first sample divides by the whole time since start-up.
    PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(1 * MiB, 10 * MiB));
    EXPECT_EQ(window->ProgressText()->text, "正在下载资源");
    EXPECT_FLOAT_EQ(window->ProgressSlider()->value, 0.1f);
    EXPECT_FLOAT_EQ(window->DownloadSpeed(), 524288.0f);
    EXPECT_EQ(window->Tips()->text, "512.0 KB/s(1.0MB/10.0MB)");

    clock_->Advance(0.125);   // too soon: the speed stays, the sizes move
    PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(2 * MiB, 10 * MiB));
    EXPECT_EQ(window->Tips()->text, "512.0 KB/s(2.0MB/10.0MB)");
    EXPECT_FLOAT_EQ(window->ProgressSlider()->value, 0.2f);

    clock_->Advance(0.125);   // 0.25 s after the last sample, 2 MiB later
    // The speed is measured from the previous sample at 1 MiB, not from the message in between: (3
    // - 1) MiB / 0.25 s = 8 MiB per second.
    PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(3 * MiB, 10 * MiB));
    EXPECT_EQ(window->Tips()->text, "8.0 MB/s(3.0MB/10.0MB)");

    // Sizes beyond 32 bits.
    clock_->Advance(1.0);
    // 5120 MiB is 5368709120 bytes, more than 32 bits hold. The speed part of the line is cut off
    // because only the sizes matter here.
    PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(5120 * MiB, 6144 * MiB));
    EXPECT_EQ(window->Tips()->text.substr(window->Tips()->text.find('(')), "(5120.0MB/6144.0MB)");
    EXPECT_NEAR(window->ProgressSlider()->value, 5.0f / 6.0f, 1e-6);

    // An empty download shows an empty bar, not a broken one.
    PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(0, 0));
    EXPECT_FLOAT_EQ(window->ProgressSlider()->value, 0.0f);
}

TEST_F(WindowTest, SpeedTextUnits) {
    PatchWindow* window = LoadWindow();
    const std::int64_t total = 1024 * MiB;
    std::int64_t current = 0;
    clock_->Advance(1.0);
    // Sets the baseline sample at 0 bytes, so each later case is measured against a known previous
    // amount.
    PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(current, total));
    EXPECT_EQ(window->Tips()->text, "0 B/s(0.0MB/1024.0MB)");

    // The unit is chosen from the raw speed before rounding: 1048575 is still below 1 MiB, so it
    // prints as 1024.0 KB/s rather than 1.0 MB/s.
    struct Case { std::int64_t bytesPerSecond; const char* speed; } cases[] = {
        {1023, "1023 B/s"}, {1024, "1.0 KB/s"}, {1536, "1.5 KB/s"}, {1048575, "1024.0 KB/s"},
        {1048576, "1.0 MB/s"}, {3 * MiB + MiB / 2, "3.5 MB/s"},
        {-5 * MiB, "0 B/s"},   // a new download after a retry starts again from 0 bytes
    };
    for (auto& c : cases) {
        // Exactly one second passes per case, so the bytes added to current equal the speed in
        // bytes per second.
        clock_->Advance(1.0);
        current += c.bytesPerSecond;
        PatchEventDefine::DownloadUpdate::SendEventMessage(Progress(current, total));
        const std::string& line = window->Tips()->text;
        EXPECT_EQ(line.substr(0, line.find('(')), c.speed) << c.bytesPerSecond;
    }
}

TEST_F(WindowTest, PatchMessagesOpenBoxesWhoseOkAnswers) {
    PatchWindow* window = LoadWindow();
    // A null answer means that OK merely closes the box and sends nothing. The size has a floor:
    // 1000 bytes would round to 0.0MB but is shown as 0.1MB. The 6144.0MB case needs a size beyond
    // 32 bits, and an empty file name still opens a box.
    struct Case { std::function<void()> send; const char* box; const char* answer; } cases[] = {
        {[] { PatchEventDefine::InitializeFailed::SendEventMessage(); }, "初始化失败!", "UserTryInitialize"},
        {[] { PatchEventDefine::FoundUpdateFiles::SendEventMessage(3, 1000); },
         "发现更新文件, 3个，总大小0.1MB", "UserBeginDownloadWebFiles"},
        {[] { PatchEventDefine::FoundUpdateFiles::SendEventMessage(12, 10 * MiB); },
         "发现更新文件, 12个，总大小10.0MB", "UserBeginDownloadWebFiles"},
        {[] { PatchEventDefine::FoundUpdateFiles::SendEventMessage(1, 6 * 1024 * MiB); },
         "发现更新文件, 1个，总大小6144.0MB", "UserBeginDownloadWebFiles"},
        {[] { PatchEventDefine::PackageVersionRequestFailed::SendEventMessage(); }, "资源版本请求失败",
         "UserTryRequestPackageVersion"},
        {[] { PatchEventDefine::PackageManifestUpdateFailed::SendEventMessage(); }, "资源清单更新失败",
         "UserTryUpdatePackageManifest"},
        {[] { PatchEventDefine::WebFileDownloadFailed::SendEventMessage({"DefaultPackage", "a_3f9c.bundle", "HTTP 404"}); },
         "下载失败: a_3f9c.bundle", nullptr},
        {[] { PatchEventDefine::WebFileDownloadFailed::SendEventMessage({"DefaultPackage", "", "x"}); }, "下载失败: ",
         nullptr},
    };
    for (auto& c : cases) {
        sent_.clear();
        c.send();
        auto* box = TopBox(window);
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(box->Content(), c.box);
        EXPECT_TRUE(sent_.empty());   // nothing is asked before OK
        ASSERT_TRUE(box->OkButton()->Click());
        std::vector<std::string> expected;
        if (c.answer) expected.push_back(c.answer);
        EXPECT_EQ(sent_, expected) << c.box;
        EXPECT_TRUE(window->OpenMessageBoxes().empty());
    }
    // Each case closes its box before the next message arrives, so the pool never has to grow.
    EXPECT_EQ(window->MessageBoxes().size(), 1u);   // one box served them all
}

TEST_F(WindowTest, AMessageOutsideTheTableIsNotImplemented) {
    PatchWindow* window = LoadWindow();
    probe::StrayMessage stray;
    try {
        // The message is handed straight to the handler, since the event system would not route a
        // type the window does not listen for. The error must carry the type's name without its
        // namespace.
        window->OnHandleEventMessage(stray);
        FAIL() << "no error";
    } catch (const NotImplementedError& e) {
        EXPECT_STREQ(e.what(), "StrayMessage");
    }
}

}  // namespace
