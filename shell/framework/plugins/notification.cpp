// Notification plug-in ("notification"), through the desktop's notification service.
//
// permission_state / request_permission -> "granted" when a notification service answers,
//     else "denied" (nothing to ask the user on this desktop).
// is_permission_granted -> bool; check_permissions -> {display: "granted" | "denied"}
// notify / show {title, body?, icon?, tag?} (or the same under "options") -> null; fails with a
//     text when no service answers. batch {notifications: [{title, body?, icon?, tag?}...]} -> null
// get_pending, get_active, list_channels -> [] (nothing is tracked here)
// cancel, remove_active, register_action_types, register_listener, create_channel,
// delete_channel -> "not available" (no caller on this desktop; clicks are not reported back).
//
// Service calls run on a worker thread so that a slow or absent D-Bus never stalls the window.
#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

fw::NotificationRequest parse_request(const Json& args) {
    const Json& o =
        args.contains("options") && args["options"].is_object() ? args["options"] : args;
    fw::NotificationRequest req;
    req.title = arg_string(o, "title");
    req.body = arg_opt_string(o, "body").value_or("");
    req.icon = arg_opt_string(o, "icon").value_or("");
    req.tag = arg_opt_string(o, "tag").value_or("");
    return req;
}

class NotificationPlugin final : public fw::Plugin {
  public:
    explicit NotificationPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "notification"; }

    void register_operations(fw::Registry& r, fw::EventSink&) override {
        auto state = [this](const fw::CallContext&, const Json&, fw::Reply reply) {
            worker_.post(
                [this, reply] { reply(fw::Outcome::success(available() ? "granted" : "denied")); });
        };
        add_op(r, "notification", "permission_state", {}, state);
        add_op(r, "notification", "request_permission", {}, state);
        add_op(r, "notification", "is_permission_granted", {},
               [this](const fw::CallContext&, const Json&, fw::Reply reply) {
                   worker_.post([this, reply] { reply(fw::Outcome::success(available())); });
               });
        add_op(r, "notification", "check_permissions", {},
               [this](const fw::CallContext&, const Json&, fw::Reply reply) {
                   worker_.post([this, reply] {
                       reply(fw::Outcome::success(
                           Json{{"display", available() ? "granted" : "denied"}}));
                   });
               });
        auto notify = [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
            auto req = parse_request(args);
            worker_.post([this, req, reply] {
                std::string err = show({req});
                reply(err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err));
            });
        };
        add_op(r, "notification", "notify", {}, notify);
        add_op(r, "notification", "show", {}, notify);
        add_op(r, "notification", "batch", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   const Json* list = args.is_array() ? &args : nullptr;
                   if (!list && args.contains("notifications") && args["notifications"].is_array())
                       list = &args["notifications"];
                   if (!list) throw ArgError("notifications", "missing required key notifications");
                   std::vector<fw::NotificationRequest> reqs;
                   for (const auto& n : *list) reqs.push_back(parse_request(n));
                   worker_.post([this, reqs, reply] {
                       std::string err = show(reqs);
                       reply(err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err));
                   });
               });
        for (const char* op : {"get_pending", "get_active", "list_channels"}) {
            add_sync_op(r, "notification", op, {},
                        [](const Json&) -> Json { return Json::array(); });
        }
        for (const char* op : {"cancel", "remove_active", "register_action_types",
                               "register_listener", "create_channel", "delete_channel"}) {
            add_unavailable_op(r, "notification", op);
        }
    }

  private:
    bool available() { return env_.notifier && env_.notifier->available(); }

    std::string show(const std::vector<fw::NotificationRequest>& reqs) {
        if (!env_.notifier) return "notifications are not available";
        if (!env_.notifier->available()) return "no notification service is running";
        for (const auto& req : reqs) {
            std::string err = env_.notifier->notify(req);
            if (!err.empty()) return err;
        }
        return {};
    }

    PluginEnv env_;
    SerialWorker worker_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_notification_plugin(const PluginEnv& env) {
    return std::make_unique<NotificationPlugin>(env);
}

}  // namespace velnor::plugins
