// The libnotify notifier without a session bus (as on CI): it answers "unavailable" at once and a
// notification fails with a text instead of hanging.
#include "framework/gtk/plugin_services_gtk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

// Takes the session bus away from the process, then checks that the notifier gives up quickly with
// a readable text. A second test asks the opener for a path that does not exist.
TEST(NotifierGtk, NoSessionBusFailsFastWithAText) {
    const char* saved_addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because changing the environment may invalidate getenv's pointers, which later serve
    // only as "was set" flags.
    std::string addr = saved_addr ? saved_addr : "";
    std::string runtime = saved_runtime ? saved_runtime : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without an address, a client can still look for the bus socket in the runtime folder.
    setenv("XDG_RUNTIME_DIR", "/nonexistent-velnor-runtime", 1);

    auto notifier = velnor::fw::gtk::make_notifier("Orvane");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(notifier->available());
    std::string err = notifier->notify({"title", "body", "", "tag"});
    EXPECT_EQ(err, "no notification service is running");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

    if (saved_addr) setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
    if (saved_runtime) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(OpenerGtk, MissingFileIsAnErrorText) {
    auto opener = velnor::fw::gtk::make_opener();
    std::string err = opener->open_path("/nonexistent-velnor/file.pdf");
    EXPECT_FALSE(err.empty());
    // Searching backwards from position 0 makes this a prefix test.
    EXPECT_EQ(err.rfind("cannot open /nonexistent-velnor/file.pdf: ", 0), 0u) << err;
}

}  // namespace
