// The signed-in account's security: password change, e-mail and phone verification and change,
// operation codes for dangerous actions, and account deletion.
#include <set>

#include "codes.hpp"
#include "crypto.hpp"
#include "outbox.hpp"
#include "realtime.hpp"
#include "routes.hpp"
#include "store_config.hpp"
#include "store_messages.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// The actions that an operation code can be requested for. The name also becomes part of the
// code's purpose, so it must be spelled the same wherever a token for it is taken.
const std::set<std::string> kActions = {"delete-account", "enterprise_transfer",
                                        "enterprise_cancel"};

// Reads the account afresh for each request and returns a copy, so changes last only after
// users.save(). It dereferences req.caller, so it belongs only behind Access::Authenticated. A
// session whose account no longer exists gets a 401.
UserRow caller_user(UserStore& users, const Request& req) {
    auto user = users.find(req.caller->user_id);
    if (!user) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
    return *user;
}

// The client sends a SHA-256 hex digest, not the password itself, and the stored hash is made from
// that digest in lower case. Lowering it here lets either case match. A malformed digest gets the
// same refusal as a wrong password.
void check_password(const UserRow& u, const std::string& wire, const char* refusal) {
    std::string p = to_lower(wire);
    if (!is_sha256_hex(p) || !password_verify(u.password_hash, p)) {
        throw ApiError{400, refusal, "INVALID_PASSWORD"};
    }
}

std::string code_of(const json& b) { return trim(text_field(b, "code")); }

// Sharing a number is the default: only an explicit JSON false turns it off, and a missing setting
// leaves it on. It is read on every call, so a changed setting applies to the next request.
bool same_phone_allowed(ConfigStore& config) {
    json c = config.public_config({"allowSamePhoneBind"}, "");
    return !(c.contains("allowSamePhoneBind") && c["allowSamePhoneBind"] == false);
}

// A bound phone counts for receiving codes when it is verified, or merely bound while the
// service lets one number serve several accounts (the phone pages read it the same way).
bool phone_usable(const UserRow& u, ConfigStore& config) {
    if (u.phone.empty()) return false;
    return u.phone_verified || same_phone_allowed(config);
}

// Ends every other session of the account, telling their devices why.
void sign_out_others(SessionStore& sessions, Realtime& realtime, const Caller& caller,
                     const std::string& why) {
    json frame = realtime.frame("device.logged_out", {{"message", why}});
    // Revoking comes first and yields the ids to signal, so a device that hears the notice has
    // already lost its session. The caller's own session is left out by id.
    auto gone = sessions.revoke_where(
        caller.user_id, [&](const SessionRow& s) { return s.id != caller.session_id; });
    // 1000 is the WebSocket code for a normal closure. A session without an open socket is simply
    // not told.
    for (const auto& sid : gone) realtime.signal_session(sid, frame, 1000, "signed out");
}

}  // namespace

