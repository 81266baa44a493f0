// What the tray shows for a given state; no toolkit involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "framework/platform.h"

namespace velnor::tray {

inline constexpr const char* kTrayId = "velnor-main-tray";
inline constexpr const char* kStatusId = "tray_status";
inline constexpr const char* kShowId = "tray_show";
inline constexpr const char* kQuitId = "quit";
// What Tray::on_action reports for a primary activation of the icon.
inline constexpr const char* kActivateId = "activate";

// The state shown before the web content's first sync.
TrayStatePayload initial_state();

// The title beside the icon: "" for 0, the number up to 99, "99+" above.
std::string title_for(std::uint32_t unread_total);

// The menu, top to bottom: status line and separator (only with a non-empty status line),
// Show, Quit.
std::vector<fw::TrayMenuItem> menu_for(const TrayStatePayload& state);

// Whether an action id from the tray asks to show the window.
bool is_show_action(const std::string& id);

}  // namespace velnor::tray
