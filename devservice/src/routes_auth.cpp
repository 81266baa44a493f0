// Sign-in (with its second step), tokens and account links.
#include "crypto.hpp"
#include "devices.hpp"
#include "ids.hpp"
#include "outbox.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Turns credentials into token pairs and manages what follows from them: refresh, logout,
// first-time setup and the accounts linked to an install. Login either opens a session at once or,
// for a protected account on an unknown device, stores a pending login and sends a code. The
// verify route uses up that pending login to open the session, while resend gives it a new code
// under the same id. Pending logins, sessions and links live in the shared SessionStore, and codes
// leave through the outbox, where a test hook can read the newest one.
constexpr int64_t kCodeLifetime = 600;  // a code is valid for 10 minutes
// Wrong tries are counted on the pending login and go back to zero when a new code is issued.
constexpr int kMaxCodeAttempts = 5;     // tries per code
// The code sent by login counts as the first of these, and the window length is kCodeLifetime as
// well.
constexpr int kMaxCodeSends = 5;        // codes per 10 minutes

const char* kBadCredentials = "用户名或密码错误";
const char* kVerificationExpired = "验证已过期，请重新登录";

// Mixing in the pending id ties a code to one login attempt: the same six digits under another id
// give another hash. Issuing and checking must therefore build the text in the same way. The
// pending login keeps this hash, not the code.
std::string code_hash(const std::string& pending_id, const std::string& code) {
    return sha256_hex(pending_id + ":" + code);
}

// Refuses accounts that may not sign in at all.
void check_can_sign_in(const UserRow& u) {
    if (u.status == "disabled")
        throw ApiError{403, "账号已被禁用，请联系管理员", "ACCOUNT_DISABLED"};
    if (u.status == "suspended") throw ApiError{403, "您的账号已被封禁", "ACCOUNT_SUSPENDED"};
}

// The setting alone is not enough: without a verified email or phone the account could not receive
// a code and would be locked out, so it then signs in directly.
bool login_protection_on(const UserRow& u) {
    // A missing section becomes a null value, which the is_object test turns into "off". That test
    // must come first, because value() throws on anything but an object.
    const json& sec = u.settings.contains("security") ? u.settings["security"] : json(nullptr);
    bool on = sec.is_object() && sec.value("loginProtection", false) == true;
    return on && (u.email_verified || u.phone_verified);
}

json signed_in_reply(const UserRow& u, const TokenPair& pair) {
    return json{{"tokens", pair.to_json()}, {"user", user_json(u, false)}};
}

// The asked channel is a wish, honoured when that contact is verified and filled in; otherwise
// email is preferred. Asking for "phone" with an unverified phone and a verified email gives
// "email". The resend route is stricter and refuses instead of switching.
std::string pick_channel(const UserRow& u, const std::string& asked) {
    if (asked == "phone" && u.phone_verified && !u.phone.empty()) return "phone";
    if (asked == "email" && u.email_verified && !u.email.empty()) return "email";
    if (u.email_verified && !u.email.empty()) return "email";
    return "phone";
}

// The masked contact is always under maskedTarget; for email it is repeated under maskedEmail, so
// a client can read either name.
json target_fields(const UserRow& u, const std::string& channel) {
    json j = {{"channel", channel}};
    if (channel == "phone") {
        j["maskedTarget"] = mask_phone(u.phone);
    } else {
        j["maskedEmail"] = mask_email(u.email);
        j["maskedTarget"] = j["maskedEmail"];
    }
    return j;
}

json members_json(const std::vector<std::string>& ids) { return json(ids); }

}  // namespace

