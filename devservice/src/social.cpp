/*
 * Registers the three social route groups on one shared set of dependencies and provides helpers
 * for author lookup, display names, word filtering, notices and link checks. The helpers hold no
 * state of their own; they read and write through the stores passed in.
 */
#include "social.hpp"

#include <memory>

#include "crypto.hpp"
#include "realtime.hpp"
#include "store_config.hpp"
#include "store_articles.hpp"
#include "store_inbox.hpp"
#include "store_moments.hpp"
#include "store_users.hpp"

namespace velnor::ds {

void add_social_routes(Routes r, SocialDeps d) {
    add_moment_routes(r, d);
    add_article_routes(r, d);
    add_discover_routes(r, d);
}

ContentAuthorOf social_author_lookup(Db& db, const Clock& clock) {
    // The returned function outlives this call, so it shares ownership of both stores. They work
    // on `db` and `clock`, which must live as long as that function.
    auto moments = std::make_shared<MomentStore>(db, clock);
    auto articles = std::make_shared<ArticleStore>(db, clock);
    return [moments, articles](const std::string& type, const std::string& id) -> std::string {
        auto author = [](const auto& row) { return row ? row->author_id : std::string(); };
        if (type == "moment") return author(moments->find(id));
        if (type == "moment_comment") return author(moments->find_comment(id));
        if (type == "article") return author(articles->find(id));
        if (type == "article_comment") return author(articles->find_comment(id));
        return "";
    };
}

std::string social_name(UserStore& users, const std::string& user_id) {
    auto u = users.find(user_id);
    if (!u) return {};
    return u->nickname.empty() ? u->username : u->nickname;
}

bool social_filtered(ConfigStore& config, const std::string& text) {
    // Parsing without exceptions turns malformed settings into a non-array, which filters nothing.
    json words = json::parse(config.service_setting("filteredWords"), nullptr, false);
    if (!words.is_array()) return false;
    std::string lowered = to_lower(text);
    for (const auto& w : words) {
        // An empty word would be found in every text and filter them all.
        if (!w.is_string() || w.get<std::string>().empty()) continue;
        if (lowered.find(to_lower(w.get<std::string>())) != std::string::npos) return true;
    }
    return false;
}

void social_notice(SocialDeps& d, const std::string& user_id, const std::string& type, const std::string& title,
                   const std::string& body, const json& payload) {
    NewInboxItem n;
    n.type = type;
    n.title = title;
    n.body = body;
    n.payload = payload;
    json item = d.inbox.to_json(d.inbox.create(user_id, n));
    d.realtime.push(user_id, d.realtime.frame("inbox_notification_created", {{"notification", item}}));
}

bool social_link_allowed(const std::string& url, bool in_app_too) {
    std::string lower = to_lower(url);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return url.size() > 8;
    // Browsers read "//host" and "/\host" as another site's address, so a second slash of either
    // kind is refused.
    return in_app_too && url.size() > 1 && url[0] == '/' && url[1] != '/' && url[1] != '\\';
}

}  // namespace velnor::ds
