/*
 * Collects log messages into a bounded queue of display lines and draws them as one label.
 * Enabling subscribes to the log; a message then reaches Log directly on the main thread, or is
 * posted there from another, so the queue and the joined text are touched by one thread and need
 * no lock. Log rebuilds the joined text when a message arrives, and OnGUI draws it as it stands.
 */
#include "Main/ConsoleToScreen.h"

#include <algorithm>
#include <stdexcept>

#include "core/utf8.h"
#include "engine/device.h"
#include "engine/player.h"
#include "gui/gui.h"

ConsoleToScreen::~ConsoleToScreen() { Unsubscribe(); }

void ConsoleToScreen::ReadFields(const nlohmann::ordered_json& fields) {
    if (!fields.is_object()) return;
    if (auto it = fields.find("fontSize"); it != fields.end()) {
        if (!it->is_number_integer()) throw std::runtime_error("ConsoleToScreen: field \"fontSize\" must be a whole number");
        // Read as long long and clamped first, so the narrowing to int cannot wrap: 5000000000
        // becomes 100000.
        fontSize = static_cast<int>(std::clamp<long long>(it->get<long long>(), -100000, 100000));
    }
}

void ConsoleToScreen::OnEnable() {
    // A second enable without a disable keeps the one subscription, so messages are not shown
    // twice.
    if (subscription_ != 0) return;
    mainThread_ = std::this_thread::get_id();
    auto self = WeakSelf<ConsoleToScreen>();
    subscription_ = core::Log::Subscribe([this, self](const std::string& message, const std::string& stack, core::LogType type) {
        if (std::this_thread::get_id() == mainThread_) {
            Log(message, stack, type);
            return;
        }
        // Lines logged on another thread are shown from the main thread, with the drawing.
        engine::Player::Post([self, message, stack, type] {
            // By the time this runs the component may be gone or disabled; the weak reference and
            // the id check drop the message then.
            if (auto* console = self.get(); console && console->subscription_ != 0) console->Log(message, stack, type);
        });
    });
}

void ConsoleToScreen::OnDisable() { Unsubscribe(); }

void ConsoleToScreen::Unsubscribe() {
    if (subscription_ == 0) return;
    core::Log::Unsubscribe(subscription_);
    subscription_ = 0;
}

void ConsoleToScreen::Log(const std::optional<std::string>& logString, const std::string& /*stackTrace*/, core::LogType /*type*/) {
    if (!logString) return;
    const std::string& text = *logString;
    std::size_t from = 0;
    for (;;) {
        const auto at = text.find('\n', from);
        const std::string_view piece = std::string_view(text).substr(from, at == std::string::npos ? std::string::npos : at - from);
        const std::size_t length = core::utf8::Length(piece);
        if (length <= static_cast<std::size_t>(maxLineLength)) {
            _lines.emplace_back(piece);
        } else {
            // A piece of 250 characters becomes lines of 120, 120 and 10; cutting by characters
            // rather than bytes keeps multi-byte ones whole.
            for (std::size_t start = 0; start < length; start += maxLineLength)
                _lines.push_back(core::utf8::Substring(piece, start, maxLineLength));
        }
        if (at == std::string::npos) break;
        from = at + 1;
    }
    while (_lines.size() > static_cast<std::size_t>(maxLines)) _lines.pop_front();
    _logStr.clear();
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        if (i) _logStr += '\n';
        _logStr += _lines[i];
    }
}

void ConsoleToScreen::OnGUI() {
    const float sx = static_cast<float>(engine::Screen::width()) / 1200.0f;
    const float sy = static_cast<float>(engine::Screen::height()) / 800.0f;
    gui::GUI::SetMatrix(gui::Matrix4x4::Scale(gui::Vector3{sx, sy, 1}));
    gui::GUIStyle style;
    style.fontSize = std::max(10, fontSize);
    gui::GUI::Label(gui::Rect{10, 10, 800, 370}, _logStr, style);
}
