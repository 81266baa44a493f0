// Enterprises themselves: my list, creating one, reading, editing (read-only fields ignored) and
// deleting it (approved cancellation, operation code, no open approvals), its statistics, my
// current enterprise and unread counts per enterprise; the member, organisation and transfer
// areas are in their own files.
#include <algorithm>
#include <set>

#include "codes.hpp"
#include "crypto.hpp"
#include "enterprise_access.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Counts the data URL as text. Base64 needs 4 characters for 3 bytes, so 524288 characters hold an
// image of about 384 KiB. The routes that take a logo allow 64 KiB more for the rest of the body.
constexpr size_t kLogoMaxChars = 512 * 1024;

bool http_url(const std::string& s) {
    std::string lower = to_lower(s);
    for (const char* scheme : {"http://", "https://"}) {
        std::string_view p(scheme);
        if (lower.starts_with(p) && lower.size() > p.size() && lower.find_first_of(" \t\r\n", 0) == std::string::npos)
            return true;
    }
    return false;
}

// Returns an empty string for a missing or empty logo. Otherwise it takes a PNG or JPEG data URL,
// an http(s) URL or a path on this host; "//host/x" is excluded because browsers read it as an
// address on another host.
std::string checked_logo(const json& b) {
    auto logo = bounded_text(b, "logo", kLogoMaxChars);
    if (!logo || logo->empty()) return "";
    const std::string& l = *logo;
    if (l.starts_with("data:image/png;base64,") || l.starts_with("data:image/jpeg;base64,") || http_url(l) ||
        (l.starts_with("/") && !l.starts_with("//")))
        return l;
    throw ApiError{400, "Logo 格式不正确", "INVALID_LOGO"};
}

// The editable profile fields of a body, checked; absent fields are left out.
json profile_fields(const json& b) {
    json out = json::object();
    // An absent key adds nothing, while an empty string is kept. That difference lets an edit
    // clear a description and leave the other fields alone.
    auto take = [&](const char* key, size_t max) {
        if (auto v = bounded_text(b, key, max)) out[key] = trim(*v);
    };
    take("description", 500);
    take("industry", 50);
    take("scale", 50);
    take("contactPerson", 50);
    take("address", 200);
    take("website", 500);
    // Creation sends each contact pair twice; `email`/`phone` win.
    for (auto [key, alt] : {std::pair{"email", "contactEmail"}, std::pair{"phone", "contactPhone"}}) {
        auto v = bounded_text(b, key, 254);
        if (!v || v->empty()) v = bounded_text(b, alt, 254);
        if (v) out[key] = trim(*v);
    }
    // This check and the two after it see the trimmed value and let an empty one through, since
    // these fields are optional.
    if (out.contains("website")) {
        std::string w = out["website"];
        if (!w.empty() && !http_url(w)) throw ApiError{400, "网站地址需以 http:// 或 https:// 开头", "INVALID_WEBSITE"};
    }
    if (out.contains("email")) {
        std::string e = out["email"];
        if (!e.empty() && !email_valid(e)) throw ApiError{400, "邮箱格式不正确", "INVALID_EMAIL"};
    }
    if (out.contains("phone")) {
        std::string p = out["phone"];
        if (!p.empty()) {
            if (!phone_valid(p)) throw ApiError{400, "手机号格式不正确", "INVALID_PHONE"};
            // What is stored is the normalized number, not the text as typed.
            out["phone"] = normalize_phone(p);
        }
    }
    return out;
}

// The limit of 50 applies to the text as sent, the minimum of 2 to the trimmed one. Length is
// counted in characters, so two Chinese characters pass although they take six bytes. A missing
// name fails like an empty one.
std::string checked_name(const json& b) {
    auto name = bounded_text(b, "name", 50);
    std::string n = name ? trim(*name) : "";
    if (utf8_length(n) < 2) throw ApiError{400, "圈子名称至少2个字符", "INVALID_NAME"};
    return n;
}

