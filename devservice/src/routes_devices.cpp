// The devices signed in to an account, and signing one or all others out. A signed-out device
// hears `device.logged_out` on its sockets, which then close.
#include <ctime>
#include <map>

#include "realtime.hpp"
#include "routes.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

const char* kSignedOutText = "该设备已在其他位置被下线";

// Takes whole seconds since the epoch and formats them in UTC, which is what the Z claims; 0 gives
// 1970-01-01T00:00:00Z.
std::string iso_time(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Sessions opened without a device id stand for a device of their own.
std::string device_key(const SessionRow& s) { return s.device_id.empty() ? s.id : s.device_id; }

// `id` names the session and `deviceId` the device; they are equal for a session opened without a
// device id. A session with no activity recorded yet shows its creation time.
json device_json(const SessionRow& s) {
    return {{"id", s.id},
            {"deviceId", device_key(s)},
            {"type", s.device_type.empty() ? "unknown" : s.device_type},
            {"name", s.device_name},
            {"os", s.device_os},
            {"location", ""},
            {"lastActive", iso_time(s.last_active ? s.last_active : s.created_at)}};
}

// Revokes the sessions `pick` chooses, then tells the sockets of each revoked one. `count` is
// added to, not set, so the caller must start it at 0.
void sign_out(SessionStore& sessions, Realtime& realtime, const std::string& user_id,
              const std::function<bool(const SessionRow&)>& pick, size_t& count) {
    json frame = realtime.frame("device.logged_out", {{"message", kSignedOutText}});
    for (const auto& sid : sessions.revoke_where(user_id, pick)) {
        // 1000 is the WebSocket code for a normal closure.
        realtime.signal_session(sid, frame, 1000, "signed out");
        ++count;
    }
}

}  // namespace

void add_device_routes(Routes r, SessionStore& sessions, Realtime& realtime) {
    r.api.add("GET", "/api/v1/users/devices", Access::Authenticated, [&](Request& req) {
        const Caller& me = *req.caller;
        json current = nullptr;
        json others = json::array();
        std::string mine;
        // One entry per device: its latest session (the list comes latest first).
        std::map<std::string, bool> seen;
        auto list = sessions.active_sessions(me.user_id);
        // A pass of its own, because this device's latest session need not be the calling one.
        // With sessions s2 (latest) and s1 (calling) on one device, `mine` must be known before s2
        // is met, or s2 would land among the others.
        for (const auto& s : list) {
            if (s.id == me.session_id) mine = device_key(s);
        }
        for (const auto& s : list) {
            std::string key = device_key(s);
            // Indexing a new key inserts false, so the first session of a device passes and its
            // older ones are skipped.
            if (seen[key]) continue;
            seen[key] = true;
            if (key == mine) {
                current = device_json(s);
            } else {
                others.push_back(device_json(s));
            }
        }
        return ok(json{{"currentDevice", current}, {"otherDevices", others}}, "获取成功");
    });

    r.api.add("DELETE", "/api/v1/users/devices/:deviceId", Access::Authenticated,
              [&](Request& req) {
                  const Caller& me = *req.caller;
                  std::string key = req.params["deviceId"];
                  // Runs before anything is revoked. The path value may be a device key or a
                  // session id, and either one naming the calling session is refused.
                  for (const auto& s : sessions.active_sessions(me.user_id)) {
                      if (s.id == me.session_id && (device_key(s) == key || s.id == key)) {
                          throw ApiError{400, "不能下线当前设备", "CURRENT_DEVICE"};
                      }
                  }
                  size_t count = 0;
                  sign_out(
                      sessions, realtime, me.user_id,
                      [&](const SessionRow& s) {
                          // A device key picks every session of that device, a session id just
                          // that one. The id of another session on this same device is accepted
                          // and ends that session alone.
                          return s.id != me.session_id && (device_key(s) == key || s.id == key);
                      },
                      count);
                  // Nothing matched, so repeating a successful call gives 404.
                  if (count == 0) throw ApiError{404, "设备不存在或已下线", "DEVICE_NOT_FOUND"};
                  return ok(json{{"sessions", count}}, "设备已下线");
              });

    r.api.add("DELETE", "/api/v1/users/devices", Access::Authenticated, [&](Request& req) {
        const Caller& me = *req.caller;
        std::string mine;
        for (const auto& s : sessions.active_sessions(me.user_id)) {
            if (s.id == me.session_id) mine = device_key(s);
        }
        size_t count = 0;
        sign_out(
            sessions, realtime, me.user_id,
            [&](const SessionRow& s) { return s.id != me.session_id && device_key(s) != mine; },
            count);
        return ok(json{{"sessions", count}}, "所有其他设备已下线");
    });
}

}  // namespace velnor::ds
