// The tray icon: set-up at start, and the two tray commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "framework/platform.h"
#include "framework/plugin.h"
#include "tray_model.h"

namespace velnor {

// Creates the platform tray for an id. The GTK build passes create_indicator_tray.
using TrayFactory = std::function<std::unique_ptr<fw::Tray>(const std::string& id)>;

// Builds the tray "velnor-main-tray" with the brand icon, tooltip "Velnor" and the menu
// Show / Quit. Show and a primary activation emit `tray-action` "show" through `events`;
// Quit calls `quit`. Throws std::runtime_error when the tray cannot be made (start-up then
// ends with status 101). The caller keeps the tray for the life of the process.
std::unique_ptr<fw::Tray> setup_tray(const TrayFactory& create, fw::EventSink& events,
                                     std::function<void()> quit);

// Replaces tooltip, title and menu. Empty on success, else the error text ("tray not found").
std::string sync_tray_state(fw::Tray* tray, const TrayStatePayload& state);

// Shows, unminimises and focuses the window with the label, else "main"; nothing when neither.
void tray_show_window(const std::function<fw::Window*(const std::string&)>& find_window,
                      const std::string& window_label);

// The brand icon: 512 x 512 RGBA, row by row (1,048,576 bytes).
inline constexpr int kTrayIconSize = 512;
const std::vector<std::uint8_t>& brand_icon_rgba();

// The GTK implementation (libayatana-appindicator), in framework/gtk/tray_indicator.cpp.
// Only the GTK build links it.
std::unique_ptr<fw::Tray> create_indicator_tray(const std::string& id);

}  // namespace velnor
