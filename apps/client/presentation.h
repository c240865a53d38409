#pragma once
// What a player would see of the start-up, drawn on a terminal: the start-up window's bar,
// percent and status line (redrawn in place), and every message box with its text and an OK
// that is the Enter key. Without a terminal it prints plain lines instead. It only draws the
// widgets' state and presses OK as a player would; it adds no behaviour of its own.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "core/log.h"

namespace engine { class Player; }
class PatchWindow;

namespace client {

struct PresentationOptions {
    bool terminal = false;      // stdout is a terminal: redraw the status line in place
    bool confirmBoxes = false;  // --yes: press OK on a box as soon as it is shown
    bool readEnter = false;     // a line on standard input presses OK on the newest box
};

class Presentation {
public:
    explicit Presentation(PresentationOptions options);
    ~Presentation();
    Presentation(const Presentation&) = delete;
    Presentation& operator=(const Presentation&) = delete;

    // Draws after the GUI pass of every frame.
    void Attach(engine::Player& player);
    // Log lines go above the status line (terminal) or as plain lines (otherwise).
    void OnLog(const std::string& message, core::LogType type);
    // Ends the status line so that later output starts on a line of its own.
    void Finish();

    // Bytes the start-up's downloads have moved so far (from the download progress messages).
    std::int64_t DownloadedBytes() const { return downloadedBefore_ + downloadedCurrent_; }

private:
    void Frame();
    void DrawWindow(PatchWindow& window);
    void DrawBoxes(PatchWindow& window);
    bool EnterPressed();
    void WriteStatus(const std::string& line);
    void WriteLine(const std::string& line);

    PresentationOptions options_;
    std::mutex outputMutex_;
    std::string statusLine_;     // what the terminal shows on its last line now
    std::string lastPlain_;      // the last plain status printed (no terminal)
    std::set<const void*> shownBoxes_;   // boxes already printed (by identity while open)
    std::uint64_t downloadListener_ = 0;
    std::int64_t downloadedBefore_ = 0;
    std::int64_t downloadedCurrent_ = 0;
    std::string stdinBuffer_;
};

}  // namespace client
