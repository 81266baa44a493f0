// The bridge between the page and native code.
//
// The page calls window.__VELNOR_SHELL__.invoke(cmd, args); the injected script posts
// {secret, cmd, args} to the native side, which refuses messages without this launch's secret,
// checks plug-in operations against the permission set and runs the handler. Events go the other
// way, in batches handed to the page's dispatch function.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/plugin.h"

namespace velnor::fw {

// Decides whether a plug-in operation may run: nullopt, or the refusal text.
using PermissionCheck = std::function<std::optional<std::string>(
    const std::string& plugin, const std::string& operation, const ScopeArg& scope,
    const CallContext& caller, const Json& args)>;

class Bridge final : public Registry, public EventSink {
  public:
    // Hands a batch of events (a JSON list of [event, payload]) to the page's __dispatchBatch
    // (main loop only) and calls `ran` once the page has run it, or once it never will (no page,
    // a failed call).
    using DeliverBatch = std::function<void(std::string list, std::function<void()> ran)>;

    // `post` runs a function on the main loop; `deliver` hands event batches to the page.
    Bridge(std::string secret, MainLoopPost post, DeliverBatch deliver);
    // A page that has run a batch as soon as it is handed over.
    Bridge(std::string secret, MainLoopPost post, std::function<void(const std::string&)> deliver);

    void add_operation(const std::string& plugin, const std::string& operation, ScopeArg scope,
                       Handler handler) override;
    void add_command(const std::string& name, Handler handler) override;

    // Until set, every plug-in operation is refused.
    void set_permission_check(PermissionCheck check) { check_ = std::move(check); }

    // One message from the page: {secret, cmd, args}. Answers through `reply` exactly once.
    void handle_message(const CallContext& caller, const Json& message, Reply reply);
    // Calls whose answers nobody reads, {secret, batch: [{cmd, args}...]}, run in order with the
    // same checks; a refusal or failure is only logged.
    void handle_quiet_batch(const CallContext& caller, const Json& message);
    // Dispatches a call that already passed the secret check.
    void invoke(const CallContext& caller, const std::string& cmd, const Json& args, Reply reply);

    // EventSink: from any thread. Events emitted before the main loop next runs reach the page
    // in one batch (a socket's frames of one read are one page task, not one each), in the order
    // emitted; a batch past kBatchBytes of JSON is split. At most kInFlight batches are in the
    // page at a time: what arrives meanwhile waits for one to end, so a backlog never piles up as
    // a long run of queued calls that would hold the page's own timers and input back.
    void emit(const std::string& event, const Json& payload) override;
    void emit_json(const std::string& event, std::string payload) override;
    static constexpr std::size_t kBatchBytes = 128 * 1024;
    // Three: a batch's answer comes back only once the page has run it, so with two the page
    // sat idle on that round trip between batches; with four or more, queued batches ran back to
    // back into stalls of 50 ms and over.
    static constexpr int kInFlight = 3;

    // A new document has no listeners. Main loop only.
    void reset_listeners() { listeners_.clear(); }

    const std::string& secret() const { return secret_; }

    // The script injected at document start into the top frame.
    std::string page_script() const;

  private:
    struct Operation {
        ScopeArg scope;
        Handler handler;
    };
    std::string secret_;
    MainLoopPost post_;
    DeliverBatch deliver_;
    PermissionCheck check_;
    std::set<std::string> plugins_;
    std::map<std::string, Operation> operations_;  // "plugin|operation"
    std::map<std::string, Handler> commands_;
    std::map<std::string, std::set<long long>> listeners_;  // event -> listener ids

    struct PendingEvent {
        std::string event;
        std::string item;  // [event,payload] as JSON
    };
    bool has_secret(const Json& message) const;
    void queue_event(const std::string& event, std::string item);
    void flush_events();
    bool send_batch();  // false when nothing listened to is ready
    std::mutex pending_mutex_;
    std::vector<PendingEvent> pending_;
    bool flush_posted_ = false;
    // Main loop only: events taken from pending_ that wait for a batch to the page.
    std::deque<PendingEvent> ready_;
    int in_flight_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for late completions
};

// A fresh random secret for one launch (hex).
std::string make_launch_secret();

}  // namespace velnor::fw