// The handlers hold references to the clock, stores and outbox, so these must outlive the
// registered routes.
void add_auth_routes(Routes r, const Clock& clock, UserStore& users, SessionStore& sessions,
                     CodeOutbox& outbox) {
    r.api.add("POST", "/api/v1/auth/login", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string username = trim(text_field(b, "username"));
        // The client sends a SHA-256 digest in hex as the password. Lower-casing makes an
        // upper-case digest compare like the same one in lower case.
        std::string password = to_lower(text_field(b, "password"));
        if (username.empty() || password.empty()) {
            throw ApiError{400, "请输入用户名和密码", "MISSING_CREDENTIALS"};
        }
        auto user = users.find_by_login(username);
        // An unknown name, a malformed digest and a wrong password share one error, so the reply
        // does not tell whether the account exists. The null test must stay first, since the last
        // condition reads the user.
        if (!user || !is_sha256_hex(password) || !password_verify(user->password_hash, password)) {
            throw ApiError{400, kBadCredentials, "INVALID_CREDENTIALS"};
        }
        // Placed after the password check, so a disabled or suspended status is told just to
        // someone who knows the password.
        check_can_sign_in(*user);
        std::string device = trim(req.header("x-device-id"));

        if (login_protection_on(*user) && !sessions.device_known(user->id, device)) {
            std::string channel = pick_channel(*user, text_field(b, "channel"));
            std::string pending_id = random_hex(16);
            std::string code = random_digits(6);
            int64_t now = clock.seconds();
            // Starts with no failed tries, one code sent and a send window opening now. At second
            // 1000 the code expires at 1600. No tokens exist yet; the client gets the pending id
            // and must return with the code.
            sessions.add_pending(
                pending_id, PendingLogin{user->id, code_hash(pending_id, code), channel, device,
                                         now + kCodeLifetime, 0, 1, now});
            outbox.send(*user, "login", channel, code, pending_id);
            json data = target_fields(*user, channel);
            data["needLoginVerification"] = true;
            data["pendingId"] = pending_id;
            data["message"] = "请查收验证码完成登录";
            return ok(data, "请查收验证码完成登录");
        }
        TokenPair pair = sessions.open(*user, device_from(req));
        return ok(signed_in_reply(*user, pair), "登录成功");
    });

    r.api.add("POST", "/api/v1/auth/verify-login-email", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string pending_id = trim(text_field(b, "pendingId"));
        // The hash is taken over text, so a code that arrives as a JSON integer is converted to
        // its digits first.
        std::string code = trim(b.contains("code") && b["code"].is_number_integer()
                                    ? std::to_string(b["code"].get<int64_t>())
                                    : text_field(b, "code"));
        auto p = sessions.pending(pending_id);
        // Expiry counts from the exact second: a code expiring at 1600 works at 1599 and is
        // refused at 1600. An expired entry is removed here, and an unknown id gets the same
        // answer.
        if (!p || p->expires_at <= clock.seconds()) {
            if (p) sessions.drop_pending(pending_id);
            throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        }
        // Tested before the code is compared, so after five wrong tries even the right code is
        // refused. The entry is kept, which lets the resend route replace the code and reset the
        // count.
        if (p->attempts >= kMaxCodeAttempts) {
            throw ApiError{400, "验证码错误次数过多，请重新获取验证码", "CODE_ATTEMPTS_EXCEEDED"};
        }
        // The comparison takes constant time, so its duration does not show how much of the hash
        // matched.
        if (code.empty() || !constant_time_equal(code_hash(pending_id, code), p->code_hash)) {
            sessions.count_failed_attempt(pending_id);
            throw ApiError{400, "验证码错误", "INVALID_CODE"};
        }
        // Dropped before the account checks below, so a correct code works once even if one of
        // them then refuses the sign-in.
        sessions.drop_pending(pending_id);
        auto user = users.find(p->user_id);
        if (!user) throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        // The account may have been disabled or suspended between the password step and this one.
        check_can_sign_in(*user);
        DeviceInfo device = device_from(req);
        // The session gets the device id recorded at login, not the one in this request, so the
        // device that passed the password step is the one that becomes signed in.
        device.id = p->device_id;
        TokenPair pair = sessions.open(*user, device);
        return ok(signed_in_reply(*user, pair), "登录成功");
    });

    r.api.add("POST", "/api/v1/auth/resend-login-code", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string pending_id = trim(text_field(b, "pendingId"));
        std::string asked = text_field(b, "channel");
        auto p = sessions.pending(pending_id);
        if (!p || p->expires_at <= clock.seconds()) {
            throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        }
        auto user = users.find(p->user_id);
        if (!user) throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        // Without a wish, the new code goes the way the last one went.
        std::string channel = asked.empty() ? p->channel : asked;
        if (channel == "phone" && (user->phone.empty() || !user->phone_verified)) {
            throw ApiError{400, "该账号未绑定已验证的手机号", "NO_VERIFIED_PHONE"};
        }
        if (channel != "phone" && (user->email.empty() || !user->email_verified)) {
            throw ApiError{400, "该账号未绑定已验证的邮箱", "NO_VERIFIED_EMAIL"};
        }
        int64_t now = clock.seconds();
        // Once 600 seconds have passed since the window opened, a new window starts with a count
        // of zero. Within the first window login used one send, so four resends pass and the next
        // gets 429; a later window allows five.
        if (now - p->window_start >= kCodeLifetime) {
            p->window_start = now;
            p->sends = 0;
        }
        if (p->sends >= kMaxCodeSends) {
            throw ApiError{429, "验证码发送过于频繁，请稍后再试", "TOO_MANY_CODES"};
        }
        std::string code = random_digits(6);
        // Replacing the hash makes the earlier code useless at once. The new code also gets its
        // own full lifetime and a fresh set of tries, while the pending id stays the same for the
        // client.
        p->code_hash = code_hash(pending_id, code);
        p->channel = channel;
        p->attempts = 0;
        p->expires_at = now + kCodeLifetime;
        p->sends += 1;
        // Saved before the code goes out, so the stored hash already matches when the user
        // receives it.
        sessions.save_pending(pending_id, *p);
        outbox.send(*user, "login", channel, code, pending_id);
        json data = target_fields(*user, channel);
        data["pendingId"] = pending_id;
        return ok(data, "验证码已重新发送");
    });

    r.api.add("POST", "/api/v1/auth/logout", Access::Authenticated, [&](Request& req) {
        // Ends the session this request came in on; the handler names no other session.
        sessions.revoke(req.caller->session_id);
        return ok(nullptr, "退出成功");
    });

    r.api.add("POST", "/api/v1/auth/refresh", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string token = trim(text_field(b, "refreshToken"));
        if (token.empty()) throw ApiError{400, "缺少刷新令牌", "MISSING_REFRESH_TOKEN"};
        auto pair = sessions.rotate(token);
        if (!pair) throw ApiError{401, "登录已过期，请重新登录", "REFRESH_TOKEN_INVALID"};
        // The pair is given twice, at the top level and under "tokens", the latter matching the
        // shape of the login reply.
        json data = pair->to_json();
        data["tokens"] = pair->to_json();
        return ok(data, "刷新成功");
    });

    r.api.add("POST", "/api/v1/auth/complete-initial-setup", Access::Authenticated,
              [&](Request& req) {
                  json b = req.json_body();
                  auto user = users.find(req.caller->user_id);
                  // The flag is cleared on success below, so this route works once per setup and
                  // cannot serve as a general way to change name or password.
                  if (!user->needs_initial_setup)
                      throw ApiError{400, "该账号无需初始设置", "SETUP_NOT_REQUIRED"};
                  std::string current = to_lower(text_field(b, "currentPassword"));
                  std::string next = to_lower(text_field(b, "newPassword"));
                  std::string name = trim(text_field(b, "newUsername"));
                  // A valid access token is not enough here; the current password must be proved
                  // too.
                  if (!is_sha256_hex(current) || !password_verify(user->password_hash, current)) {
                      throw ApiError{400, "当前密码错误", "INVALID_PASSWORD"};
                  }
                  if (auto problem = username_problem(name); !problem.empty()) {
                      throw ApiError{400, problem, "INVALID_USERNAME"};
                  }
                  if (users.username_taken(name, user->id))
                      throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
                  if (!is_sha256_hex(next))
                      throw ApiError{400, "密码格式不正确", "INVALID_PASSWORD_FORMAT"};
                  // All checks come before the first change, so a refused request leaves the
                  // account as it was. Name, password and flag are then stored in one save.
                  user->username = name;
                  user->password_hash = password_hash(next);
                  user->needs_initial_setup = false;
                  users.save(*user);
                  return ok(json{{"user", user_json(*user, false)}}, "设置成功");
              });

    // Which accounts share this install; the bearer token is the linked account's own.
    r.api.add("POST", "/api/v1/auth/accounts/link", Access::Authenticated, [&](Request& req) {
        json b = req.json_body();
        std::string install = trim(text_field(b, "installId"));
        // Measured in bytes after trimming: 7 is refused, while 8 and 128 pass.
        if (install.size() < 8 || install.size() > 128) {
            throw ApiError{400, "安装标识无效", "INVALID_INSTALL_ID"};
        }
        std::string body_token = trim(text_field(b, "accessToken"));
        // The token in the body is optional. When present it must verify and belong to the caller,
        // so a client mixing up two accounts is stopped before a link is made. The verdict is
        // tested first because the claims mean something just after a successful verify.
        if (!body_token.empty()) {
            AccessClaims claims;
            if (sessions.verify(body_token, claims) != TokenVerdict::Ok ||
                claims.user_id != req.caller->user_id) {
                throw ApiError{400, "令牌与账号不匹配", "TOKEN_MISMATCH"};
            }
        }
        sessions.link(install, req.caller->user_id);
        return ok(json{{"installId", install},
                       {"members", members_json(sessions.linked_accounts(install))}});
    });

    r.api.add("POST", "/api/v1/auth/accounts/unlink", Access::Authenticated, [&](Request& req) {
        json b = req.json_body();
        std::string install = trim(text_field(b, "installId"));
        std::string target = trim(text_field(b, "userId"));
        // Leaving out userId means the caller's own account. A given id that id_or_empty rejects
        // comes back empty and is refused next, rather than falling back to the caller.
        std::string target_id = target.empty() ? req.caller->user_id : id_or_empty(target);
        if (target_id.empty()) throw ApiError{400, "用户ID无效", "INVALID_USER_ID"};
        // Only an account of the same install (or the account itself) may remove a link.
        if (target_id != req.caller->user_id && !sessions.linked(install, req.caller->user_id)) {
            throw ApiError{403, "无权解除该账号的关联", "NOT_LINKED"};
        }
        sessions.unlink(install, target_id);
        return ok(json{{"installId", install},
                       {"members", members_json(sessions.linked_accounts(install))}});
    });

    if (!r.hooks) return;

    // ?username=...[&purpose=login] → the newest code sent to that account (or to anyone).
    r.hooks->add("GET", "/__test/last-code", Access::Public, [&outbox](Request& req) {
        auto sent = outbox.latest(req.query_value("username"), req.query_value("purpose"));
        if (!sent) return fail(404, "no code sent", "NOT_FOUND");
        return ok(json{{"code", sent->code},
                       {"username", sent->username},
                       {"purpose", sent->purpose},
                       {"channel", sent->channel},
                       {"pendingId", sent->pending_id}});
    });

    // {accessSeconds?, refreshSeconds?}: lifetimes of tokens issued from now on.
    r.hooks->add("POST", "/__test/token-ttl", Access::Public, [&sessions](Request& req) {
        json b = req.json_body();
        // An absent field stays an empty optional, so set_lifetimes can tell "not given" from a
        // given 0. The reply reads the lifetimes back from the store instead of echoing the
        // request.
        std::optional<int64_t> access, refresh;
        if (b.contains("accessSeconds")) access = b["accessSeconds"].get<int64_t>();
        if (b.contains("refreshSeconds")) refresh = b["refreshSeconds"].get<int64_t>();
        sessions.set_lifetimes(access, refresh);
        return ok(json{{"accessSeconds", sessions.access_ttl()},
                       {"refreshSeconds", sessions.refresh_ttl()}});
    });
}

}  // namespace velnor::ds
