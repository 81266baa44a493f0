// fw::Clipboard on the GTK CLIPBOARD selection.
#include <gtk/gtk.h>

#include "framework/gtk/plugin_services_gtk.h"

namespace velnor::fw::gtk {
namespace {

class GtkClipboardWriter final : public Clipboard {
  public:
    void write_text(const std::string& text) override {
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
        // Hand the text to a clipboard manager, if any, so it outlives the process.
        gtk_clipboard_set_can_store(cb, nullptr, 0);
    }
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() { return std::make_unique<GtkClipboardWriter>(); }

}  // namespace velnor::fw::gtk
