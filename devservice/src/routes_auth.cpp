// Sign-in (with its second step), tokens, sign-up, slider captcha and account links.
#include "app.hpp"
#include "crypto.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

constexpr int64_t kCodeLifetime = 600;  // a code is valid for 10 minutes
constexpr int kMaxCodeAttempts = 5;     // tries per code
constexpr int kMaxCodeSends = 5;        // codes per 10 minutes
constexpr int64_t kCaptchaLifetime = 300;

const char* kBadCredentials = "用户名或密码错误";
const char* kVerificationExpired = "验证已过期，请重新登录";

std::string code_hash(const std::string& pending_id, const std::string& code) {
    return sha256_hex(pending_id + ":" + code);
}

// Refuses accounts that may not sign in at all.
void check_can_sign_in(const UserRow& u) {
    if (u.status == "disabled")
        throw ApiError{403, "账号已被禁用，请联系管理员", "ACCOUNT_DISABLED"};
    if (u.status == "suspended") throw ApiError{403, "您的账号已被封禁", "ACCOUNT_SUSPENDED"};
}

bool login_protection_on(const UserRow& u) {
    const json& sec = u.settings.contains("security") ? u.settings["security"] : json(nullptr);
    bool on = sec.is_object() && sec.value("loginProtection", false) == true;
    return on && (u.email_verified || u.phone_verified);
}

json signed_in_reply(App& app, const UserRow& u, const TokenPair& pair) {
    return json{{"tokens", pair.to_json()}, {"user", app.user_json(u, false)}};
}

std::string pick_channel(const UserRow& u, const std::string& asked) {
    if (asked == "phone" && u.phone_verified && !u.phone.empty()) return "phone";
    if (asked == "email" && u.email_verified && !u.email.empty()) return "email";
    if (u.email_verified && !u.email.empty()) return "email";
    return "phone";
}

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

struct Pending {
    int64_t user_id = 0;
    std::string code_hash;
    std::string channel;
    std::string device_id;
    int64_t expires_at = 0;
    int attempts = 0;
    int sends = 0;
    int64_t window_start = 0;
};

std::optional<Pending> load_pending(App& app, const std::string& id) {
    auto st = app.db.prepare(
        "SELECT user_id, code_hash, channel, device_id, expires_at, attempts, sends, window_start "
        "FROM pending_logins WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    Pending p{st.integer(0),
              st.text(1),
              st.text(2),
              st.text(3),
              st.integer(4),
              static_cast<int>(st.integer(5)),
              static_cast<int>(st.integer(6)),
              st.integer(7)};
    return p;
}

void validate_track(const json& track) {
    const ApiError refused{400, "验证失败，请重试", "CAPTCHA_FAILED"};
    if (!track.is_array() || track.size() < 2 || track.size() > 201) throw refused;
    double last_t = -1;
    for (const auto& s : track) {
        if (!s.is_object() || !s.contains("t") || !s.contains("x") || !s["t"].is_number() ||
            !s["x"].is_number()) {
            throw refused;
        }
        double t = s["t"].get<double>();
        double x = s["x"].get<double>();
        if (t < 0 || t < last_t || x < 0 || x > 1.0001) throw refused;
        last_t = t;
    }
    // A drag starts at the left end and is released at the right end.
    if (track.front()["x"].get<double>() > 0.1 || track.back()["x"].get<double>() < 0.98)
        throw refused;
}

}  // namespace

