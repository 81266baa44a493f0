// The GTK host under Xvfb: the window it opens, close-to-hide, and a failing set-up hook.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "framework/gtk/gtk_host.h"

using namespace velnor::fw;

namespace {

// Runs the GTK host with its real main loop and a window on a blank page. run() blocks until the
// host quits or a set-up hook throws, so work inside the loop is started from a hook and continued
// by timers. What the timers observe is kept in a struct on the test's stack and checked once
// run() has returned.
RunSpec spec_for(const std::filesystem::path& home) {
    RunSpec s;
    s.window = {"main", "Orvane", 430, 900, 360, 640, true, true, false};
    s.start_url = "about:blank";
    s.data_dir = (home / "data").string();
    s.cache_dir = (home / "cache").string();
    s.app_name = "velnor-app";
    return s;
}

// Finds the window by its title, returning null when none matches. Only the list cells are freed,
// because GTK owns the windows.
GtkWindow* toplevel() {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        // A window may have no title, and a string cannot be built from null.
        if (gtk_window_get_title(GTK_WINDOW(l->data)) &&
            std::string(gtk_window_get_title(GTK_WINDOW(l->data))) == "Orvane")
            found = GTK_WINDOW(l->data);
    }
    g_list_free(all);
    return found;
}

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home =
            std::filesystem::temp_directory_path() / ("velnor-host-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left.
        std::filesystem::remove_all(home);
    }
    // WebKit's processes may still be writing under `home` as the host goes; a leftover temp
    // folder is not this test's concern.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::filesystem::path home;
};

TEST_F(HostTest, OpensTheWindowAndHidesItOnClose) {
    auto host = gtk::make_host({});
    host->set_hide_on_close(true);
    struct Seen {
        int w = 0, h = 0, min_w = 0, min_h = 0;
        bool visible_before = false, visible_after = true, still_there = false;
        // The timer callbacks are plain function pointers and capture nothing, so the host reaches
        // them through this struct.
        Host* host;
    } seen;
    seen.host = host.get();
    host->add_setup_hook([&] {
        g_timeout_add(
            300,
            [](gpointer p) -> gboolean {
                auto* s = static_cast<Seen*>(p);
                GtkWindow* win = toplevel();
                gtk_window_get_size(win, &s->w, &s->h);
                // Asks for less than the minimum while the window is still shown; the size is read
                // in the second timer.
                gtk_window_resize(win, 100, 100);
                s->visible_before = s->host->find_window("main")->is_visible();
                // The close request is handled later by the main loop, hence a second timer to
                // look at its effect.
                gtk_window_close(win);  // what the window manager's close button sends
                g_timeout_add(
                    300,
                    [](gpointer p2) -> gboolean {
                        auto* s2 = static_cast<Seen*>(p2);
                        GtkWindow* w2 = toplevel();
                        s2->still_there = w2 != nullptr;
                        s2->visible_after = s2->host->find_window("main")->is_visible();
                        gtk_window_get_size(w2, &s2->min_w, &s2->min_h);
                        // Ends run(), which would otherwise keep the test waiting.
                        s2->host->quit();
                        return G_SOURCE_REMOVE;
                    },
                    s);
                return G_SOURCE_REMOVE;
            },
            &seen);
    });
    EXPECT_EQ(host->run(spec_for(home)), 0);
    EXPECT_EQ(seen.w, 430);
    EXPECT_EQ(seen.h, 900);
    EXPECT_TRUE(seen.visible_before);
    EXPECT_TRUE(seen.still_there);
    EXPECT_FALSE(seen.visible_after);
    // Asked for 100 x 100, it stays at the minimum.
    EXPECT_EQ(seen.min_w, 360);
    EXPECT_EQ(seen.min_h, 640);
    // Masked to the permission bits, the mode must be exactly 0700.
    EXPECT_EQ(std::filesystem::status(home / "data").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(HostTest, FailingSetupHookEndsWith101) {
    auto host = gtk::make_host({});
    host->add_setup_hook([] { throw std::runtime_error("tray could not be made"); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(host->run(spec_for(home)), 101);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error while running the application: tray could not be made"),
              std::string::npos)
        << err;
}

}  // namespace
