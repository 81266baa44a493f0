// The caller's browsing history: pages of records, deleting one, clearing all or one type.
// Hooks add records for a user (the pages that write them come with their features).
#include "routes.hpp"
#include "store_history.hpp"

namespace velnor::ds {

void add_history_routes(Routes r, HistoryStore& history) {
    r.api.add("GET", "/api/v1/history", Access::Authenticated, [&history](Request& req) {
        int64_t page = req.query_int("page", 1, 1, 100000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        // Filled in by history.page, which the loop header calls once before the first record, so
        // it is set by the time the answer is built.
        bool more = false;
        json records = json::array();
        for (const auto& rec : history.page(req.caller->user_id, page, limit, more)) records.push_back(HistoryStore::to_json(rec));
        return ok({{"records", records}, {"hasMore", more}});
    });

    // Registered ahead of the :id route, whose pattern would also fit this path with "clear" as
    // the id.
    r.api.add("DELETE", "/api/v1/history/clear", Access::Authenticated, [&history](Request& req) {
        int64_t n = history.clear(req.caller->user_id, req.query_value("type"));
        return ok({{"deleted", n}}, "已清空");
    });

    r.api.add("DELETE", "/api/v1/history/:id", Access::Authenticated, [&history](Request& req) {
        // The caller's id goes along with the record id, and a failed removal answers 404.
        if (!history.remove(req.caller->user_id, req.params.at("id"))) throw ApiError{404, "记录不存在", "NOT_FOUND"};
        return ok(nullptr, "已删除");
    });

    if (!r.hooks) return;
    r.hooks->add("POST", "/__test/history", Access::Public, [&history](Request& req) {
        json b = req.json_body();
        // Gives an empty string for a field that is missing or not a string, so a numeric userId
        // is refused below like a missing one.
        auto s = [&](const char* k) { return b.contains(k) && b[k].is_string() ? b[k].get<std::string>() : std::string(); };
        if (s("userId").empty() || s("type").empty()) throw ApiError{400, "userId and type required"};
        // The fields are given by position, so their order must follow the record type.
        history.add(s("userId"), {"", s("type"), s("targetId"), s("title"), s("description"), s("thumbnail"), s("path"), 0});
        return ok();
    });
}

}  // namespace velnor::ds