void add_auth_routes(App& app) {
    app.router.add("POST", "/api/v1/auth/login", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string username = trim(text_field(b, "username"));
        std::string password = to_lower(text_field(b, "password"));
        if (username.empty() || password.empty()) {
            throw ApiError{400, "请输入用户名和密码", "MISSING_CREDENTIALS"};
        }
        auto user = app.find_user_by_login(username);
        if (!user || !is_sha256_hex(password) || !password_verify(user->password_hash, password)) {
            throw ApiError{400, kBadCredentials, "INVALID_CREDENTIALS"};
        }
        check_can_sign_in(*user);
        std::string device = trim(req.header("x-device-id"));

        bool known_device = false;
        if (!device.empty()) {
            auto st =
                app.db.prepare("SELECT 1 FROM known_devices WHERE user_id = ? AND device_id = ?");
            st.bind(1, user->id).bind(2, device);
            known_device = st.step();
        }
        if (login_protection_on(*user) && !known_device) {
            std::string channel = pick_channel(*user, text_field(b, "channel"));
            std::string pending_id = random_hex(16);
            std::string code = random_digits(6);
            app.db
                .prepare(
                    "INSERT INTO pending_logins(id, user_id, code_hash, channel, device_id, "
                    "expires_at, window_start) VALUES(?,?,?,?,?,?,?)")
                .bind(1, pending_id)
                .bind(2, user->id)
                .bind(3, code_hash(pending_id, code))
                .bind(4, channel)
                .bind(5, device)
                .bind(6, app.now() + kCodeLifetime)
                .bind(7, app.now())
                .run();
            app.send_code(*user, "login", channel, code, pending_id);
            json data = target_fields(*user, channel);
            data["needLoginVerification"] = true;
            data["pendingId"] = pending_id;
            data["message"] = "请查收验证码完成登录";
            return ok(data, "请查收验证码完成登录");
        }
        TokenPair pair = app.open_session(*user, device);
        return ok(signed_in_reply(app, *user, pair), "登录成功");
    });

    app.router.add("POST", "/api/v1/auth/verify-login-email", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string pending_id = trim(text_field(b, "pendingId"));
        std::string code = trim(b.contains("code") && b["code"].is_number_integer()
                                    ? std::to_string(b["code"].get<int64_t>())
                                    : text_field(b, "code"));
        auto p = load_pending(app, pending_id);
        if (!p || p->expires_at <= app.now()) {
            if (p)
                app.db.prepare("DELETE FROM pending_logins WHERE id = ?").bind(1, pending_id).run();
            throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        }
        if (p->attempts >= kMaxCodeAttempts) {
            throw ApiError{400, "验证码错误次数过多，请重新获取验证码", "CODE_ATTEMPTS_EXCEEDED"};
        }
        if (code.empty() || !constant_time_equal(code_hash(pending_id, code), p->code_hash)) {
            app.db.prepare("UPDATE pending_logins SET attempts = attempts + 1 WHERE id = ?")
                .bind(1, pending_id)
                .run();
            throw ApiError{400, "验证码错误", "INVALID_CODE"};
        }
        app.db.prepare("DELETE FROM pending_logins WHERE id = ?").bind(1, pending_id).run();
        auto user = app.find_user(p->user_id);
        if (!user) throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        check_can_sign_in(*user);
        TokenPair pair = app.open_session(*user, p->device_id);
        return ok(signed_in_reply(app, *user, pair), "登录成功");
    });

    app.router.add("POST", "/api/v1/auth/resend-login-code", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string pending_id = trim(text_field(b, "pendingId"));
        std::string asked = text_field(b, "channel");
        auto p = load_pending(app, pending_id);
        if (!p || p->expires_at <= app.now()) {
            throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        }
        auto user = app.find_user(p->user_id);
        if (!user) throw ApiError{400, kVerificationExpired, "LOGIN_VERIFICATION_EXPIRED"};
        std::string channel = asked.empty() ? p->channel : asked;
        if (channel == "phone" && (user->phone.empty() || !user->phone_verified)) {
            throw ApiError{400, "该账号未绑定已验证的手机号", "NO_VERIFIED_PHONE"};
        }
        if (channel != "phone" && (user->email.empty() || !user->email_verified)) {
            throw ApiError{400, "该账号未绑定已验证的邮箱", "NO_VERIFIED_EMAIL"};
        }
        int64_t window_start = p->window_start;
        int sends = p->sends;
        if (app.now() - window_start >= kCodeLifetime) {
            window_start = app.now();
            sends = 0;
        }
        if (sends >= kMaxCodeSends) {
            throw ApiError{429, "验证码发送过于频繁，请稍后再试", "TOO_MANY_CODES"};
        }
        std::string code = random_digits(6);
        app.db
            .prepare(
                "UPDATE pending_logins SET code_hash = ?, channel = ?, attempts = 0, expires_at = "
                "?, "
                "sends = ?, window_start = ? WHERE id = ?")
            .bind(1, code_hash(pending_id, code))
            .bind(2, channel)
            .bind(3, app.now() + kCodeLifetime)
            .bind(4, sends + 1)
            .bind(5, window_start)
            .bind(6, pending_id)
            .run();
        app.send_code(*user, "login", channel, code, pending_id);
        json data = target_fields(*user, channel);
        data["pendingId"] = pending_id;
        return ok(data, "验证码已重新发送");
    });

    app.router.add("POST", "/api/v1/auth/logout", Access::Authenticated, [&app](Request& req) {
        app.revoke_session(req.caller->session_id);
        return ok(nullptr, "退出成功");
    });

    app.router.add("POST", "/api/v1/auth/refresh", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string token = trim(text_field(b, "refreshToken"));
        if (token.empty()) throw ApiError{400, "缺少刷新令牌", "MISSING_REFRESH_TOKEN"};
        auto pair = app.rotate_refresh(token);
        if (!pair) throw ApiError{401, "登录已过期，请重新登录", "REFRESH_TOKEN_INVALID"};
        json data = pair->to_json();
        data["tokens"] = pair->to_json();
        return ok(data, "刷新成功");
    });

    app.router.add(
        "POST", "/api/v1/auth/complete-initial-setup", Access::Authenticated, [&app](Request& req) {
            json b = req.json_body();
            auto user = app.find_user(req.caller->user_id);
            if (!user->needs_initial_setup)
                throw ApiError{400, "该账号无需初始设置", "SETUP_NOT_REQUIRED"};
            std::string current = to_lower(text_field(b, "currentPassword"));
            std::string next = to_lower(text_field(b, "newPassword"));
            std::string name = trim(text_field(b, "newUsername"));
            if (!is_sha256_hex(current) || !password_verify(user->password_hash, current)) {
                throw ApiError{400, "当前密码错误", "INVALID_PASSWORD"};
            }
            if (auto problem = username_problem(name); !problem.empty()) {
                throw ApiError{400, problem, "INVALID_USERNAME"};
            }
            if (app.username_taken(name, user->id))
                throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
            if (!is_sha256_hex(next))
                throw ApiError{400, "密码格式不正确", "INVALID_PASSWORD_FORMAT"};
            user->username = name;
            user->password_hash = password_hash(next);
            user->needs_initial_setup = false;
            app.save_user(*user);
            return ok(json{{"user", app.user_json(*user, false)}}, "设置成功");
        });

    app.router.add("GET", "/api/v1/auth/captcha", Access::Public, [&app](Request&) {
        for (auto it = app.captchas.begin(); it != app.captchas.end();) {
            it = it->second.expires_at <= app.now() ? app.captchas.erase(it) : std::next(it);
        }
        std::string id = random_hex(16);
        app.captchas[id] = App::Captcha{app.now() + kCaptchaLifetime, false};
        return ok(json{{"captchaId", id}, {"type", "slider"}, {"expiresIn", kCaptchaLifetime}},
                  "获取成功");
    });

    app.router.add("POST", "/api/v1/auth/captcha/verify", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string id = trim(text_field(b, "captchaId"));
        auto it = app.captchas.find(id);
        if (it == app.captchas.end() || it->second.expires_at <= app.now() || it->second.solved) {
            throw ApiError{400, "验证码已过期，请刷新后重试", "CAPTCHA_EXPIRED"};
        }
        try {
            validate_track(b.contains("track") ? b["track"] : json(nullptr));
        } catch (const ApiError&) {
            app.captchas.erase(it);  // one attempt per captcha
            throw;
        }
        it->second.solved = true;
        it->second.expires_at = app.now() + kCaptchaLifetime;
        return ok(json{{"captchaId", id}, {"verified", true}}, "验证通过");
    });

    app.router.add("POST", "/api/v1/auth/register", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        NewUser u;
        u.username = trim(text_field(b, "username"));
        u.email = trim(text_field(b, "email"));
        u.wire_password = to_lower(text_field(b, "password"));
        u.nickname = trim(text_field(b, "nickname"));
        u.phone = trim(text_field(b, "phone"));
        if (app.service_setting("registrationRequiresApproval") == "true") {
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
        if (!u.nickname.empty()) {
            size_t w = nickname_width(u.nickname);
            if (w < 2)
                throw ApiError{400, "昵称至少2个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
            if (w > 20)
                throw ApiError{400, "昵称最多20个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
        }
        if (b.value("agreeToTerms", false) != true) {
            throw ApiError{400, "请阅读并同意用户协议和隐私政策", "TERMS_NOT_ACCEPTED"};
        }
        json phone_mode = app.public_config({"requirePhoneOnRegister"}, "");
        if (phone_mode.value("requirePhoneOnRegister", false) == true) {
            // Sign-up by SMS code needs the SMS sender, which this service does not have yet.
            throw ApiError{400, "手机验证码无效或已过期", "INVALID_PHONE_CODE"};
        }
        std::string captcha_id = trim(text_field(b, "captchaId"));
        auto cap = app.captchas.find(captcha_id);
        if (cap == app.captchas.end() || !cap->second.solved ||
            cap->second.expires_at <= app.now() || text_field(b, "captchaCode") != "1") {
            throw ApiError{400, "验证码无效或已过期，请重新验证", "CAPTCHA_REQUIRED"};
        }
        if (app.username_taken(u.username)) throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
        if (app.email_taken(u.email)) throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
        app.captchas.erase(cap);
        int64_t id = app.create_user(u);
        auto user = app.find_user(id);
        TokenPair pair = app.open_session(*user, trim(req.header("x-device-id")));
        return ok(signed_in_reply(app, *user, pair), "注册成功", 201);
    });

    // Which accounts share this install; the bearer token is the linked account's own.
    app.router.add(
        "POST", "/api/v1/auth/accounts/link", Access::Authenticated, [&app](Request& req) {
            json b = req.json_body();
            std::string install = trim(text_field(b, "installId"));
            if (install.size() < 8 || install.size() > 128) {
                throw ApiError{400, "安装标识无效", "INVALID_INSTALL_ID"};
            }
            std::string body_token = trim(text_field(b, "accessToken"));
            if (!body_token.empty()) {
                AccessClaims claims;
                if (app.signer->verify(body_token, claims) != TokenVerdict::Ok ||
                    claims.user_id != req.caller->user_id) {
                    throw ApiError{400, "令牌与账号不匹配", "TOKEN_MISMATCH"};
                }
            }
            app.db
                .prepare(
                    "INSERT INTO account_links(install_id, user_id, linked_at) VALUES(?,?,?) "
                    "ON CONFLICT(install_id, user_id) DO UPDATE SET linked_at = excluded.linked_at")
                .bind(1, install)
                .bind(2, req.caller->user_id)
                .bind(3, app.now())
                .run();
            json members = json::array();
            auto st = app.db.prepare(
                "SELECT user_id FROM account_links WHERE install_id = ? ORDER BY linked_at");
            st.bind(1, install);
            while (st.step()) members.push_back(std::to_string(st.integer(0)));
            return ok(json{{"installId", install}, {"members", members}});
        });

    app.router.add(
        "POST", "/api/v1/auth/accounts/unlink", Access::Authenticated, [&app](Request& req) {
            json b = req.json_body();
            std::string install = trim(text_field(b, "installId"));
            std::string target = trim(b.contains("userId") && b["userId"].is_number_integer()
                                          ? std::to_string(b["userId"].get<int64_t>())
                                          : text_field(b, "userId"));
            int64_t target_id = 0;
            try {
                target_id = target.empty() ? req.caller->user_id : std::stoll(target);
            } catch (...) {
                throw ApiError{400, "用户ID无效", "INVALID_USER_ID"};
            }
            // Only an account of the same install (or the account itself) may remove a link.
            if (target_id != req.caller->user_id) {
                auto st = app.db.prepare(
                    "SELECT 1 FROM account_links WHERE install_id = ? AND user_id = ?");
                st.bind(1, install).bind(2, req.caller->user_id);
                if (!st.step()) throw ApiError{403, "无权解除该账号的关联", "NOT_LINKED"};
            }
            app.db.prepare("DELETE FROM account_links WHERE install_id = ? AND user_id = ?")
                .bind(1, install)
                .bind(2, target_id)
                .run();
            json members = json::array();
            auto st = app.db.prepare(
                "SELECT user_id FROM account_links WHERE install_id = ? ORDER BY linked_at");
            st.bind(1, install);
            while (st.step()) members.push_back(std::to_string(st.integer(0)));
            return ok(json{{"installId", install}, {"members", members}});
        });
}

}  // namespace velnor::ds
