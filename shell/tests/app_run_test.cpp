// Start-up wiring without a display: a host that runs the set-up hooks, then hands the page's
// calls to the bridge the way the web view would.
#include "app.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/assets.h"
#include "framework/bridge.h"
#include "framework/host.h"

using namespace velnor;
using fw::Json;
using fw::Outcome;

namespace {

// Passed to the bridge and repeated in each message that call() builds, so both sides hold the
// same value.
constexpr const char* kSecret = "launch-secret";

// Keeps the label texts it is given, in order. The vector belongs to the test and has to outlive
// the tray.
class RecordingTray : public fw::Tray {
  public:
    explicit RecordingTray(std::string id, std::vector<std::string>* titles)
        : id_(std::move(id)), titles_(titles) {}
    std::string id() const override { return id_; }
    void set_tooltip(const std::string&) override {}
    void set_title(const std::string& text) override { titles_->push_back(text); }
    void set_menu(const std::vector<fw::TrayMenuItem>&) override {}
    void on_action(std::function<void(const std::string&)>) override {}

  private:
    std::string id_;
    std::vector<std::string>* titles_;
};

// Stands in for the web view: run() calls the hooks, then the page function, and returns, all on
// the calling thread. No main loop is involved, so a test reads its results straight after run().
class PageHost : public fw::Host {
  public:
    explicit PageHost(std::function<void(PageHost&)> page)
        : bridge_(kSecret, [](std::function<void()> f) { f(); }, [](const std::string&) {}),
          page_(std::move(page)) {}

    fw::Bridge& bridge() override { return bridge_; }
    fw::MainLoopPost poster() override {
        return [](std::function<void()> f) { f(); };
    }
    void set_hide_on_close(bool) override {}
    void set_web_notifier(fw::Notifier*) override {}
    void set_desktop_opener(fw::Opener*) override {}
    void register_scheme(const std::string&, fw::SchemeHandler) override {}
    void add_setup_hook(std::function<void()> hook) override { hooks_.push_back(std::move(hook)); }
    fw::Window* find_window(const std::string&) override { return nullptr; }
    // Hooks go first, so whatever they set up is in place when the page makes its first call.
    int run(const fw::RunSpec&) override {
        for (auto& hook : hooks_) hook();
        page_(*this);
        return 0;
    }
    void quit() override {}

    // Sends one command as the main window with the right secret. The result starts as a failure,
    // so a command that never answers shows up as "no reply". The callback writes to a local, so
    // the reply has to arrive before this returns.
    Outcome call(const std::string& cmd, Json args) {
        Outcome out = Outcome::failure("no reply");
        bridge_.handle_message({"main", "main"},
                               {{"secret", kSecret}, {"cmd", cmd}, {"args", std::move(args)}},
                               [&](Outcome o) { out = std::move(o); });
        return out;
    }

  private:
    fw::Bridge bridge_;
    std::function<void(PageHost&)> page_;
    std::vector<std::function<void()>> hooks_;
};

TEST(AppRun, WindowBadgeCountShowsOnTheTrayLabel) {
    std::vector<std::string> titles;
    std::vector<Outcome> outcomes;
    PageHost host([&](PageHost& h) {
        titles.clear();  // what the tray's own set-up drew
        // One count below the cap, one above it and zero: 7 is drawn as "7", 150 as "99+", and 0
        // as empty text, which clears the label.
        for (int count : {7, 150, 0}) {
            outcomes.push_back(h.call("plugin:window|set_badge_count", {{"count", count}}));
        }
    });
    PlatformServices services;
    services.tray_factory = [&titles](const std::string& id) {
        return std::make_unique<RecordingTray>(id, &titles);
    };
    // A table with no rows: the page here is a function, so no asset is served.
    static const fw::EmbeddedAssets none{nullptr, 0, nullptr};

    ASSERT_EQ(run(host, none, std::move(services)), 0);
    for (const auto& o : outcomes) EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(titles, (std::vector<std::string>{"7", "99+", ""}));
}

}  // namespace
