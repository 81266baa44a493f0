// The service: opens the data folder, builds each area's store, registers each area's routes,
// and runs the request path (CORS, test hooks, API routes, the web build). Transport-free, so
// the whole request path can be driven by the HTTP server or directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "codes.hpp"
#include "db.hpp"
#include "geocoder.hpp"
#include "http_types.hpp"
#include "badges.hpp"
#include "messaging.hpp"
#include "outbox.hpp"
#include "realtime.hpp"
#include "router.hpp"
#include "static_files.hpp"
#include "store_approvals.hpp"
#include "store_attendance.hpp"
#include "store_calendar.hpp"
#include "store_config.hpp"
#include "store_contacts.hpp"
#include "store_diagnostics.hpp"
#include "store_groups.hpp"
#include "store_history.hpp"
#include "object_gate.hpp"
#include "store_objects.hpp"
#include "store_inbox.hpp"
#include "store_enterprise.hpp"
#include "store_messages.hpp"
#include "store_push.hpp"
#include "store_search.hpp"
#include "store_favorites.hpp"
#include "store_feedback.hpp"
#include "store_support.hpp"
#include "store_updates.hpp"
#include "store_users.hpp"
#include "store_redpackets.hpp"
#include "store_sms.hpp"
#include "store_wallet.hpp"
#include "test_controls.hpp"

namespace velnor::ds {

struct Options {
    std::filesystem::path data_dir;
    std::string host = "127.0.0.1";
    uint16_t port = 4100;
    std::optional<std::filesystem::path> web_dir;
    bool test_hooks = false;
    bool seed_demo = false;
    std::string text_key;  // empty: the data folder's own key
    // The key that signs desktop update packages: a minisign secret-key file stored without a
    // password, or an Ed25519 private key in PEM. Without one no desktop update is offered.
    std::optional<std::filesystem::path> update_key;
};

class App {
  public:
    // `clock_seconds` replaces the system clock (tests step it).
    explicit App(Options opts, std::function<int64_t()> clock_seconds = {});

    // The whole request path: CORS, test hooks, API routes and the web build.
    Response handle(Request& req);
    // The longest body the request line's route takes; the server reads no more.
    size_t body_limit(const std::string& method, const std::string& path) const;
    // Every API route as (method, pattern).
    std::vector<std::pair<std::string, std::string>> api_routes() const { return api_.list(); }

    // An object PUT: decided from its head; the server streams the body, then finishes it.
    ObjectPutPlan plan_object_put(const Request& head);
    Response finish_object_put(const Request& head, const ObjectPutPlan& plan);

    // Runs `fn` on the service's thread `ms` milliseconds from now; the server installs the
    // timer. Without one (the app driven directly) `fn` runs at once.
    using Scheduler = std::function<void(int64_t ms, std::function<void()> fn)>;
    // Installing one also starts the periodic sweeps (expired red packets go back to their
    // senders within seconds, whether or not anyone reads them).
    void set_scheduler(Scheduler s) {
        scheduler_ = std::move(s);
        ++sweep_generation_;
        if (scheduler_) sweep_soon(sweep_generation_);
    }
    void later(int64_t ms, std::function<void()> fn) {
        if (scheduler_) scheduler_(ms, std::move(fn));
        else fn();
    }

    // The origin the server listens on (set once the port is known); always allowed by CORS.
    void set_listen_origin(const std::string& origin) { listen_origin_ = origin; }
    bool origin_allowed(const std::string& origin) const;

    // Creates the demo accounts, and a conversation between them, on a folder without users;
    // returns their names and passwords.
    std::vector<std::pair<std::string, std::string>> seed_demo_accounts();

    const Options& options() const { return opts_; }
    ConfigStore& config() { return config_; }
    UserStore& users() { return users_; }
    SessionStore& sessions() { return sessions_; }
    Realtime& realtime() { return realtime_; }
    Messaging& messaging() { return messaging_; }
    UpdateStore& updates() { return updates_; }
    Badges& badges() { return badges_; }
    InboxStore& inbox() { return inbox_; }

    // The minute's due work (calendar reminders); the server calls it every minute.
    void tick();

  private:
    Response dispatch_api(Request& req);
    Response handle_test_hook(Request& req);
    void add_cors(const Request& req, Response& res) const;

    Options opts_;
    Clock clock_;
    Db db_;
    ConfigStore config_;
    Geocoder geocoder_;
    UserStore users_;
    SessionStore sessions_;
    CodeOutbox outbox_;
    CodeBook codes_;
    Captchas captchas_;
    OperationTokens operations_;
    ContactStore contacts_;
    MessageStore messages_;
    GroupStore groups_;
    Realtime realtime_;
    Messaging messaging_;
    DebugReportStore reports_;
    UpdateStore updates_;
    Badges badges_;
    PushTokenStore push_tokens_;
    InboxStore inbox_;
    SearchStore search_;
    EnterpriseStore enterprises_;
    SupportStore support_;
    FeedbackStore feedback_;
    ObjectStore objects_;
    HistoryStore history_;
    FavoriteStore favorites_;
    CalendarStore calendar_;
    AttendanceStore attendance_;
    ApprovalStore approvals_;
    Ledger ledger_;
    WalletOrders wallet_orders_;
    RedPacketStore red_packets_;
    SmsStore sms_;
    std::shared_ptr<void> cs_flag_;
    TestControls controls_;
    Router api_;
    // Test hooks carry whole update packages.
    Router hooks_{64ull * 1024 * 1024};
    std::optional<StaticFiles> web_;
    std::string listen_origin_;
    Scheduler scheduler_;
    uint64_t sweep_generation_ = 0;
    void sweep_soon(uint64_t generation);
};

}  // namespace velnor::ds
