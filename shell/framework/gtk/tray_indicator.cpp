// fw::Tray through libayatana-appindicator (StatusNotifierItem; GtkStatusIcon where no host
// answers). The indicator takes its image from a file, so the brand icon is written once per
// process into the user's runtime folder.
#include "framework/gtk/tray_indicator.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tray.h"

namespace velnor {

namespace {

// Serves both as the file's base name and as the icon name the indicator looks up, so the two have
// to stay equal.
constexpr const char* kIconName = "velnor-tray";

// Writes the icon as <dir>/velnor-tray.png, the folder named after the tray and the process, and
// answers the folder.
std::string write_icon_file(const std::string& tray_id) {
    // The process id keeps two running instances apart: tray id "velnor" in process 4242 gives
    // /run/user/1000/velnor-4242.
    std::string dir =
        std::string(g_get_user_runtime_dir()) + "/" + tray_id + "-" + std::to_string(::getpid());
    // Only the user can enter the folder. One that already exists is not an error.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot create the tray icon folder " + dir);
    }
    const auto& rgba = brand_icon_rgba();
    // The pixbuf borrows the pixels instead of copying them, so `rgba` must stay alive until the
    // pixbuf is released. A row is kTrayIconSize * 4 bytes: four 8-bit channels, with no padding.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 kTrayIconSize, kTrayIconSize, kTrayIconSize * 4,
                                                 nullptr, nullptr);
    const std::string file = dir + "/" + kIconName + ".png";
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error ? error->message : "cannot write the tray icon";
        g_clear_error(&error);
        throw std::runtime_error(text);
    }
    return dir;
}

// Owns the indicator and the icon folder on disk for as long as the tray lives. Construction
// throws if either the icon or the indicator cannot be made.
class IndicatorTray final : public fw::Tray {
public:
    explicit IndicatorTray(std::string id) : id_(std::move(id)) {
        icon_dir_ = write_icon_file(id_);
        indicator_ = app_indicator_new(id_.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator_) throw std::runtime_error("app_indicator_new failed");
        // The icon is given by name only, so the indicator needs this folder to find the matching
        // PNG.
        app_indicator_set_icon_theme_path(indicator_, icon_dir_.c_str());
        app_indicator_set_icon_full(indicator_, kIconName, "Velnor");
        // An indicator stays hidden until it is set active.
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    ~IndicatorTray() override {
        // The indicator goes first, since it refers to the icon file. The file must go before the
        // folder, because g_rmdir removes only an empty one.
        if (indicator_) g_object_unref(indicator_);
        const std::string file = icon_dir_ + "/" + kIconName + ".png";
        g_unlink(file.c_str());
        g_rmdir(icon_dir_.c_str());
    }

    std::string id() const override { return id_; }

    // The indicator's title is what hosts show on hover.
    void set_tooltip(const std::string& text) override {
        app_indicator_set_title(indicator_, text.c_str());
    }

    void set_title(const std::string& text) override {
        // "99+" is the width guide: it tells the host how wide the label may get, so that the
        // panel need not shift as the text changes.
        app_indicator_set_label(indicator_, text.c_str(), "99+");
    }

    // Builds a whole new menu on each call and swaps it in, so items from the previous menu are
    // not reused.
    void set_menu(const std::vector<fw::TrayMenuItem>& items) override {
        GtkWidget* menu = gtk_menu_new();
        // Stays null when no Action item carries tray::kShowId; the middle click then has no
        // target.
        GtkWidget* show_item = nullptr;
        for (const auto& item : items) {
            GtkWidget* w = nullptr;
            switch (item.kind) {
                case fw::TrayMenuItem::Kind::Separator: w = gtk_separator_menu_item_new(); break;
                case fw::TrayMenuItem::Kind::Disabled:
                    w = gtk_menu_item_new_with_label(item.text.c_str());
                    gtk_widget_set_sensitive(w, FALSE);
                    break;
                case fw::TrayMenuItem::Kind::Action:
                    w = gtk_menu_item_new_with_label(item.text.c_str());
                    // The item keeps its own copy of the id, freed along with it, so `items` need
                    // not outlive this call.
                    g_object_set_data_full(G_OBJECT(w), "velnor-action", g_strdup(item.id.c_str()), g_free);
                    g_signal_connect(w, "activate", G_CALLBACK(&IndicatorTray::on_item), this);
                    if (item.id == tray::kShowId) show_item = w;
                    break;
            }
            if (!item.id.empty()) gtk_widget_set_name(w, item.id.c_str());
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        }
        gtk_widget_show_all(menu);
        // Let go of the old Show item before its menu goes away.
        app_indicator_set_secondary_activate_target(indicator_, nullptr);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        // The middle click (the primary activation the indicator protocol offers) acts as Show.
        app_indicator_set_secondary_activate_target(indicator_, show_item);
    }

    // The handler is looked up at click time, so it may be set before or after set_menu(). A new
    // one replaces the old, and without one clicks are ignored.
    void on_action(std::function<void(const std::string&)> handler) override {
        handler_ = std::move(handler);
    }

    AppIndicator* indicator() const { return indicator_; }

private:
    // Static because GTK calls it as a plain C function; `self` is the tray passed when the signal
    // was connected.
    static void on_item(GtkMenuItem* item, gpointer self) {
        auto* tray = static_cast<IndicatorTray*>(self);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velnor-action"));
        if (tray->handler_ && id) tray->handler_(id);
    }

    std::string id_;
    std::string icon_dir_;
    AppIndicator* indicator_ = nullptr;
    std::function<void(const std::string&)> handler_;
};

}  // namespace

// The pointer form of dynamic_cast gives null for another kind of tray instead of throwing. The
// tray still owns the returned indicator, as no reference is added.
AppIndicator* indicator_of(fw::Tray& tray) {
    auto* t = dynamic_cast<IndicatorTray*>(&tray);
    return t ? t->indicator() : nullptr;
}

std::unique_ptr<fw::Tray> create_indicator_tray(const std::string& id) {
    return std::make_unique<IndicatorTray>(id);
}

}  // namespace velnor
