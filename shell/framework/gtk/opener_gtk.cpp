// fw::Opener through GIO's default application for a file URI.
#include <gio/gio.h>

#include "framework/gtk/plugin_services_gtk.h"

namespace velnor::fw::gtk {
namespace {

class GioOpener final : public Opener {
  public:
    std::string open_path(const std::string& absolute_path) override {
        GError* err = nullptr;
        gchar* uri = g_filename_to_uri(absolute_path.c_str(), nullptr, &err);
        if (!uri) {
            std::string text = std::string("cannot open ") + absolute_path + ": " +
                               (err ? err->message : "bad path");
            g_clear_error(&err);
            return text;
        }
        bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
        g_free(uri);
        if (ok) return {};
        std::string text = std::string("cannot open ") + absolute_path + ": " +
                           (err ? err->message : "no application");
        g_clear_error(&err);
        return text;
    }
};

}  // namespace

std::unique_ptr<Opener> make_opener() { return std::make_unique<GioOpener>(); }

}  // namespace velnor::fw::gtk
