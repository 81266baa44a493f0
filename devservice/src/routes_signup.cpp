// Before an account is signed in: the slider captcha, sign-up with its field checks and (when
// the service asks for a phone) its text-message code, and password recovery by user name.
#include <algorithm>

#include "codes.hpp"
#include "crypto.hpp"
#include "devices.hpp"
#include "outbox.hpp"
#include "realtime.hpp"
#include "routes.hpp"
#include "store_config.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

const char* kCaptchaCode = "1";  // what the client sends for a solved slider
const char* kNoRecovery = "该账号暂无可用的密码找回方式，请联系客服";

// Format comes before the lookup, so a malformed name answers 400 even if it is also taken. Only
// the validate-username route calls this; register repeats both tests itself because it puts the
// captcha or phone field checks between them.
void check_username(UserStore& users, const std::string& username) {
    if (auto problem = username_problem(username); !problem.empty()) {
        throw ApiError{400, problem, "INVALID_USERNAME"};
    }
    if (users.username_taken(username)) throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
}

// Same order as check_username: 400 for a bad format, then 409 for an address in use. An empty
// email gets no special treatment here; email_valid decides.
void check_email(UserStore& users, const std::string& email) {
    if (!email_valid(email)) throw ApiError{400, "邮箱格式不正确", "INVALID_EMAIL"};
    if (users.email_taken(email)) throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
}

// Sharing is refused only when the key holds a JSON false. A missing key, null or the string
// "false" all count as allowed, so the default is permissive.
bool same_phone_allowed(ConfigStore& config) {
    json c = config.public_config({"allowSamePhoneBind"}, "");
    return !(c.contains("allowSamePhoneBind") && c["allowSamePhoneBind"] == false);
}

// A phone number signing up: its codes are kept under its digits.
std::string phone_subject(const std::string& phone) { return phone_digits(phone); }

// An email counts as soon as it is present, a phone only once verified. An account with an email
// and an unverified phone yields ["email"]; an empty list means the account cannot recover itself.
std::vector<std::string> recovery_channels(const UserRow& u) {
    std::vector<std::string> out;
    if (!u.email.empty()) out.push_back("email");
    if (!u.phone.empty() && u.phone_verified) out.push_back("phone");
    return out;
}

// Throws 404 instead of returning an empty result, so the three recovery routes can use the row
// directly. The row is a copy: the reset route edits it and must save it for the change to last.
UserRow recovering_user(UserStore& users, const json& b) {
    auto user = users.find_by_login(trim(text_field(b, "username")));
    if (!user) throw ApiError{404, "该账号不存在", "USER_NOT_FOUND"};
    return *user;
}

}  // namespace

