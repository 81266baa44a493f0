/*
 * Ties the stores, the routes and the request path into one object. The constructor opens the
 * database, builds the stores on it and registers routes that keep references to those members, so
 * the object must outlive every route call. A request enters through `handle`, which picks a
 * branch by method and path, turns exceptions into error replies and adds the CORS headers last.
 * Object uploads take another way: a plan is made from the request head, and a second call
 * finishes it once the body has arrived. Timed work goes through `later`, and the red-packet sweep
 * keeps itself going by scheduling its next run.
 */
#include "app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "approvals.hpp"
#include "crypto.hpp"
#include "enterprise_access.hpp"
#include "log.hpp"
#include "routes.hpp"
#include "social.hpp"
#include "routes_wallet.hpp"

namespace fs = std::filesystem;

namespace velnor::ds {

namespace {

// Runs while `db_` is being initialised, so the folder exists before any store touches it.
// Permissions are replaced on each start, which also narrows a folder that was created earlier
// with wider access.
fs::path open_data_folder(const fs::path& dir) {
    if (dir.empty()) throw std::runtime_error("a data folder is required (--data <dir>)");
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    return dir / "devservice.sqlite3";
}

// Reads a small secret file, or creates it (0600) with `make()` when it does not exist yet.
std::string read_or_create_secret(const fs::path& file, const std::function<std::string()>& make) {
    {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::string value((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            // The file is written with a line break that is not part of the secret, so "abc\n"
            // must read back as "abc" to equal the value returned when it was created.
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            if (!value.empty()) return value;
        }
    }
    // Reached when the file is missing, cannot be opened for reading or holds nothing but line
    // breaks; in each case a new value replaces the content.
    std::string value = make();
    // The mode passed to `open` counts only when the file is created; the `fchmod` that follows
    // narrows one that already existed.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + file.string());
    ::fchmod(fd, 0600);
    std::string line = value + "\n";
    // A short write counts as a failure too, so the service does not go on with a secret that is
    // only partly on disk.
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        throw std::runtime_error("cannot write " + file.string());
    }
    ::close(fd);
    return value;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The length check must come first: with a suffix longer than the text, the unsigned subtraction
// would wrap around.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Gives one spelling to paths that differ in prefix or trailing slash: "messages/" becomes
// "/api/v1/messages", while "/api/v1/messages" stays as it is.
std::string normalise_api_path(std::string path) {
    if (!starts_with(path, "/")) path = "/" + path;
    if (!starts_with(path, "/api/")) path = "/api/v1" + path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here, so a
// store must be declared after everything it is built from. `o` and `clock_seconds` are moved from
// at the start; later entries have to read `opts_` and `clock_` instead.
App::App(Options o, std::function<int64_t()> clock_seconds)
    : opts_(std::move(o)),
      clock_(std::move(clock_seconds)),
      db_(open_data_folder(opts_.data_dir)),
      config_(db_, opts_.text_key),
      users_(db_, clock_),
      sessions_(
          db_, clock_, users_,
          read_or_create_secret(opts_.data_dir / "token-secret", [] { return random_hex(32); })),
      outbox_(clock_),
      codes_(clock_),
      captchas_(clock_),
      operations_(clock_),
      contacts_(db_, clock_),
      messages_(db_, clock_),
      groups_(db_, clock_),
      realtime_(clock_),
      messaging_(clock_, users_, messages_, contacts_, config_, realtime_),
      reports_(db_, clock_),
      badges_(messaging_, sessions_, realtime_),
      push_tokens_(db_, clock_),
      inbox_(db_, clock_),
      search_(db_, clock_),
      enterprises_(db_, clock_),
      support_(db_, clock_),
      feedback_(db_, clock_),
      objects_(db_, clock_, opts_.data_dir / "objects"),
      history_(db_, clock_),
      favorites_(db_, clock_),
      calendar_(db_, clock_),
      attendance_(db_, clock_),
      approvals_(db_, clock_),
      ledger_(db_, clock_),
      wallet_orders_(ledger_),
      red_packets_(ledger_),
      sms_(ledger_) {
    if (opts_.web_dir) web_.emplace(*opts_.web_dir);
    // Without the test option the route functions get a null hook router and have nowhere to
    // register hooks.
    Routes routes{api_, opts_.test_hooks ? &hooks_ : nullptr};
    add_config_routes(routes, config_);
    add_auth_routes(routes, clock_, users_, sessions_, outbox_);
    add_signup_routes(routes, config_, users_, sessions_, outbox_, codes_, captchas_, realtime_);
    add_user_routes(routes, users_, profile_fanout(contacts_, enterprises_, messages_, realtime_));
    add_user_profile_routes(routes, users_, contacts_, enterprises_);
    add_account_routes(routes, config_, users_, sessions_, outbox_, codes_, operations_, realtime_,
                       messages_);
    add_device_routes(routes, sessions_, realtime_);
    add_ws_routes(routes, realtime_, users_);
    add_contact_routes(routes, {users_, contacts_, enterprises_, messaging_, inbox_, realtime_});
    add_message_routes(routes, messaging_);
    add_conversation_routes(routes, messaging_);
    add_group_routes(routes, messaging_, groups_, config_, inbox_);
    add_diagnostics_routes(routes, clock_, reports_);
    // The origin is read through a function at call time, because it is set only after
    // construction, once the port is known.
    add_update_routes(routes, updates_, [this] { return listen_origin_; });
    add_badge_routes(routes, badges_, sessions_);
    add_push_routes(routes, push_tokens_, users_);
    add_inbox_routes(routes, inbox_, users_, realtime_);
    add_moderation_routes(routes, inbox_);
    // `inbox_` is declared after `badges_` and does not exist yet when `badges_` is built, so it
    // is handed over here.
    badges_.set_inbox(&inbox_);
    badges_.set_contacts(&contacts_);
    add_link_preview_routes(routes);
    add_search_routes(routes, users_, messaging_, contacts_, search_, groups_);
    add_enterprise_routes(routes, {enterprises_, users_, messaging_, inbox_, realtime_, operations_});
    add_support_routes(routes, support_, users_, messaging_);
    add_feedback_routes(routes, feedback_, messaging_, inbox_, captchas_, social_author_lookup(db_, clock_));
    add_favorite_routes(routes, favorites_);
    add_call_routes(routes, db_, messaging_, contacts_, realtime_, users_);
    add_bot_routes(routes, messaging_, users_, [this](int64_t ms, std::function<void()> fn) { later(ms, std::move(fn)); });
    add_social_routes(routes, {db_, clock_, users_, contacts_, inbox_, realtime_, config_, favorites_});
    // The returned handle is kept in a member declared after `support_`. Members are destroyed in
    // reverse order, so this object lets go of the handle before the store its function reads is
    // gone.
    cs_flag_ = install_customer_service_flag(
        [this](const std::string& user_id) { return support_.feature_enabled(user_id); });
    add_sticker_hooks(routes, config_);
    geocoder_.add_hooks(routes);
    add_seed_hooks(routes, users_, sessions_, messaging_);
    add_storage_routes(routes, objects_, messaging_, [this] { return listen_origin_; });
    add_history_routes(routes, history_);
    add_calendar_routes(routes, calendar_, inbox_, realtime_);
    add_attendance_routes(routes, attendance_, enterprises_, users_);
    add_approval_routes(routes, {approvals_, enterprises_, users_, inbox_, realtime_, attendance_, badges_});
    add_wallet_routes(routes, {ledger_, wallet_orders_, users_, contacts_, objects_},
                      [this] { refund_due_red_packets(red_packets_, messaging_, config_); });
    add_redpacket_routes(routes, red_packets_, messaging_, config_);
    add_sms_routes(routes, sms_);
    install_browsing_history(&history_);
    messaging_.listen();
    messaging_.on_unread_changed([this](const std::vector<std::string>& ids) { badges_.unread_changed(ids); });
    // A configured key that cannot be read or parsed ends construction with an exception, so a
    // wrong path shows at start and not at the first update request.
    if (opts_.update_key) {
        std::ifstream in(*opts_.update_key, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the update key " + opts_.update_key->string());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        auto signer = UpdateSigner::from_key_file_text(text, error);
        if (!signer) throw std::runtime_error("the update key " + opts_.update_key->string() + ": " + error);
        updates_.set_signer(std::move(signer));
    }
    if (opts_.test_hooks) add_control_hooks(hooks_, controls_);
}

// Errors stop here and are logged, so one failed minute does not reach the caller's timer.
void App::tick() {
    try {
        give_calendar_reminders(calendar_, inbox_, realtime_);
    } catch (const std::exception& e) {
        log_line(std::string("minute check failed: ") + e.what());
    }
}

// Schedules one sweep, which schedules the next. The generation is the value current when the loop
// began: if a second scheduler raises it from 1 to 2, the waiting run of loop 1 sees the
// difference and returns, and only loop 2 goes on.
void App::sweep_soon(uint64_t generation) {
    constexpr int64_t kSweepMs = 2000;
    later(kSweepMs, [this, generation] {
        // A scheduler replaced or removed since: this loop ends, the new one (if any) goes on.
        if (!scheduler_ || generation != sweep_generation_) return;
        // Caught inside the loop, since an exception leaving this function would skip the call
        // that schedules the next run.
        try {
            refund_due_red_packets(red_packets_, messaging_, config_);
        } catch (const std::exception& e) {
            log_line(std::string("red-packet sweep failed: ") + e.what());
        }
        // Called after the work is done, so sweeps do not overlap and the pause between them is
        // two seconds plus the time the sweep took.
        sweep_soon(generation);
    });
}

// Decides by the parts of the origin, not by a search in the text. The service's own origin is
// compared exactly as set; others are lower-cased first and must have a known scheme or a loopback
// host.
bool App::origin_allowed(const std::string& origin) const {
    // Browsers send the text "null" for pages without a usable origin, such as sandboxed frames,
    // so it cannot identify a page.
    if (origin.empty() || origin == "null") return false;
    if (!listen_origin_.empty() && origin == listen_origin_) return true;
    auto sep = origin.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = to_lower(origin.substr(0, sep));
    std::string host = to_lower(origin.substr(sep + 3));
    // An origin has no path, so a host part with a slash in it is refused, even if the slash is
    // only a trailing one.
    if (host.empty() || host.find('/') != std::string::npos) return false;
    // The desktop shell's own schemes.
    if (scheme == "velnor" || scheme == "hotbundle") return true;
    if (scheme != "http" && scheme != "https") return false;
    // Takes the port off: "localhost:5173" becomes "localhost" and "[::1]:5173" becomes "[::1]".
    // IPv6 needs its own branch because the address itself contains colons. Without a closing
    // bracket, `npos + 1` is 0, the name becomes empty and matches nothing.
    std::string name = host;
    if (name.starts_with("[")) {
        name = name.substr(0, name.find(']') + 1);
    } else if (auto colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    // Loopback pages (the devservice itself on another name, the dev server) and the shell's
    // ".localhost" hosts.
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]" ||
           ends_with(name, ".localhost");
}

// Echoes the one origin that asked instead of a wildcard, and `Vary` keeps caches from giving that
// answer to another origin. For an origin that is not allowed no header is added, and the browser
// withholds the reply from the page.
void App::add_cors(const Request& req, Response& res) const {
    std::string origin = req.header("origin");
    if (!origin_allowed(origin)) return;
    res.headers.emplace_back("Access-Control-Allow-Origin", origin);
    res.headers.emplace_back("Vary", "Origin");
    res.headers.emplace_back("Access-Control-Expose-Headers", "ETag, Content-Disposition");
}

// Uses the same path prefix as `handle`, so the limit comes from the router that will serve the
// request.
size_t App::body_limit(const std::string& method, const std::string& path) const {
    if (starts_with(path, "/__test/")) return hooks_.body_limit(method, path);
    return api_.body_limit(method, path);
}

namespace {
// Text the service may echo into JSON is UTF-8; anything else is refused at the door.
void check_request_text(const Request& req) {
    // Dumping JSON throws on invalid UTF-8 by default, so such text echoed in a reply would end as
    // an internal error instead of a clear 400.
    bool ok = valid_utf8(req.path);
    for (const auto& [k, v] : req.query) ok = ok && valid_utf8(k) && valid_utf8(v);
    if (!ok) throw ApiError{400, "请求地址含有无效字符（须为 UTF-8）", "INVALID_ENCODING"};
}
}  // namespace

// The branches are tried in order and the first match answers. The handlers that return an
// optional pass a request on by returning nothing, which is why they stand after the fixed
// prefixes and before the web build.
Response App::handle(Request& req) {
    Response res;
    try {
        check_request_text(req);
        // A preflight is answered here for any path, before routing or authentication, because
        // browsers send it without credentials. An origin that is not allowed still gets the 204,
        // but without the headers that would let the real request go out.
        if (req.method == "OPTIONS") {
            res = text_reply(204, "text/plain", "");
            std::string origin = req.header("origin");
            if (origin_allowed(origin)) {
                res.headers.emplace_back("Access-Control-Allow-Methods",
                                         "GET, POST, PUT, PATCH, DELETE, OPTIONS");
                // Only the headers the client sends are admitted.
                static const char* allowed[] = {"authorization",
                                                "content-type",
                                                "x-locale",
                                                "x-account-install-id",
                                                "x-skip-browsing-history",
                                                "x-requested-with"};
                // Each requested name is trimmed, lower-cased and checked, and only the admitted
                // ones are returned: "Content-Type, X-Device-Id, X-Foo" yields "content-type,
                // x-device-id". When none is left, the header is omitted.
                std::string asked = req.header("access-control-request-headers");
                std::string admit;
                std::stringstream ss(asked);
                std::string item;
                while (std::getline(ss, item, ',')) {
                    auto b = item.find_first_not_of(" \t");
                    auto e = item.find_last_not_of(" \t");
                    if (b == std::string::npos) continue;
                    std::string name = to_lower(item.substr(b, e - b + 1));
                    bool ok = starts_with(name, "x-device-");
                    for (const char* a : allowed) ok = ok || name == a;
                    if (ok) admit += (admit.empty() ? "" : ", ") + name;
                }
                if (!admit.empty()) res.headers.emplace_back("Access-Control-Allow-Headers", admit);
                res.headers.emplace_back("Access-Control-Max-Age", "600");
            }
        } else if (starts_with(req.path, "/__test/")) {
            res = handle_test_hook(req);
        } else if (is_object_path(req.path)) {
            res = req.method == "GET" || req.method == "HEAD" ? read_object(objects_, req)
                                                              : object_error(405, "MethodNotAllowed", "The method is not allowed.");
        } else if (req.path == "/api" || starts_with(req.path, "/api/")) {
            res = dispatch_api(req);
        } else if (auto hosted = handle_code_host(req, listen_origin_)) {
            res = std::move(*hosted);
        } else if (auto place = geocoder_.handle(req)) {
            res = std::move(*place);
        } else if (web_ && (req.method == "GET" || req.method == "HEAD")) {
            bool wants_html = req.header("accept").find("text/html") != std::string::npos;
            auto served = web_->serve(req.path, wants_html);
            res = served ? std::move(*served)
                         : text_reply(404, "text/plain; charset=utf-8", "Not found\n");
        } else {
            res = text_reply(404, "text/plain; charset=utf-8", "Not found\n");
        }
    } catch (const ApiError& e) {
        res = fail(e.status, e.message.empty() ? default_text_for(e.status) : e.message,
                   e.error_code, e.data);
    } catch (const json::exception& e) {
        // A field of the wrong type read as another (`value("x", false)` on a text): the caller's
        // fault, not the service's.
        log_line(std::string("refused body on ") + req.method + " " + req.path + ": " + e.what());
        res = fail(400, "请求参数类型错误", "INVALID_FIELD_TYPE");
    } catch (const std::exception& e) {
        // The exception text goes to the log only; the caller gets a general message. This handler
        // must stay last, since JSON errors derive from `std::exception` too and would otherwise
        // be answered with 500.
        log_line(std::string("internal error on ") + req.method + " " + req.path + ": " + e.what());
        res = fail(500, default_text_for(500), "INTERNAL_ERROR");
    }
    // Placed after the handlers so that error replies carry the headers as well; without them a
    // page on another origin could not read the status or the message.
    add_cors(req, res);
    return res;
}

// Any exception while planning becomes a refusal inside the plan, so the server has a single field
// to check before it reads the body.
ObjectPutPlan App::plan_object_put(const Request& head) {
    ObjectPutPlan plan;
    try {
        // The qualified name is needed: unqualified, it would find this member function instead of
        // the free one.
        plan = velnor::ds::plan_object_put(objects_, head);
    } catch (const std::exception& e) {
        plan.refusal = object_error(400, "InvalidArgument", "Invalid request.");
    }
    // Only a refusal is a reply already; an accepted upload gets its CORS headers in
    // `finish_object_put`.
    if (plan.refusal) add_cors(head, *plan.refusal);
    return plan;
}

Response App::finish_object_put(const Request& head, const ObjectPutPlan& plan) {
    Response res;
    try {
        res = velnor::ds::finish_object_put(objects_, plan);
    } catch (const std::exception& e) {
        log_line(std::string("object store failed: ") + e.what());
        // The staged body is given up when storing fails, so a failed upload does not leave it
        // behind.
        objects_.discard(plan.staged);
        res = object_error(500, "InternalError", "We encountered an internal error. Please try again.");
    }
    add_cors(head, res);
    return res;
}

Response App::dispatch_api(Request& req) {
    // The normalised path serves only to match forced test replies; the router gets the request
    // unchanged.
    std::string path = normalise_api_path(req.path);
    std::optional<Interception> forced;
    if (opts_.test_hooks) {
        // A forced reply has two forms. One answers at once, before routing and authentication.
        // The other lets the route run with all its effects and replaces only its reply, as if the
        // true answer had been lost on the way; it applies only if the route is found and returns
        // without throwing.
        forced = controls_.intercept(req.method, path);
        if (forced && !forced->after_route) return std::move(forced->reply);
    }
    auto match = api_.find(req);
    if (!match.handler) {
        if (match.path_known) return fail(405, "不支持的请求方法", "METHOD_NOT_ALLOWED");
        return fail(404, "接口不存在", "NOT_FOUND");
    }
    if (match.access == Access::Authenticated) {
        // Comes before the body is parsed, so a caller who is turned away here does not cause that
        // work.
        req.caller = sessions_.authenticate(req.header("authorization"));
    }
    req.parse_body();
    Response res = (*match.handler)(req);
    return forced ? std::move(forced->reply) : res;
}

// Both the option and a loopback peer are required. Otherwise the reply is the same plain 404 an
// unknown path gets, which does not reveal that hooks exist.
Response App::handle_test_hook(Request& req) {
    if (!opts_.test_hooks || !req.loopback) {
        return text_reply(404, "text/plain; charset=utf-8", "Not found\n");
    }
    auto match = hooks_.find(req);
    if (!match.handler) return fail(404, "no such test hook", "NOT_FOUND");
    req.parse_body();
    return (*match.handler)(req);
}

// Does nothing once any user exists, so a restart adds no second pair. The plain passwords exist
// only in the returned list and the caller has to show them then.
std::vector<std::pair<std::string, std::string>> App::seed_demo_accounts() {
    std::vector<std::pair<std::string, std::string>> out;
    if (!users_.empty()) return out;
    const std::pair<const char*, const char*> demo[] = {{"demo1", "演示用户一"},
                                                        {"demo2", "演示用户二"}};
    std::vector<std::string> ids;
    for (const auto& [name, nick] : demo) {
        std::string password = random_password(10);
        NewUser u;
        u.username = name;
        u.email = std::string(name) + "@demo.invalid";
        // The account is created from the SHA-256 of the password, not from the password itself.
        u.wire_password = sha256_hex(password);
        u.nickname = nick;
        ids.push_back(users_.create(u));
        out.emplace_back(name, password);
    }
    // Both accounts must exist first, and the conversation must exist before the sender's
    // membership in it can be looked up for the message.
    ConversationRow c = messaging_.private_with(ids[0], ids[1]);
    Outgoing hello;
    hello.content = "你好！这是一条演示消息。";
    messaging_.send(Caller{ids[0], {}}, messaging_.member_of(c.id, ids[0]), hello);
    return out;
}

}  // namespace velnor::ds
