// fw::Opener through GIO's default application for a file URI or an address.
#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

#include "framework/gtk/plugin_services_gtk.h"

namespace velnor::fw::gtk {
namespace {

// Returns an empty string on success and otherwise a message. `what` is the form shown in that
// message, which for a path differs from the URI launched.
std::string launch(const char* uri, const std::string& what) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &err)) return {};
    std::string text =
        "cannot open " + what + ": " + (err ? err->message : std::string("no application"));
    g_clear_error(&err);
    return text;
}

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
        std::string out = launch(uri, absolute_path);
        // The URI belongs to us and is freed only after launch() has used it.
        g_free(uri);
        return out;
    }
    std::string open_uri(const std::string& uri) override { return launch(uri.c_str(), uri); }
};

#ifdef VELNOR_TEST_BUILD
class RecordingOpener final : public Opener {
  public:
    explicit RecordingOpener(std::string file) : file_(std::move(file)) {}
    std::string open_path(const std::string& absolute_path) override {
        return record(absolute_path);
    }
    std::string open_uri(const std::string& uri) override { return record(uri); }

  private:
    std::string record(const std::string& what) {
        // Opened afresh for each call in append mode, so earlier lines survive. A file that cannot
        // be opened leaves the stream failed, which the return below turns into a message.
        std::ofstream out(file_, std::ios::app);
        out << what << '\n';
        return out ? std::string() : "cannot record " + what;
    }
    std::string file_;
};
#endif

}  // namespace

std::unique_ptr<Opener> make_opener() {
#ifdef VELNOR_TEST_BUILD
    // An empty variable counts as unset and gives the real opener.
    if (const char* log = std::getenv("VELNOR_TEST_OPEN_LOG"); log && *log)
        return std::make_unique<RecordingOpener>(log);
#endif
    return std::make_unique<GioOpener>();
}

}  // namespace velnor::fw::gtk
