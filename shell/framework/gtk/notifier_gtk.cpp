// fw::Notifier on libnotify, plus the web view's Notification routing.
#include <gio/gio.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "framework/gtk/plugin_services_gtk.h"

namespace velnor::fw::gtk {
namespace {

// Applies to a single bus call. service_present() may make two, so its queries can take up to 1000
// ms together.
constexpr int kBusTimeoutMs = 500;

// A non-empty address variable is enough; it isn't tried here. Otherwise the socket file counts,
// for example /run/user/1000/bus when XDG_RUNTIME_DIR is /run/user/1000. The error_code keeps a
// failing lookup from throwing.
bool bus_reachable() {
    if (const char* addr = g_getenv("DBUS_SESSION_BUS_ADDRESS"); addr && *addr) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Reads two reply shapes: (b) is taken as the answer itself, while (as) is searched for the
// notification service's name. A null `name` sends the call without arguments. A failed or
// timed-out call counts as not found.
bool bus_call_bool_or_list(GDBusConnection* bus, const char* method, const char* name) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        name ? g_variant_new("(s)", name) : nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kBusTimeoutMs, nullptr, &err);
    if (!r) {
        g_clear_error(&err);
        return false;
    }
    bool found = false;
    if (g_variant_is_of_type(r, G_VARIANT_TYPE("(b)"))) {
        gboolean b = FALSE;
        g_variant_get(r, "(b)", &b);
        found = b;
    } else if (g_variant_is_of_type(r, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* it = nullptr;
        const char* s = nullptr;
        g_variant_get(r, "(as)", &it);
        // With "&s" the strings are borrowed from the reply, so they need no freeing, but must not
        // be used after `r` is released.
        while (g_variant_iter_loop(it, "&s", &s)) {
            if (g_strcmp0(s, "org.freedesktop.Notifications") == 0) found = true;
        }
        g_variant_iter_free(it);
    }
    g_variant_unref(r);
    return found;
}

// One mutex serialises the calls, because the web view's handlers reach this object from worker
// threads. It stays held across the bus traffic, so a second caller waits for the first to finish.
class LibnotifyNotifier final : public Notifier {
  public:
    explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}
    ~LibnotifyNotifier() override {
        std::lock_guard lock(mutex_);
        // The map owns one reference to each notification. They are released before libnotify is
        // shut down, which happens only if notify() ever initialised it.
        for (auto& [tag, n] : by_tag_) g_object_unref(n);
        if (inited_) notify_uninit();
    }

    bool available() override {
        std::lock_guard lock(mutex_);
        return service_present();
    }

    std::string notify(const NotificationRequest& req) override {
        std::lock_guard lock(mutex_);
        if (!service_present()) return "no notification service is running";
        // libnotify is initialised by the first notification rather than the constructor. After a
        // failure inited_ stays false, so the next call tries again.
        if (!inited_) {
            if (!notify_init(app_name_.c_str()))
                return "the notification service cannot be reached";
            inited_ = true;
        }
        // Only local files make sense as icons here; page-relative URLs do not.
        std::string icon;
        std::error_code ec;
        // A path that is missing, unreadable or a folder leaves `icon` empty, and the notification
        // goes out without one.
        if (!req.icon.empty() && req.icon[0] == '/' &&
            std::filesystem::is_regular_file(req.icon, ec))
            icon = req.icon;
        NotifyNotification* n = nullptr;
        if (!req.tag.empty()) {
            auto it = by_tag_.find(req.tag);
            if (it != by_tag_.end()) {
                n = it->second;
                notify_notification_update(n, req.title.c_str(), req.body.c_str(),
                                           icon.empty() ? nullptr : icon.c_str());
            }
        }
        // True when `n` came from by_tag_, which already owns its reference. It must then be
        // neither stored again nor released below.
        bool keep = n != nullptr;
        if (!n)
            n = notify_notification_new(req.title.c_str(), req.body.c_str(),
                                        icon.empty() ? nullptr : icon.c_str());
        GError* err = nullptr;
        bool ok = notify_notification_show(n, &err);
        std::string text;
        if (!ok) {
            text = std::string("the notification could not be shown: ") +
                   (err ? err->message : "unknown error");
            g_clear_error(&err);
        }
        // A new tagged object hands its reference to the map even if showing it failed, so the
        // next request with that tag updates the same object. A new untagged one is released at
        // once.
        if (!req.tag.empty() && !keep) {
            // A later notification with the same tag replaces this one.
            if (by_tag_.size() >= 64) {
                // At 64 entries the one whose tag sorts first is dropped, not the oldest, so the
                // map never grows past 64. Only our reference goes; nothing here closes the
                // notification.
                g_object_unref(by_tag_.begin()->second);
                by_tag_.erase(by_tag_.begin());
            }
            by_tag_[req.tag] = n;
        } else if (!keep) {
            g_object_unref(n);
        }
        return text;
    }

  private:
    bool service_present() {
        if (!bus_reachable()) return false;
        GError* err = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (!bus) {
            g_clear_error(&err);
            return false;
        }
        // A running service answers the first query and the second is skipped. The second finds a
        // service that isn't running yet but that the bus can start on demand.
        bool present =
            bus_call_bool_or_list(bus, "NameHasOwner", "org.freedesktop.Notifications") ||
            bus_call_bool_or_list(bus, "ListActivatableNames", nullptr);
        g_object_unref(bus);
        return present;
    }

    std::mutex mutex_;
    std::string app_name_;
    bool inited_ = false;
    std::map<std::string, NotifyNotification*> by_tag_;
};

// Carries the worker's answer to the main loop, along with the reference on `request` that
// deliver_permission releases.
struct PermissionAnswer {
    WebKitPermissionRequest* request;
    bool allow;
};

// Runs once as an idle callback on the main loop, takes ownership of the answer and frees it on
// return.
gboolean deliver_permission(gpointer data) {
    std::unique_ptr<PermissionAnswer> a(static_cast<PermissionAnswer*>(data));
    if (a->allow) {
        webkit_permission_request_allow(a->request);
    } else {
        webkit_permission_request_deny(a->request);
    }
    g_object_unref(a->request);
    return G_SOURCE_REMOVE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;  // someone else's
    auto* notifier = static_cast<Notifier*>(data);
    // Keeps the request alive after this handler returns, until deliver_permission has answered
    // it.
    g_object_ref(request);
    // The bus query may take a moment: ask from a worker, answer on the main loop.
    std::thread([notifier, request] {
        bool allow = notifier->available();
        g_idle_add(deliver_permission, new PermissionAnswer{request, allow});
    }).detach();
    // TRUE tells WebKit that the request is taken care of, although the answer comes later.
    return TRUE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    auto* notifier = static_cast<Notifier*>(data);
    // The texts are copied here because the worker runs on after this handler returns; it gets its
    // own copy of `req` and never touches the WebKit object. The icon stays empty.
    NotificationRequest req;
    if (const char* t = webkit_notification_get_title(notification)) req.title = t;
    if (const char* b = webkit_notification_get_body(notification)) req.body = b;
    if (const char* g = webkit_notification_get_tag(notification)) req.tag = g;
    std::thread([notifier, req] { notifier->notify(req); }).detach();
    return TRUE;
}

}  // namespace

std::unique_ptr<Notifier> make_notifier(const std::string& app_name) {
    return std::make_unique<LibnotifyNotifier>(app_name);
}

void route_web_notifications(WebKitWebView* view, Notifier* notifier) {
    // With either one missing no handler is connected, and WebKit's default handling stays in
    // place.
    if (!view || !notifier) return;
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), notifier);
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), notifier);
}

}  // namespace velnor::fw::gtk
