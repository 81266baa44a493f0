/*
 * Serves configuration from two key-value tables: public values held as JSON text, and internal
 * settings held as plain strings. Public lookups fall back to built-in defaults, which are never
 * written to the database. The text key is settled in the constructor and then answered from
 * memory; it comes from the start flag, from the saved setting, or is newly generated, in that
 * order.
 */
#include "store_config.hpp"

#include "crypto.hpp"

namespace velnor::ds {

namespace {

const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE IF NOT EXISTS service_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS public_config(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)SQL"},
};

// Public configuration values the service publishes when the data folder sets none.
const json& config_defaults() {
    // Built on the first call and shared by reference afterwards. The texts without a language
    // suffix also serve every language that has no entry of its own: "en" does not match "en-US"
    // and gets the plain text.
    static const json defaults = {
        {"termsVersion", "1.0"},
        {"termsHtml",
         "<h2>用户协议</h2><p>欢迎使用本服务。使用即表示您同意遵守本协议及相关法律法规，"
         "不得利用本服务发布违法或侵害他人权益的内容。</p>"},
        {"termsHtml:en-US",
         "<h2>Terms of Service</h2><p>Welcome. By using this service you agree to follow these "
         "terms and the applicable laws, and not to publish unlawful content or content that "
         "harms others.</p>"},
        {"privacyHtml",
         "<h2>隐私政策</h2><p>我们仅为提供服务而处理您的账号信息和消息，不会出售您的个人信息。</"
         "p>"},
        {"privacyHtml:en-US",
         "<h2>Privacy Policy</h2><p>We process your account data and messages only to provide the "
         "service and never sell your personal information.</p>"},
        {"minPasswordLength", 6},
        {"passwordRule", "alphanumeric"},
        {"allowPendingUserLogin", true},
        {"requirePhoneOnRegister", false},
        {"allowSamePhoneBind", false},
        {"allowViewGroupMemberProfile", true},
        {"allowGroupStaffViewMemberProfile", true},
    };
    return defaults;
}

}  // namespace

ConfigStore::ConfigStore(Db& db, std::string fixed_text_key)
    : db_(db), fixed_text_key_(std::move(fixed_text_key)) {
    migrate(db_, "config", kSteps);
    if (!fixed_text_key_.empty()) {
        text_key_ = fixed_text_key_;
        return;
    }
    // The tables must exist by now, hence the migration first. A key generated here is saved by
    // `set_text_key`, so the next start finds the same one.
    text_key_ = service_setting("textKey");
    if (text_key_.empty()) set_text_key(random_hex(24));
}

json ConfigStore::public_config(const std::vector<std::string>& keys, const std::string& lang) {
    json out = json::object();
    const json& defaults = config_defaults();
    for (const auto& key : keys) {
        // The colon separates key and language, so a variant such as "termsHtml:en-US" can be
        // reached only through `lang`, not asked for by name.
        if (key.empty() || key.find(':') != std::string::npos) continue;
        std::vector<std::string> candidates;
        if (!lang.empty()) candidates.push_back(key + ":" + lang);
        candidates.push_back(key);
        bool found = false;
        // All stored candidates are tried before any default, so a stored "termsHtml" wins even
        // over the built-in "termsHtml:en-US".
        for (const auto& c : candidates) {
            auto st = db_.prepare("SELECT value FROM public_config WHERE key = ?");
            st.bind(1, c);
            if (st.step()) {
                json v = json::parse(st.text(0), nullptr, false);
                // A stored text that is not valid JSON is passed on as a plain string.
                out[key] = v.is_discarded() ? json(st.text(0)) : v;
                found = true;
                break;
            }
        }
        if (found) continue;
        for (const auto& c : candidates) {
            // A key with neither a stored value nor a default is left out of the answer, not set
            // to null.
            if (defaults.contains(c)) {
                out[key] = defaults[c];
                break;
            }
        }
    }
    return out;
}

// Values are stored as JSON text, quotes included, so the string "1.0" reads back as a string and
// not as a number. Deleting the row on null lets the built-in default show again.
void ConfigStore::set_public_config(const std::string& key, const json& value) {
    if (value.is_null()) {
        db_.prepare("DELETE FROM public_config WHERE key = ?").bind(1, key).run();
        return;
    }
    db_.prepare(
           "INSERT INTO public_config(key, value) VALUES(?, ?) "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, key)
        .bind(2, value.dump())
        .run();
}

// An empty result stands for a missing key and for a stored empty value alike; the constructor
// relies on this to decide whether to generate a text key.
std::string ConfigStore::service_setting(const std::string& key) {
    auto st = db_.prepare("SELECT value FROM service_settings WHERE key = ?");
    st.bind(1, key);
    return st.step() ? st.text(0) : std::string();
}

void ConfigStore::set_service_setting(const std::string& key, const std::string& value) {
    db_.prepare(
           "INSERT INTO service_settings(key, value) VALUES(?, ?) "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
        .bind(1, key)
        .bind(2, value)
        .run();
}

void ConfigStore::set_text_key(const std::string& key) {
    // The key in memory changes even when a start flag was given, but then only for the life of
    // this object.
    text_key_ = key;
    if (!fixed_text_key_.empty()) return;  // a start flag wins and is not written down
    set_service_setting("textKey", key);
}

}  // namespace velnor::ds