// {allowPublicJoin, requireApproval, maxMembers} merged over the current settings.
json checked_settings(EnterpriseStore& enterprises, const EnterpriseRow& e, const json& s) {
    if (!s.is_object()) throw ApiError{400, "settings 格式不正确", "INVALID_SETTINGS"};
    // Starts from the stored settings, so keys that are not sent keep their values. Keys other
    // than the three handled here are ignored.
    json out = e.settings.is_object() ? e.settings : json::object();
    for (const char* key : {"allowPublicJoin", "requireApproval"}) {
        if (s.contains(key)) out[key] = bool_field(s, key, false);
    }
    if (s.contains("maxMembers")) {
        const json& m = s["maxMembers"];
        // JSON numbers may arrive as 200 or 200.0, and both count as whole. 200.5 and "200" do
        // not; they leave `n` at 0 and are refused below.
        bool whole = m.is_number_integer() || (m.is_number_float() && m.get<double>() == static_cast<int64_t>(m.get<double>()));
        int64_t n = whole ? static_cast<int64_t>(m.get<double>()) : 0;
        if (!whole || n < 1 || n > 1000) throw ApiError{400, "最大成员数需为 1-1000 的正整数", "INVALID_MAX_MEMBERS"};
        // The limit may equal the number of active members but not fall below it: with 10 active,
        // 10 is accepted and 9 refused.
        if (n < enterprises.active_count(e.id)) throw ApiError{400, "最大成员数不能小于当前成员数", "MAX_MEMBERS_TOO_LOW"};
        out["maxMembers"] = n;
    }
    return out;
}

// `memberCount` and `activeCount` are the same number, as both count active members; applicants
// and invited members appear in neither.
json statistics_of(EnterpriseStore& enterprises, const std::string& id, int64_t now_ms) {
    auto active = enterprises.members(id, "active");
    int64_t recent = std::count_if(active.begin(), active.end(), [&](const EnterpriseMemberRow& m) {
        // Thirty days are 2,592,000,000 ms, more than a 32-bit int holds, so the product starts
        // from an int64_t.
        return m.joined_at >= now_ms - int64_t{30} * 24 * 3600 * 1000;
    });
    return {{"memberCount", active.size()},
            {"activeCount", active.size()},
            {"departmentCount", enterprises.departments(id).size()},
            {"rankCount", enterprises.ranks(id).size()},
            {"positionCount", enterprises.positions(id).size()},
            {"recentJoined", recent}};
}

}  // namespace

