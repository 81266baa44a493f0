/*
 * Puts the tray icon in place, keeps it in step with the page's state and draws its picture.
 * setup_tray obtains a tray from the factory, fills it with the initial state and routes its
 * actions: show requests leave as an event, quit calls the given function. Later states go through
 * sync_tray_state, which uses the same title and menu functions as setup, so both paths render
 * alike. Failures during setup are thrown to the caller, while sync reports them as text and the
 * show paths swallow them.
 */
#include "tray.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace velnor {

namespace {

constexpr const char* kTrayActionEvent = "tray-action";

// Event names the bridge accepts: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(const std::string& name) {
    // An empty name is refused explicitly, since all_of is true for an empty range. The parameter
    // is unsigned char because isalnum is undefined for negative char values.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void emit_show(fw::EventSink& events) {
    if (!valid_event_name(kTrayActionEvent)) return;
    try {
        events.emit(kTrayActionEvent, "show");
    } catch (...) {
        // Nobody listening or the page is gone: a click then does nothing.
    }
}

}  // namespace

// Throws if the factory is empty or returns null, and lets the factory's own exceptions through.
// The caller owns the returned tray.
std::unique_ptr<fw::Tray> setup_tray(const TrayFactory& create, fw::EventSink& events,
                                     std::function<void()> quit) {
    if (!create) throw std::runtime_error("no tray implementation");
    std::unique_ptr<fw::Tray> tray = create(tray::kTrayId);
    if (!tray) throw std::runtime_error("the tray icon could not be created");
    const TrayStatePayload initial = tray::initial_state();
    tray->set_tooltip(initial.tooltip);
    tray->set_title(tray::title_for(initial.unread_total));
    tray->set_menu(tray::menu_for(initial));
    // The sink is held by reference and must outlive the tray's handler, while quit is moved in
    // and lives with it. An empty quit makes the quit item do nothing.
    tray->on_action([&events, quit = std::move(quit)](const std::string& id) {
        if (tray::is_show_action(id)) {
            emit_show(events);
        } else if (id == tray::kQuitId && quit) {
            quit();
        }
    });
    return tray;
}

// Returns an empty string on success and the error text otherwise. The steps are not undone: if
// set_title throws, the new tooltip stays and the old menu remains.
std::string sync_tray_state(fw::Tray* tray, const TrayStatePayload& state) {
    if (!tray) return "tray not found";
    try {
        tray->set_tooltip(state.tooltip);
        tray->set_title(tray::title_for(state.unread_total));
        tray->set_menu(tray::menu_for(state));
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void tray_show_window(const std::function<fw::Window*(const std::string&)>& find_window,
                      const std::string& window_label) {
    fw::Window* w = find_window(window_label);
    // Used when the wanted label has no window. If main is missing as well, the call ends quietly.
    if (!w) w = find_window("main");
    if (!w) return;
    // Each step on its own: a failure must not keep the window from the next one.
    try { w->show(); } catch (...) {}
    try { w->unminimize(); } catch (...) {}
    try { w->set_focus(); } catch (...) {}
}

// The pixels are built on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialisation of a local static is thread-safe.
const std::vector<std::uint8_t>& brand_icon_rgba() {
    // Drawn once: a rounded square in the brand's blue-to-teal gradient with a white chevron,
    // anti-aliased by coverage of the signed distance.
    static const std::vector<std::uint8_t> pixels = [] {
        constexpr int n = kTrayIconSize;
        std::vector<std::uint8_t> px(static_cast<size_t>(n) * n * 4);
        // The shape scales with n. For n = 512, half is 256, the corner radius 112.64 and the
        // margin 20.48.
        const double half = n / 2.0, radius = n * 0.22, inset = n * 0.04;
        const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
        // Distance from a point to the segment a-b. t is the projection onto the line, clamped so
        // that points beyond an end measure to that end. The two ends must differ, or the division
        // is by zero.
        const auto segment = [](double x, double y, double ax, double ay, double bx, double by) {
            const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
            const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            return std::hypot(px - t * dx, py - t * dy);
        };
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                // Measures from the pixel's centre, which keeps the square symmetric about n / 2.
                const double cx = x + 0.5, cy = y + 0.5;
                // Rounded square.
                const double qx = std::abs(cx - half) - (half - inset - radius);
                const double qy = std::abs(cy - half) - (half - inset - radius);
                const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
                // Signed distance to the rounded square, negative inside. For pixel (0, 0) at n =
                // 512, qx and qy are 255.5 - 122.88 = 132.62, so outside is about 187.55 and box
                // about 74.91, which makes shape 0.
                const double box = outside + std::min(std::max(qx, qy), 0.0) - radius;
                // Turns distance into coverage over one pixel: half a pixel inside gives 1, half a
                // pixel outside gives 0, and a centre right on the edge gives 0.5, stored as alpha
                // 128.
                const double shape = clamp01(0.5 - box);
                // Chevron "V".
                const double stroke = n * 0.075;
                // The smaller distance joins both arms, which meet at the bottom point.
                // Subtracting stroke makes it half the line's width, 38.4 of 76.8 pixels at n =
                // 512, with round ends.
                const double v = std::min(segment(cx, cy, n * 0.30, n * 0.30, n * 0.50, n * 0.72),
                                          segment(cx, cy, n * 0.70, n * 0.30, n * 0.50, n * 0.72)) -
                                 stroke;
                const double mark = clamp01(0.5 - v);
                // Runs along the diagonal, from just above 0 at the top left to just below 1 at
                // the bottom right. Halfway, the colour is r 25, g 147.5, b 203.
                const double t = (cx + cy) / (2.0 * n);
                const double r = 0x1e + t * (0x14 - 0x1e), g = 0x6f + t * (0xb8 - 0x6f),
                             b = 0xf0 + t * (0xa6 - 0xf0);
                std::uint8_t* p = &px[(static_cast<size_t>(y) * n + x) * 4];
                // Blends from the gradient to white by the chevron's coverage: r = 25 with mark
                // 0.5 gives 140. Both factors stay in range, so the result fits a byte.
                p[0] = static_cast<std::uint8_t>(std::lround(r + (255 - r) * mark));
                p[1] = static_cast<std::uint8_t>(std::lround(g + (255 - g) * mark));
                p[2] = static_cast<std::uint8_t>(std::lround(b + (255 - b) * mark));
                // Alpha comes from the square alone and the colours are not multiplied by it, so
                // transparent corners still hold gradient colour.
                p[3] = static_cast<std::uint8_t>(std::lround(255 * shape));
            }
        }
        return px;
    }();
    return pixels;
}

}  // namespace velnor
