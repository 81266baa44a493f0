// Favourites: the caller keeps, lists and removes their own records; nobody reaches another's.
#include "routes.hpp"
#include "store_favorites.hpp"

namespace velnor::ds {

namespace {

// 1,048,576 bytes; a body of exactly this size still passes, as the check refuses only larger
// ones.
constexpr size_t kMaxRecordBytes = 1024 * 1024;

// "all" is not a type: the listing accepts it as a filter, but a record can't be stored with it.
bool known_type(const std::string& type) { return type == "chat" || type == "article" || type == "moment"; }

// Integer ids become text, so 42 and "42" are stored alike and match the same query value later. A
// missing key or another kind of value, such as a fraction or null, gives an empty string.
std::string text_of(const json& b, const char* key) {
    if (!b.contains(key)) return {};
    if (b[key].is_string()) return b[key].get<std::string>();
    if (b[key].is_number_integer()) return std::to_string(b[key].get<int64_t>());
    return {};
}

// The record as stored: the known keys only, each of its expected shape.
json favorite_from(const json& b) {
    std::string type = text_of(b, "type");
    if (!known_type(type)) throw ApiError{400, "收藏类型无效", "INVALID_TYPE"};
    json out = {{"type", type},
                {"subType", text_of(b, "subType")},
                {"sourceId", text_of(b, "sourceId")},
                {"conversationId", text_of(b, "conversationId")}};
    // These three keys are always present as objects, so readers need no type check; a wrong shape
    // is replaced, not refused.
    for (const char* key : {"content", "author", "navigate"}) {
        out[key] = b.contains(key) && b[key].is_object() ? b[key] : json::object();
    }
    std::string target_type = text_of(b, "targetType");
    std::string target_id = text_of(b, "targetId");
    // The target falls back to the record itself: type "article" with sourceId 7 and no target
    // gives targetType "article" and targetId "7".
    out["targetType"] = target_type.empty() ? type : target_type;
    out["targetId"] = target_id.empty() ? out["sourceId"].get<std::string>() : target_id;
    return out;
}

}  // namespace

void add_favorite_routes(Routes r, FavoriteStore& favorites) {
    r.api.add("POST", "/api/v1/favorites", Access::Authenticated, [&favorites](Request& req) {
        // The size is checked before the body is parsed, so an oversized one costs no JSON work.
        if (req.body.size() > kMaxRecordBytes) throw ApiError{413, "收藏内容过大", "PAYLOAD_TOO_LARGE"};
        json record = favorite_from(req.json_body());
        return ok(favorites.add(req.caller->user_id, std::move(record)), "收藏成功");
    });

    r.api.add("GET", "/api/v1/favorites", Access::Authenticated, [&favorites](Request& req) {
        FavoriteQuery q;
        q.page = req.query_int("page", 1, 1, 1'000'000);
        q.limit = req.query_int("limit", 20, 1, 100);
        q.type = req.query_value("type");
        if (!q.type.empty() && q.type != "all" && !known_type(q.type)) throw ApiError{400, "收藏类型无效", "INVALID_TYPE"};
        // After validation "all" is the same as no type: an empty type means no filter.
        if (q.type == "all") q.type.clear();
        q.keyword = req.query_value("keyword");
        auto [list, more] = favorites.list(req.caller->user_id, q);
        return ok(json{{"list", list}, {"hasMore", more}, {"page", q.page}, {"limit", q.limit}}, "获取成功");
    });

    r.api.add("DELETE", "/api/v1/favorites/:id", Access::Authenticated, [&favorites](Request& req) {
        // Passing the caller's id along makes another user's record look like a missing one.
        if (!favorites.remove(req.caller->user_id, req.params.at("id"))) throw ApiError{404, "收藏不存在", "NOT_FOUND"};
        return ok(nullptr, "已取消收藏");
    });

    r.api.add("DELETE", "/api/v1/favorites", Access::Authenticated, [&favorites](Request& req) {
        std::string target_type = req.query_value("targetType");
        std::string target_id = req.query_value("targetId");
        // Both parts are required, so a bare DELETE on the collection is refused and can't be read
        // as "remove everything".
        if (target_type.empty() || target_id.empty()) throw ApiError{400, "缺少收藏目标", "MISSING_TARGET"};
        if (favorites.remove_by_target(req.caller->user_id, target_type, target_id) == 0) {
            throw ApiError{404, "收藏不存在", "NOT_FOUND"};
        }
        return ok(nullptr, "已取消收藏");
    });
}

}  // namespace velnor::ds
