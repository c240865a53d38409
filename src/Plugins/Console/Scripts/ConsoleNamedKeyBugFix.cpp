#include "Plugins/Console/Scripts/ConsoleNamedKeyBugFix.h"

#include <cstdint>
#include <functional>
#include <string>

#include "gui/gui.h"

std::string ConsoleNamedKeyBugFix::ControlName() const {
    // Stable for the object's life, as the object stays where it is.
    const auto hash = static_cast<std::uint32_t>(std::hash<const void*>{}(gameObject()));
    return std::to_string(hash);
}

void ConsoleNamedKeyBugFix::OnGUI() {
    gui::GUI::SetNextControlName(ControlName());
    gui::GUI::TextField(gui::Rect{0, 0, 0, 0}, "");
}