// The handlers keep references to the stores and to messaging, so these must outlive the router.
void add_enterprise_routes(Routes r, EnterpriseDeps d) {
    EnterpriseStore& enterprises = d.enterprises;
    UserStore& users = d.users;
    Messaging& mx = d.messaging;
    // Lets messaging ask which enterprise a group belongs to. The first part of a tag is the
    // enterprise id, as the unread counts below use it.
    mx.set_group_enterprise_source(
        [&enterprises](const std::string& conversation_id) { return enterprises.group_tag(conversation_id); });

    r.api.add("GET", "/api/v1/enterprises/my", Access::Authenticated, [&enterprises](Request& req) {
        json list = json::array();
        for (const auto& [e, m] : enterprises.of_user(req.caller->user_id)) {
            json j = enterprise_json(e, &m);
            j["memberCount"] = enterprises.active_count(e.id);
            list.push_back(j);
        }
        return ok(list, "获取成功");
    });

    // A new enterprise waits for the service's review; its creator owns it.
    r.api.add(
        "POST", "/api/v1/enterprises", Access::Authenticated,
        [&enterprises](Request& req) {
            json b = req.json_body();
            // Name, profile and logo are all checked before `create`, so a bad body leaves no
            // half-made enterprise behind.
            std::string name = checked_name(b);
            json profile = profile_fields(b);
            std::string logo = checked_logo(b);
            EnterpriseRow e = enterprises.create(name, req.caller->user_id, "pending", logo);
            // `create` takes no profile, so the row is completed and saved a second time.
            e.profile = profile;
            enterprises.save(e);
            // The answer needs the creator's member row, and the dereference below relies on
            // `create` having added it.
            auto m = enterprises.member(e.id, req.caller->user_id);
            json j = enterprise_json(e, &*m);
            j["memberCount"] = 1;
            return ok(j, "圈子创建成功，请等待审核");
        },
        kLogoMaxChars + 64 * 1024);

    r.api.add("GET", "/api/v1/enterprises/:id", Access::Authenticated, [&enterprises](Request& req) {
        // `c.e` is the enterprise and `c.me` the caller's membership in it. Editing, deletion and
        // statistics start the same way and test rights on this pair.
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        json j = enterprise_json(c.e, &c.me);
        j["memberCount"] = enterprises.active_count(c.e.id);
        return ok(j, "获取成功");
    });

    // Only the editable fields are read; the status only as the owner's reapplication of a rejected one.
    r.api.add(
        "PUT", "/api/v1/enterprises/:id", Access::Authenticated,
        [&enterprises](Request& req) {
            json b = req.json_body();
            auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
            require_right(c, "enterprise.manage");
            // The edits go into this copy and are saved once at the end, so one refused field
            // discards the whole request.
            EnterpriseRow e = c.e;
            if (b.contains("name")) e.name = checked_name(b);
            json changed = profile_fields(b);
            // Merged key by key, so profile fields that were not sent survive.
            for (auto& [k, v] : changed.items()) e.profile[k] = v;
            if (b.contains("logo")) e.logo = checked_logo(b);
            if (b.contains("settings")) e.settings = checked_settings(enterprises, e, b["settings"]);
            // The one status change taken from the body is rejected to pending; other values are
            // ignored without an error. The reason is cleared because it explained the rejection.
            if (b.contains("status") && b["status"] == "pending" && e.status == "rejected") {
                e.status = "pending";
                e.status_reason.clear();
            }
            enterprises.save(e);
            json j = enterprise_json(e, &c.me);
            j["memberCount"] = enterprises.active_count(e.id);
            return ok(j, "更新成功");
        },
        kLogoMaxChars + 64 * 1024);

    // Deletion: the owner, an approved cancellation, an "enterprise_cancel" token, no open approvals.
    r.api.add("DELETE", "/api/v1/enterprises/:id", Access::Authenticated, [&enterprises, &users, d](Request& req) {
        // A DELETE may come without a body. The empty object lets the checks below run and give
        // their own answers.
        json b = req.body.empty() ? json::object() : req.json_body();
        const std::string& me = req.caller->user_id;
        auto c = enterprise_ctx(enterprises, req.params["id"], me);
        require_owner(c);
        auto app = enterprises.latest_cancellation(c.e.id);
        // Only the latest application counts, so an approved one followed by a newer pending one
        // does not allow deletion.
        if (!app || app->status != "approved") throw ApiError{400, "注销申请尚未审核通过", "CANCELLATION_NOT_APPROVED"};
        bounded_text(b, "reason", 500);  // refuses an over-long reason
        if (open_approvals(c.e.id, "") > 0) throw ApiError{400, "当前圈子仍有审批流程未完成，暂不支持注销", "OPEN_APPROVALS"};
        // Comes after the other checks, so a request they refuse never gets as far as taking the
        // token.
        if (!d.operations.take(me, "enterprise_cancel", trim(text_field(b, "operationToken"))))
            throw ApiError{403, "操作验证已失效，请重新验证", "OPERATION_TOKEN_INVALID"};
        // Read before the removal, because the loop below needs to know who belonged to it.
        auto everyone = enterprises.members(c.e.id, "");
        enterprises.remove(c.e.id);
        // Whoever had it as current moves to their next enterprise.
        for (const auto& m : everyone) {
            auto u = users.find(m.user_id);
            if (!u || u->current_enterprise_id != c.e.id) continue;
            // Asked after the removal, so the deleted enterprise is not among the candidates. The
            // first one left becomes current, and with none left the choice is cleared.
            auto left = enterprises.of_user(u->id);
            if (left.empty()) u->current_enterprise_id.reset();
            else u->current_enterprise_id = left.front().first.id;
            users.save(*u);
        }
        return ok(nullptr, "圈子已注销");
    });

    r.api.add("GET", "/api/v1/enterprises/:id/statistics", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        // The store's clock gives milliseconds, the unit `joined_at` is compared in.
        return ok(statistics_of(enterprises, c.e.id, enterprises.clock().millis()), "获取成功");
    });

    r.api.add("GET", "/api/v1/users/current-enterprise", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  auto u = users.find(req.caller->user_id);
                  if (!u) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
                  if (!u->current_enterprise_id) return ok(nullptr, "OK");
                  auto e = enterprises.find(*u->current_enterprise_id);
                  auto m = e ? enterprises.member(e->id, u->id) : std::nullopt;
                  // The saved choice can be out of date: the enterprise may be gone or the
                  // membership no longer active. The answer is then null, as if nothing were
                  // chosen, and the saved value is not changed.
                  if (!e || !m || m->status != "active") return ok(nullptr, "OK");
                  return ok(enterprise_json(*e, &*m), "OK");
              });

    r.api.add("PUT", "/api/v1/users/current-enterprise", Access::Authenticated,
              [&enterprises, &users](Request& req) {
                  json b = req.json_body();
                  auto u = users.find(req.caller->user_id);
                  if (!u) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
                  // A missing key, null and an empty string all clear the choice. This must come
                  // before the type check, which would refuse null.
                  bool clearing = !b.contains("enterpriseId") || b["enterpriseId"].is_null() ||
                                  (b["enterpriseId"].is_string() && b["enterpriseId"].get<std::string>().empty());
                  if (clearing) {
                      u->current_enterprise_id.reset();
                      users.save(*u);
                      return ok(json{{"enterpriseId", nullptr}}, "切换成功");
                  }
                  if (!b["enterpriseId"].is_string()) throw ApiError{400, "请求参数错误", "INVALID_BODY"};
                  std::string id = b["enterpriseId"].get<std::string>();
                  // Membership must be active; someone invited or still applying gets 403.
                  if (!enterprises.is_active_member(id, u->id))
                      throw ApiError{403, kNoEnterpriseAccess, "NOT_ENTERPRISE_MEMBER"};
                  u->current_enterprise_id = id;
                  users.save(*u);
                  return ok(json{{"enterpriseId", id}}, "切换成功");
              });

    r.api.add("GET", "/api/v1/messages/conversations/unread-by-enterprise", Access::Authenticated,
              [&enterprises, &mx](Request& req) {
                  const std::string& me = req.caller->user_id;
                  json counts = json::object();
                  // Seeding with 0 makes an enterprise without unread messages appear in the
                  // answer, and the same keys serve as the filter below.
                  for (const auto& [e, m] : enterprises.of_user(me)) counts[e.id] = 0;
                  for (const auto& id : mx.store().list_of(me)) {
                      auto tag = enterprises.group_tag(id);
                      // Skips conversations without a tag and groups of enterprises not in the
                      // caller's list.
                      if (!tag || !counts.contains(tag->first)) continue;
                      json c = mx.conversation_json(mx.member_of(id, me));
                      // Sums over the groups: two groups of one enterprise with 3 and 2 unread
                      // give 5. A conversation without an `unreadCount` adds 0.
                      counts[tag->first] = counts[tag->first].get<int64_t>() + c.value("unreadCount", int64_t{0});
                  }
                  return ok(counts, "获取成功");
              });

    add_enterprise_member_routes(r, d);
    add_enterprise_org_routes(r, d);
    add_enterprise_transfer_routes(r, d);

    // The routes below are open without sign-in, so they exist only when a hook router was passed
    // in.
    if (!r.hooks) return;

    // {name, owner (username), status?, logo?}
    r.hooks->add("POST", "/__test/enterprises", Access::Public, [&enterprises, &users](Request& req) {
        json b = req.json_body();
        auto owner = users.find_by_login(b.value("owner", ""));
        std::string name = trim(b.value("name", ""));
        if (!owner || name.empty()) throw ApiError{400, "name and owner required", "INVALID_BODY"};
        // Active by default, unlike the public route, whose enterprises start as pending.
        EnterpriseRow e = enterprises.create(name, owner->id, b.value("status", "active"), b.value("logo", ""));
        if (b.contains("settings") && b["settings"].is_object()) {
            // Lays the given keys over the settings the new row already has.
            e.settings.update(b["settings"]);
            enterprises.save(e);
        }
        return ok(json{{"id", e.id}, {"name", e.name}, {"enterpriseCode", e.code}});
    });

    // {status, reason?}: the service's review or switch-off.
    r.hooks->add("POST", "/__test/enterprises/:id/status", Access::Public, [&enterprises](Request& req) {
        json b = req.json_body();
        auto e = enterprises.find(req.params["id"]);
        if (!e) throw ApiError{404, "no such enterprise", "NOT_FOUND"};
        static const std::set<std::string> kStatuses = {"pending", "active", "approved", "rejected",
                                                        "disabled", "inactive", "suspended"};
        std::string status = b.value("status", "");
        if (!kStatuses.count(status)) throw ApiError{400, "unknown status", "INVALID_BODY"};
        // Set directly, whatever the status was before. Without a reason in the body the old one
        // is emptied.
        e->status = status;
        e->status_reason = b.value("reason", "");
        enterprises.save(*e);
        return ok(json{{"id", e->id}, {"status", status}});
    });

    // {username, role?, status? (active | applying | pending)}
    r.hooks->add("POST", "/__test/enterprises/:id/members", Access::Public, [&enterprises, &users](Request& req) {
        json b = req.json_body();
        auto e = enterprises.find(req.params["id"]);
        auto u = users.find_by_login(b.value("username", ""));
        if (!e || !u) throw ApiError{404, "no such enterprise or user", "NOT_FOUND"};
        std::string status = b.value("status", "active");
        if (status != "active" && status != "applying" && status != "pending") {
            throw ApiError{400, "status must be active, applying or pending", "INVALID_BODY"};
        }
        std::string role = b.value("role", "employee");
        // Ownership is not handed out here; the owner is named when the enterprise is created.
        if (!is_enterprise_role(role) || role == "owner") throw ApiError{400, "unknown role", "INVALID_BODY"};
        EnterpriseMemberRow m{e->id, u->id, role, status, 0};
        // A pending member is an invited one, so it gets an invitation time and the owner as
        // inviter. The comma joins both assignments into one statement, which keeps them both
        // under the `if`.
        if (status == "pending") m.invited_at = enterprises.clock().millis(), m.invited_by = e->owner_id;
        enterprises.put_member(m);
        // Read back because the member id in the answer comes from the stored row.
        auto saved = enterprises.member(e->id, u->id);
        return ok(json{{"enterpriseId", e->id}, {"userId", u->id}, {"status", status}, {"memberId", saved->id}});
    });

    // {username, permissions: [codes] | null}: one member's own list instead of the role's.
    r.hooks->add("POST", "/__test/enterprises/:id/permissions", Access::Public, [&enterprises, &users](Request& req) {
        json b = req.json_body();
        auto u = users.find_by_login(b.value("username", ""));
        auto m = u ? enterprises.member(req.params["id"], u->id) : std::nullopt;
        if (!m) throw ApiError{404, "no such member", "NOT_FOUND"};
        // An array becomes the member's own list, even an empty one. Null, a missing key or
        // another type removes that list.
        if (b.contains("permissions") && b["permissions"].is_array()) m->permissions_json = b["permissions"].dump();
        else m->permissions_json.reset();
        enterprises.put_member(*m);
        // Answers with the permissions now in effect, which shows the result of a reset as well.
        return ok(json{{"permissions", permissions_of(*m)}});
    });

    // {conversationId, kind? ("enterprise" | "department")}: a group conversation of the enterprise.
    r.hooks->add("POST", "/__test/enterprises/:id/groups", Access::Public, [&enterprises, &mx](Request& req) {
        json b = req.json_body();
        auto e = enterprises.find(req.params["id"]);
        auto c = mx.store().conversation(b.value("conversationId", ""));
        // A conversation that is not a group gets the same 404 as an unknown one.
        if (!e || !c || c->type != "group") throw ApiError{404, "no such enterprise or group", "NOT_FOUND"};
        std::string kind = b.value("kind", "enterprise");
        if (kind != "enterprise" && kind != "department") {
            throw ApiError{400, "kind must be enterprise or department", "INVALID_BODY"};
        }
        // From here on the group's unread messages count for this enterprise, and messaging finds
        // the tag through the callback set at the top.
        enterprises.tag_group(c->id, e->id, kind);
        return ok(json{{"conversationId", c->id}, {"enterpriseId", e->id}, {"kind", kind}});
    });
}

}  // namespace velnor::ds