// The handlers keep references to these stores, so each store must outlive the registered routes.
void add_signup_routes(Routes r, ConfigStore& config, UserStore& users, SessionStore& sessions,
                       CodeOutbox& outbox, CodeBook& codes, Captchas& captchas,
                       Realtime& realtime) {
    r.api.add("GET", "/api/v1/auth/captcha", Access::Public, [&captchas](Request&) {
        return ok(json{{"captchaId", captchas.issue()},
                       {"type", "slider"},
                       {"expiresIn", Captchas::kLifetime}},
                  "获取成功");
    });

    r.api.add("POST", "/api/v1/auth/captcha/verify", Access::Public, [&captchas](Request& req) {
        json b = req.json_body();
        std::string id = trim(text_field(b, "captchaId"));
        // A missing track is passed on as null, leaving the judgement to solve. Its result is not
        // read here, so a refusal has to arrive as an exception to stop the success reply below.
        captchas.solve(id, b.contains("track") ? b["track"] : json(nullptr));
        return ok(json{{"captchaId", id}, {"verified", true}}, "验证通过");
    });

    r.api.add("POST", "/api/v1/auth/validate-username", Access::Public, [&users](Request& req) {
        check_username(users, trim(text_field(req.json_body(), "username")));
        return ok(nullptr, "验证成功");
    });

    r.api.add("POST", "/api/v1/auth/validate-email", Access::Public, [&users](Request& req) {
        check_email(users, trim(text_field(req.json_body(), "email")));
        return ok(nullptr, "验证成功");
    });

    // Each text message needs its own solved slider.
    r.api.add("POST", "/api/v1/auth/send-register-phone-code", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string phone = normalize_phone(text_field(b, "phone"));
        // Tested before the captcha is taken, so a mistyped number does not cost the user a solved
        // slider.
        if (!phone_valid(phone)) throw ApiError{400, "手机号格式不正确", "INVALID_PHONE"};
        // Taken in its own statement, before captchaCode is compared. A wrong code or a refused
        // number further down therefore still uses up the slider, and the next try needs a new
        // one.
        bool solved = captchas.take(trim(text_field(b, "captchaId")));
        if (!solved || text_field(b, "captchaCode") != kCaptchaCode) {
            throw ApiError{400, "滑块验证已失效，请重新验证", "CAPTCHA_REQUIRED"};
        }
        if (!same_phone_allowed(config) && users.phone_taken(phone)) {
            throw ApiError{409, "该手机号已被其他账号绑定", "PHONE_EXISTS"};
        }
        // Filed under the purpose "register" and the phone's digits. The register route must check
        // with the same pair, or it will not find this code.
        std::string code = codes.issue("register", phone_subject(phone));
        outbox.send_to(phone, phone, "register", "phone", code);
        return ok(nullptr, "验证码已发送");
    });

    r.api.add("POST", "/api/v1/auth/register", Access::Public, [&](Request& req) {
        json b = req.json_body();
        NewUser u;
        u.username = trim(text_field(b, "username"));
        u.email = trim(text_field(b, "email"));
        // The client sends a SHA-256 digest in hex, not the plain password. Lower-casing makes
        // "AB.." and "ab.." the same credential, and the reset route does likewise.
        u.wire_password = to_lower(text_field(b, "password"));
        u.nickname = trim(text_field(b, "nickname"));
        // Settings are strings, so only the exact text "true" turns approval on. It is read on
        // each request, so a change applies to the next sign-up.
        if (config.service_setting("registrationRequiresApproval") == "true") {
            u.status = "pending";
            u.requires_approval = true;
        }
        if (auto problem = username_problem(u.username); !problem.empty()) {
            throw ApiError{400, problem, "INVALID_USERNAME"};
        }
        if (!email_valid(u.email)) throw ApiError{400, "邮箱格式不正确", "INVALID_EMAIL"};
        if (!is_sha256_hex(u.wire_password)) {
            throw ApiError{400, "密码格式不正确", "INVALID_PASSWORD_FORMAT"};
        }
        // The nickname is optional and measured by width, not length. One Chinese character has
        // width 2 and passes, one Latin letter has width 1 and fails; ten Chinese characters reach
        // 20 and pass, eleven make 22 and fail.
        if (!u.nickname.empty()) {
            size_t w = nickname_width(u.nickname);
            if (w < 2)
                throw ApiError{400, "昵称至少2个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
            if (w > 20)
                throw ApiError{400, "昵称最多20个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
        }
        if (!bool_field(b, "agreeToTerms", false)) {
            throw ApiError{400, "请阅读并同意用户协议和隐私政策", "TERMS_NOT_ACCEPTED"};
        }
        json mode = config.public_config({"requirePhoneOnRegister"}, "");
        // A missing key means the captcha mode, not the phone mode.
        bool phone_mode = mode.value("requirePhoneOnRegister", false) == true;
        std::string phone = normalize_phone(text_field(b, "phone"));
        std::string phone_code = trim(text_field(b, "phoneCode"));
        std::string captcha_id = trim(text_field(b, "captchaId"));
        // Phone mode asks for no slider here, because one was already taken when the text message
        // was requested. Only the shape of the fields is tested at this point; the code itself is
        // checked further down.
        if (phone_mode) {
            if (phone.empty()) throw ApiError{400, "请输入手机号", "PHONE_REQUIRED"};
            if (!phone_valid(phone)) throw ApiError{400, "手机号格式不正确", "INVALID_PHONE"};
            if (phone_code.empty()) throw ApiError{400, "请输入短信验证码", "PHONE_CODE_REQUIRED"};
        } else if (!captchas.solved(captcha_id) || text_field(b, "captchaCode") != kCaptchaCode) {
            throw ApiError{400, "验证码无效或已过期，请重新验证", "CAPTCHA_REQUIRED"};
        }
        if (users.username_taken(u.username))
            throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
        if (users.email_taken(u.email)) throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
        // Spent last, so a refusal above leaves the slider or the code usable.
        if (phone_mode) {
            // Asked again although the sending route already did, since another account may have
            // bound the number after the code went out.
            if (!same_phone_allowed(config) && users.phone_taken(phone)) {
                throw ApiError{409, "该手机号已被其他账号绑定", "PHONE_EXISTS"};
            }
            // Must stay ahead of the two assignments below: a refused code throws, so
            // phone_verified is set only for a number whose code was accepted.
            codes.check("register", phone_subject(phone), phone_code);
            u.phone = phone;
            u.phone_verified = true;
        } else if (!captchas.take(captcha_id)) {
            throw ApiError{400, "验证码无效或已过期，请重新验证", "CAPTCHA_REQUIRED"};
        }
        auto user = users.find(users.create(u));
        TokenPair pair = sessions.open(*user, device_from(req));
        return ok(json{{"tokens", pair.to_json()}, {"user", user_json(*user, false)}}, "注册成功",
                  201);
    });

    // ---- password recovery by user name ----

    r.api.add(
        "POST", "/api/v1/auth/forgot-password-check-username", Access::Public,
        [&users](Request& req) {
            UserRow u = recovering_user(users, req.json_body());
            auto channels = recovery_channels(u);
            // An account with no channel still gets a normal reply, with an empty list,
            // contactSupport true and the support message, so the client can show what to do next.
            json data = {{"availableChannels", channels}, {"contactSupport", channels.empty()}};
            if (channels.empty()) data["message"] = kNoRecovery;
            return ok(data, "检查成功");
        });

    r.api.add("POST", "/api/v1/auth/forgot-password-by-username", Access::Public,
              [&](Request& req) {
                  json b = req.json_body();
                  UserRow u = recovering_user(users, b);
                  std::string channel = text_field(b, "channel");
                  auto channels = recovery_channels(u);
                  // An empty or unknown channel is refused here as well. After this test the
                  // channel is either "email" or "phone", which is why the plain else below can
                  // assume phone.
                  if (std::find(channels.begin(), channels.end(), channel) == channels.end()) {
                      throw ApiError{400, "该账号未绑定此验证方式", "CHANNEL_UNAVAILABLE"};
                  }
                  // The whole address or number proves the person knows whose account it is.
                  json data;
                  if (channel == "email") {
                      if (to_lower(trim(text_field(b, "verifyEmail"))) != to_lower(u.email)) {
                          throw ApiError{400, "邮箱与账号不匹配", "TARGET_MISMATCH"};
                      }
                      // Only the masked form goes back to the client, here and in the phone
                      // branch.
                      data["email"] = mask_email(u.email);
                  } else {
                      if (!phone_matches(u.phone, text_field(b, "verifyPhone"))) {
                          throw ApiError{400, "手机号与账号不匹配", "TARGET_MISMATCH"};
                      }
                      data["phone"] = mask_phone(u.phone);
                  }
                  // Keyed by user id and not by channel, so the reset route can check the code
                  // without knowing how it was delivered.
                  std::string code = codes.issue("reset-password", u.id);
                  outbox.send(u, "reset-password", channel, code, "");
                  return ok(data, "验证码已发送");
              });

    r.api.add("POST", "/api/v1/auth/reset-password-by-username", Access::Public, [&](Request& req) {
        json b = req.json_body();
        UserRow u = recovering_user(users, b);
        std::string password = to_lower(text_field(b, "password"));
        // Both password tests run before the code is checked, so a typo in the confirmation never
        // reaches the code book.
        if (!is_sha256_hex(password)) {
            throw ApiError{400, "密码格式不正确", "INVALID_PASSWORD_FORMAT"};
        }
        if (to_lower(text_field(b, "confirmPassword")) != password) {
            throw ApiError{400, "两次输入的密码不一致", "PASSWORD_MISMATCH"};
        }
        // Throws on a bad code, so nothing below runs and the old password stays in force.
        codes.check("reset-password", u.id, trim(text_field(b, "code")));
        // Hashes the digest the client sent, not the plain password, so sign-in must compare
        // against the same digest.
        u.password_hash = password_hash(password);
        users.save(u);
        // Whoever held the old password is signed out everywhere.
        json frame = realtime.frame("device.logged_out", {{"message", "密码已重置，请重新登录"}});
        // Runs after the save, so the old password can no longer open a session once these are
        // revoked. The predicate accepts every session, and the returned ids tell which live
        // connections to notify.
        for (const auto& sid :
             sessions.revoke_where(u.id, [](const SessionRow&) { return true; })) {
            realtime.signal_session(sid, frame, 1000, "password reset");
        }
        return ok(nullptr, "密码重置成功");
    });

    // Without a hooks router the test route below is never registered.
    if (!r.hooks) return;

    // {requiresApproval}: new sign-ups start as "pending" and wait for approval.
    r.hooks->add("POST", "/__test/registration", Access::Public, [&config](Request& req) {
        json b = req.json_body();
        // Stored as the text that the register route compares with. A missing field counts as
        // false and switches approval off.
        config.set_service_setting("registrationRequiresApproval",
                                   b.value("requiresApproval", false) ? "true" : "false");
        return ok();
    });
}

}  // namespace velnor::ds