// The handlers capture these stores by reference, so the stores must outlive the router. `r` is a
// by-value parameter that ends with this call, so no handler may use it.
void add_account_routes(Routes r, ConfigStore& config, UserStore& users, SessionStore& sessions,
                        CodeOutbox& outbox, CodeBook& codes, OperationTokens& operations,
                        Realtime& realtime, MessageStore& messages) {
    r.api.add("POST", "/api/v1/auth/change-password", Access::Authenticated, [&](Request& req) {
        json b = req.json_body();
        UserRow u = caller_user(users, req);
        check_password(u, text_field(b, "currentPassword"), "当前密码错误");
        std::string next = to_lower(text_field(b, "newPassword"));
        if (!is_sha256_hex(next)) throw ApiError{400, "密码格式不正确", "INVALID_PASSWORD_FORMAT"};
        // Both sides are digests in lower case and the current one has just been verified, so
        // comparing the text is enough.
        if (next == to_lower(text_field(b, "currentPassword"))) {
            throw ApiError{400, "新密码不能与当前密码相同", "SAME_PASSWORD"};
        }
        u.password_hash = password_hash(next);
        // The new hash is stored before the other sessions end, so a device that is signed out can
        // no longer return with the old password.
        users.save(u);
        sign_out_others(sessions, realtime, *req.caller, "密码已修改，请重新登录");
        return ok(nullptr, "密码修改成功");
    });

    // ---- e-mail ----

    r.api.add("POST", "/api/v1/auth/send-email-verification-code", Access::Authenticated,
              [&](Request& req) {
                  json b = req.json_body();
                  UserRow u = caller_user(users, req);
                  if (u.email.empty()) throw ApiError{400, "请先绑定邮箱", "NO_EMAIL"};
                  if (u.email_verified) throw ApiError{400, "邮箱已验证", "ALREADY_VERIFIED"};
                  // Anything other than "phone", including a missing channel, means e-mail here.
                  // The operation code route below refuses unknown channels instead.
                  std::string channel = text_field(b, "channel") == "phone" ? "phone" : "email";
                  if (channel == "phone" && !phone_usable(u, config)) {
                      throw ApiError{400, "该账号未绑定可用的手机号", "NO_VERIFIED_PHONE"};
                  }
                  // Issued without an address, since the code may travel by SMS as well as to the
                  // mailbox; the verifying route likewise checks only purpose and user.
                  std::string code = codes.issue("verify-email", u.id);
                  outbox.send(u, "verify-email", channel, code, "");
                  std::string target =
                      channel == "phone" ? mask_phone(u.phone) : mask_email(u.email);
                  return ok(json{{"maskedTarget", target}, {"channel", channel}}, "验证码已发送");
              });

    r.api.add("POST", "/api/v1/auth/verify-email-code", Access::Authenticated, [&](Request& req) {
        UserRow u = caller_user(users, req);
        // No result is tested, so marking the address verified relies on check() throwing for a
        // bad code.
        codes.check("verify-email", u.id, code_of(req.json_body()));
        u.email_verified = true;
        users.save(u);
        return ok(user_json(u, false), "邮箱验证成功");
    });

    r.api.add("POST", "/api/v1/auth/send-change-email-code", Access::Authenticated,
              [&](Request& req) {
                  UserRow u = caller_user(users, req);
                  std::string email = trim(text_field(req.json_body(), "newEmail"));
                  if (!email_valid(email)) throw ApiError{400, "邮箱格式不正确", "INVALID_EMAIL"};
                  if (to_lower(email) == to_lower(u.email)) {
                      throw ApiError{400, "新邮箱不能与当前邮箱相同", "SAME_EMAIL"};
                  }
                  if (users.email_taken(email, u.id)) {
                      throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
                  }
                  std::string code = codes.issue("change-email", u.id, email);
                  // send_to() is needed because the account row still holds the old address, which
                  // send() would use for the log.
                  outbox.send_to(u.username, email, "change-email", "email", code);
                  return ok(json{{"maskedTarget", mask_email(email)}}, "验证码已发送");
              });

    r.api.add("POST", "/api/v1/auth/confirm-change-email", Access::Authenticated,
              [&](Request& req) {
                  json b = req.json_body();
                  UserRow u = caller_user(users, req);
                  // Trimmed as in the sending route, so stray spaces do not make the address
                  // differ from the one the code is bound to.
                  std::string email = trim(text_field(b, "newEmail"));
                  // The code is bound to the address it was sent to.
                  codes.check("change-email", u.id, code_of(b), email);
                  // Asked again because another account may have taken the address since the code
                  // was sent.
                  if (users.email_taken(email, u.id)) {
                      throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
                  }
                  u.email = email;
                  // The code went to this new address, so entering it is the proof, and no
                  // separate verification follows.
                  u.email_verified = true;
                  users.save(u);
                  return ok(user_json(u, false), "邮箱修改成功");
              });

    // ---- phone ----

    r.api.add("POST", "/api/v1/auth/send-phone-verification-code", Access::Authenticated,
              [&](Request& req) {
                  UserRow u = caller_user(users, req);
                  if (u.phone.empty()) throw ApiError{400, "请先绑定手机号", "NO_PHONE"};
                  if (u.phone_verified) throw ApiError{400, "手机号已验证", "ALREADY_VERIFIED"};
                  // Bound to the number as well as the user: the verifying route passes the digits
                  // of the number on the account at that time, not those of an earlier one.
                  std::string code = codes.issue("verify-phone", u.id, phone_digits(u.phone));
                  outbox.send(u, "verify-phone", "phone", code, "");
                  return ok(json{{"maskedTarget", mask_phone(u.phone)}}, "验证码已发送");
              });

    r.api.add("POST", "/api/v1/auth/verify-phone-code", Access::Authenticated, [&](Request& req) {
        UserRow u = caller_user(users, req);
        codes.check("verify-phone", u.id, code_of(req.json_body()), phone_digits(u.phone));
        // The sending route does not look for other holders, so this is where a shared number is
        // refused when sharing is off. It matters when the setting was switched off after several
        // accounts had bound the number.
        if (!same_phone_allowed(config) && users.phone_taken(u.phone, u.id)) {
            throw ApiError{409, "该手机号已被其他账号绑定", "PHONE_EXISTS"};
        }
        u.phone_verified = true;
        users.save(u);
        return ok(user_json(u, false), "手机号验证成功");
    });

    r.api.add("POST", "/api/v1/auth/send-change-phone-code", Access::Authenticated,
              [&](Request& req) {
                  UserRow u = caller_user(users, req);
                  std::string phone = normalize_phone(text_field(req.json_body(), "newPhone"));
                  if (!phone_valid(phone, 10)) {
                      throw ApiError{400, "手机号格式不正确", "INVALID_PHONE"};
                  }
                  // Compared through phone_digits(), the same form the code is bound to, so the
                  // two steps agree on what counts as one number.
                  if (phone_digits(phone) == phone_digits(u.phone)) {
                      throw ApiError{400, "新手机号不能与当前手机号相同", "SAME_PHONE"};
                  }
                  if (!same_phone_allowed(config) && users.phone_taken(phone, u.id)) {
                      throw ApiError{409, "该手机号已被其他账号绑定", "PHONE_EXISTS"};
                  }
                  std::string code = codes.issue("change-phone", u.id, phone_digits(phone));
                  outbox.send_to(u.username, phone, "change-phone", "phone", code);
                  return ok(json{{"maskedTarget", mask_phone(phone)}}, "验证码已发送");
              });

    r.api.add("POST", "/api/v1/auth/confirm-change-phone", Access::Authenticated,
              [&](Request& req) {
                  json b = req.json_body();
                  UserRow u = caller_user(users, req);
                  // Must be normalised as in the sending route, or the digits could differ from
                  // those the code was issued for.
                  std::string phone = normalize_phone(text_field(b, "newPhone"));
                  codes.check("change-phone", u.id, code_of(b), phone_digits(phone));
                  // Both the sharing setting and the number's other holders may have changed since
                  // the code was sent, so both are read again.
                  if (!same_phone_allowed(config) && users.phone_taken(phone, u.id)) {
                      throw ApiError{409, "该手机号已被其他账号绑定", "PHONE_EXISTS"};
                  }
                  // Until this point the old number stays on the account; asking for a code
                  // changes nothing in the row.
                  u.phone = phone;
                  u.phone_verified = true;
                  users.save(u);
                  return ok(user_json(u, false), "手机号修改成功");
              });

    // ---- operation codes and deletion ----

    r.api.add("POST", "/api/v1/auth/send-operation-code", Access::Authenticated, [&](Request& req) {
        json b = req.json_body();
        UserRow u = caller_user(users, req);
        std::string action = text_field(b, "action");
        if (!kActions.count(action)) throw ApiError{400, "不支持的操作", "INVALID_ACTION"};
        std::string channel = text_field(b, "channel");
        // Dangerous actions take only verified addresses.
        bool usable = channel == "phone" ? !u.phone.empty() && u.phone_verified
                                         : !u.email.empty() && u.email_verified;
        // The choice above treats every channel but "phone" as e-mail, so an account with a
        // verified mailbox would pass with a channel such as "fax". This line refuses it.
        if (channel != "phone" && channel != "email") usable = false;
        if (!usable) throw ApiError{400, "该验证方式不可用", "CHANNEL_UNAVAILABLE"};
        // The action is part of the purpose, as in "operation:delete-account", so a code asked for
        // one action does not confirm another.
        std::string code = codes.issue("operation:" + action, u.id);
        // The outbox gets the bare action without the "operation:" prefix, so latest() must be
        // asked for "delete-account".
        outbox.send(u, action, channel, code, "");
        std::string target = channel == "phone" ? mask_phone(u.phone) : mask_email(u.email);
        return ok(json{{"maskedTarget", target}, {"channel", channel}}, "验证码已发送");
    });

    r.api.add("POST", "/api/v1/auth/verify-operation-code", Access::Authenticated,
              [&](Request& req) {
                  json b = req.json_body();
                  UserRow u = caller_user(users, req);
                  std::string action = text_field(b, "action");
                  if (!kActions.count(action))
                      throw ApiError{400, "不支持的操作", "INVALID_ACTION"};
                  codes.check("operation:" + action, u.id, code_of(b));
                  // Trades the code for a token tied to this user and action. The deletion route
                  // below takes such a token, not the code.
                  return ok(json{{"operationToken", operations.grant(u.id, action)}}, "验证成功");
              });

    // Lets a client find out what deletion will ask for, and changes nothing itself. With a
    // verified e-mail and an unverified phone it answers requiresVerification true and the
    // channels ["email"]. With neither verified it answers false and an empty list.
    r.api.add(
        "POST", "/api/v1/auth/delete-account/check", Access::Authenticated, [&](Request& req) {
            UserRow u = caller_user(users, req);
            check_password(u, text_field(req.json_body(), "password"), "密码错误");
            json channels = json::array();
            if (!u.email.empty() && u.email_verified) channels.push_back("email");
            if (!u.phone.empty() && u.phone_verified) channels.push_back("phone");
            return ok(
                json{{"requiresVerification", !channels.empty()}, {"availableChannels", channels}},
                "验证成功");
        });

    r.api.add("POST", "/api/v1/auth/delete-account", Access::Authenticated, [&](Request& req) {
        json b = req.json_body();
        UserRow u = caller_user(users, req);
        // The password is needed again because the check route leaves no record that it was given.
        check_password(u, text_field(b, "password"), "密码错误");
        bool verified =
            (!u.email.empty() && u.email_verified) || (!u.phone.empty() && u.phone_verified);
        // An account without a verified address could not obtain a token, since
        // send-operation-code refuses it, so the password alone is enough there. The && also
        // leaves the token store untouched in that case.
        if (verified &&
            !operations.take(u.id, "delete-account", trim(text_field(b, "operationToken")))) {
            throw ApiError{403, "请先完成身份验证", "OPERATION_TOKEN_REQUIRED"};
        }
        // The account's other devices are told; this one signs itself out.
        sign_out_others(sessions, realtime, *req.caller, "账号已注销");
        // Purging is the default: only the text "false" keeps the messages, and a missing field
        // removes them.
        if (text_field(b, "purgeMessages") != "false") messages.purge_sender(u.id);
        // Sessions, devices, install links and memberships go with the account.
        users.remove(u.id);
        return ok(nullptr, "账户已删除");
    });
}

}  // namespace velnor::ds
