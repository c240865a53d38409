/*
 * Mirrors the start-up window on stdout once a frame and adds up downloaded bytes from progress
 * messages. The hook set by Attach looks the window up, draws its status, then prints new message
 * boxes and may press OK on the newest. Output goes through WriteStatus, WriteLine and Finish,
 * which share one mutex and the remembered status line, so a log line can be put above the status
 * and the status drawn again. The hook keeps a pointer to the Presentation, so the object must
 * outlive the frames that run it.
 */
#include "presentation.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "engine/object.h"
#include "engine/player.h"
#include "events/events.h"
#include "StartBoot/PatchEventDefine.h"
#include "StartBoot/PatchWindow.h"
#include "ui/widgets.h"

namespace client {

namespace {

constexpr int kBarWidth = 30;

std::string Bar(float value) {
    // A NaN or infinite value gives an empty bar: it would pass through clamp or lround badly, and
    // the string lengths below must stay within 0 to kBarWidth. For example 0.5 gives 15 marks and
    // 15 dashes, and 0.99 rounds 29.7 up to a full bar.
    float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    int filled = static_cast<int>(std::lround(clamped * kBarWidth));
    return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
}

// The status texts may carry line breaks; a status line shows them as spaces.
std::string OneLine(std::string text) {
    // WriteStatus clears a single terminal line, so a line break in the text would leave old rows
    // behind on each redraw.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

Presentation::Presentation(PresentationOptions options) : options_(options) {
    downloadListener_ = events::UniEvent::AddListener<PatchEventDefine::DownloadUpdate>(
        [this](const events::IEventMessage& m) {
            const auto& update = static_cast<const PatchEventDefine::DownloadUpdate&>(m);
            // A new downloader (a retry) starts its count again from zero.
            if (update.CurrentDownloadSizeBytes < downloadedCurrent_) downloadedBefore_ += downloadedCurrent_;
            // The sizes 40, 100, 30 leave 100 in downloadedBefore_ and 30 here, 130 bytes in all.
            downloadedCurrent_ = update.CurrentDownloadSizeBytes;
        });
}

// The listener holds this object's pointer, so it must be gone before the members are.
Presentation::~Presentation() { events::UniEvent::RemoveListener(downloadListener_); }

void Presentation::Attach(engine::Player& player) {
    player.AddHook(engine::FramePhase::Gui, [this] { Frame(); });
}

void Presentation::Frame() {
    // Looked up again on each frame instead of being kept, since the window may not exist yet or
    // may be gone; then nothing is drawn.
    engine::SceneObject* object = engine::SceneObject::Find("PatchWindow");
    auto* window = object ? object->GetComponent<PatchWindow>() : nullptr;
    if (!window) return;
    DrawWindow(*window);
    DrawBoxes(*window);
}

void Presentation::DrawWindow(PatchWindow& window) {
    std::string percent = window.ProgressText() ? window.ProgressText()->text : "";
    std::string tips = window.Tips() ? OneLine(window.Tips()->text) : "";
    float value = window.ProgressSlider() ? window.ProgressSlider()->value : 0.0f;
    if (options_.terminal) {
        WriteStatus(Bar(value) + " " + percent + "  " + tips);
        return;
    }
    // Without a terminal: one line whenever the status text changes.
    if (tips.empty() || tips == lastPlain_) return;
    // The percent is not compared, so a change in it alone prints nothing.
    lastPlain_ = tips;
    WriteLine("[start-up] " + percent + " " + tips);
}

void Presentation::DrawBoxes(PatchWindow& window) {
    std::vector<PatchWindow::MessageBox*> open = window.OpenMessageBoxes();
    std::set<const void*> nowOpen;
    for (PatchWindow::MessageBox* box : open) {
        nowOpen.insert(box);
        if (shownBoxes_.count(box)) continue;
        std::string text = box->Content();
        std::string framed = "┌─ message ─\n";
        std::size_t start = 0;
        // The <= lets an empty text still give one empty framed row, and a text ending in a line
        // break gives an empty last row. With "a\nb" start goes 0, 2, 4 and the loop ends.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            framed += "│ " + text.substr(start, end - start) + "\n";
            start = end + 1;
        }
        framed += options_.confirmBoxes ? "└─ [OK] (pressed at once: --yes)"
                  : options_.readEnter  ? "└─ [OK] press Enter"
                                        : "└─ [OK]";
        WriteLine(framed);
    }
    // Replacing the set forgets closed boxes, so one that opens later at the same address is
    // printed again.
    shownBoxes_ = nowOpen;
    if (open.empty()) return;
    // OK goes to the newest box, the one drawn on top.
    if (options_.confirmBoxes || (options_.readEnter && EnterPressed())) {
        PatchWindow::MessageBox* top = open.back();
        // Forgotten before the click, so that if the same object is open again on the next frame,
        // perhaps with a new text, it is printed anew.
        shownBoxes_.erase(top);
        core::Log::Info("quorv-client: OK on the box \"" + top->Content() + "\"");
        top->OnClickYes();
    }
}

bool Presentation::EnterPressed() {
    for (;;) {
        // A zero timeout keeps the frame loop from waiting for input. POLLHUP is accepted too, so
        // that a closed pipe reaches read() and is seen as the end of input.
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & (POLLIN | POLLHUP))) break;
        char buffer[256];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            options_.readEnter = false;   // end of input: nobody will press Enter
            break;
        }
        stdinBuffer_.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t newline = stdinBuffer_.find('\n');
    if (newline == std::string::npos) return false;
    // Takes one line and keeps the rest, so two quick Enters press OK in two separate frames.
    stdinBuffer_.erase(0, newline + 1);
    return true;
}

void Presentation::OnLog(const std::string& message, core::LogType type) {
    WriteLine(std::string("[") + core::LogTypeName(type) + "] " + message);
}

void Presentation::WriteStatus(const std::string& line) {
    std::lock_guard lock(outputMutex_);
    if (line == statusLine_) return;
    statusLine_ = line;
    std::fputs("\r\033[K", stdout);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void Presentation::WriteLine(const std::string& line) {
    // The mutex is not recursive: code holding it must not log, because the log listener can come
    // back here through OnLog.
    std::lock_guard lock(outputMutex_);
    if (options_.terminal) {
        // Above the status line, which is drawn again under it.
        std::fputs("\r\033[K", stdout);
        std::fputs(line.c_str(), stdout);
        std::fputs("\n", stdout);
        std::fputs(statusLine_.c_str(), stdout);
    } else {
        std::fputs(line.c_str(), stdout);
        std::fputs("\n", stdout);
    }
    std::fflush(stdout);
}

void Presentation::Finish() {
    std::lock_guard lock(outputMutex_);
    if (options_.terminal && !statusLine_.empty()) std::fputs("\n", stdout);
    // With the status forgotten, a later WriteLine does not draw it again and a second Finish adds
    // no blank line.
    statusLine_.clear();
    std::fflush(stdout);
}

}  // namespace client
