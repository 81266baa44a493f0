#include "tray_model.h"

namespace velnor::tray {

TrayStatePayload initial_state() {
    TrayStatePayload s;
    s.tooltip = "Velnor";
    s.show_label = "Show";
    s.quit_label = "Quit";
    s.unread_total = 0;
    return s;
}

std::string title_for(std::uint32_t unread_total) {
    if (unread_total == 0) return {};
    if (unread_total > 99) return "99+";
    return std::to_string(unread_total);
}

std::vector<fw::TrayMenuItem> menu_for(const TrayStatePayload& state) {
    using Kind = fw::TrayMenuItem::Kind;
    std::vector<fw::TrayMenuItem> items;
    if (state.status_line && !state.status_line->empty()) {
        items.push_back({Kind::Disabled, kStatusId, *state.status_line});
        items.push_back({Kind::Separator, {}, {}});
    }
    items.push_back({Kind::Action, kShowId, state.show_label});
    items.push_back({Kind::Action, kQuitId, state.quit_label});
    return items;
}

bool is_show_action(const std::string& id) { return id == kShowId || id == kActivateId; }

}  // namespace velnor::tray
