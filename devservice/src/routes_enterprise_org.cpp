// An enterprise's organisation: the department tree, ranks (codes unique, up to 10 characters,
// levels 1 to 99) and positions. Reading needs a department right; changing needs
// "department.manage".
#include <map>
#include <set>

#include "enterprise_access.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Serves an enterprise's departments, ranks and positions as create, read, update and delete
// handlers. Each one loads the caller's context, checks a right, validates the body into a row and
// only then calls the store, so a refused request writes nothing. Departments are stored flat with
// a parent id; tree nests them for reading and subtree collects a branch for the move and delete
// checks. Member counts are not stored but computed from active members on request. This constant
// lists the two rights, either of which is meant to allow reading.
const char* kOrgRead = "department.view|department.manage";
// An empty category is also accepted, as fill_rank tests this set only for non-empty text.
const std::set<std::string> kRankCategories = {"professional", "management", "technical", "sales", "support"};

// Treats a missing field and one of only whitespace alike, answering with the caller's own
// message. The result is trimmed and never empty.
std::string required_text(const json& b, const char* key, size_t max, const char* missing) {
    auto v = bounded_text(b, key, max);
    std::string t = v ? trim(*v) : "";
    if (t.empty()) throw ApiError{400, missing, "FIELD_REQUIRED"};
    return t;
}

// The sort key arrives as `sortOrder` or `order`.
std::optional<int64_t> sort_key(const json& b) {
    for (const char* key : {"sortOrder", "order"}) {
        // The null check lets the second name take over: {"sortOrder": null, "order": 3} gives 3.
        // When both hold values, "sortOrder" wins and "order" is not even validated. Testing
        // contains first is required, since indexing a const json with a missing key is undefined.
        if (!b.contains(key) || b[key].is_null()) continue;
        // The type is tested before the value is read, so text and fractions such as 1.5 get this
        // error instead of a conversion exception.
        if (!b[key].is_number_integer() || b[key].get<int64_t>() < 0)
            throw ApiError{400, "排序值需为非负整数", "INVALID_ORDER"};
        return b[key].get<int64_t>();
    }
    // No value means "not sent", which creation turns into 0 and an update takes as "leave
    // unchanged".
    return std::nullopt;
}

// A top-level department stores an empty parent id but is sent with null. The sort value goes out
// under both names that sort_key accepts.
json department_json(const DepartmentRow& d, int64_t members) {
    return {{"id", d.id},
            {"enterpriseId", d.enterprise_id},
            {"name", d.name},
            {"parentId", d.parent_id.empty() ? json(nullptr) : json(d.parent_id)},
            {"description", d.description},
            {"memberCount", members},
            {"sortOrder", d.sort_order},
            {"order", d.sort_order},
            {"createdAt", d.created_at}};
}

// Counts active members by rank or by department, depending on the flag. Members without one are
// gathered under the empty key, and a group with no members has no entry, so readers must treat
// absence as 0.
std::map<std::string, int64_t> members_by(EnterpriseStore& enterprises, const std::string& eid, bool rank) {
    std::map<std::string, int64_t> n;
    for (const auto& m : enterprises.members(eid, "active")) ++n[rank ? m.rank_id : m.department_id];
    return n;
}

// Builds one level by picking the rows whose parent matches, then calls itself for each one's
// children. Siblings keep the order of the input. Each count covers the department's direct
// members only, not those further down.
json tree(const std::vector<DepartmentRow>& all, const std::map<std::string, int64_t>& counts,
          const std::string& parent, int depth) {
    json out = json::array();
    // Bounds the recursion: depths 0 to 64 are built, and anything deeper gives an empty child
    // list.
    if (depth > 64) return out;
    for (const auto& d : all) {
        if (d.parent_id != parent) continue;
        auto it = counts.find(d.id);
        json j = department_json(d, it == counts.end() ? 0 : it->second);
        j["children"] = tree(all, counts, d.id, depth + 1);
        out.push_back(j);
    }
    return out;
}

// The department and every department under it.
std::set<std::string> subtree(const std::vector<DepartmentRow>& all, const std::string& root) {
    std::set<std::string> out{root};
    // Repeats until a pass adds nothing, because rows may list a child before its parent. With C
    // under B listed before B under A and root A, pass one adds B, pass two adds C, and pass three
    // ends it. insert reports true only for a new id, so the loop ends even if parents form a
    // ring.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& d : all)
            if (out.count(d.parent_id) && out.insert(d.id).second) grew = true;
    }
    return out;
}

// The status is a constant, not a stored field.
json rank_json(const RankRow& r, int64_t members) {
    return {{"id", r.id},      {"enterpriseId", r.enterprise_id}, {"code", r.code},
            {"name", r.name},  {"level", r.level},                {"category", r.category},
            {"description", r.description}, {"employeeCount", members}, {"status", "active"},
            {"createdAt", r.created_at}};
}

// Validates a whole rank for both creation and update, so an update replaces each field: leaving
// out the description empties it. The enterprise id must already be set, as the uniqueness check
// reads it. It may throw with the row half filled, so callers store the row only after it returns.
void fill_rank(EnterpriseStore& enterprises, RankRow& r, const json& b) {
    r.code = required_text(b, "code", 10, "请输入头衔编码");
    r.name = required_text(b, "name", 50, "请输入头衔名称");
    // A missing level becomes null, which fails the integer test below and so gets the same error
    // as a wrong one.
    const json& lv = b.contains("level") ? b["level"] : json(nullptr);
    if (!lv.is_number_integer() || lv.get<int64_t>() < 1 || lv.get<int64_t>() > 99)
        throw ApiError{400, "头衔等级需为 1-99 的整数", "INVALID_LEVEL"};
    r.level = lv.get<int64_t>();
    r.category = trim(bounded_text(b, "category", 20).value_or(""));
    if (!r.category.empty() && !kRankCategories.count(r.category)) throw ApiError{400, "头衔序列无效", "INVALID_CATEGORY"};
    r.description = trim(bounded_text(b, "description", 200).value_or(""));
    for (const auto& other : enterprises.ranks(r.enterprise_id))
        if (other.id != r.id && other.code == r.code) throw ApiError{409, "头衔编码已存在", "RANK_CODE_TAKEN"};
}

}  // namespace

void add_enterprise_org_routes(Routes r, EnterpriseDeps d) {
    EnterpriseStore& enterprises = d.enterprises;

    // ---- departments ----

    r.api.add("GET", "/api/v1/enterprises/:id/departments", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_read(c, kOrgRead);
        // The empty parent id selects the top level, from which the nesting starts.
        json list = tree(enterprises.departments(c.e.id), members_by(enterprises, c.e.id, false), "", 0);
        // Counts the flat rows, so nested departments are included and the number can exceed the
        // length of the list.
        return ok(json{{"list", list}, {"total", enterprises.departments(c.e.id).size()}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/enterprises/:id/departments", Access::Authenticated, [&enterprises](Request& req) {
        json b = req.json_body();
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        DepartmentRow dep{"", c.e.id, required_text(b, "name", 50, "请输入小组名称")};
        dep.parent_id = text_field(b, "parentId");
        // An empty parent means top level and needs no lookup.
        if (!dep.parent_id.empty() && !enterprises.department(c.e.id, dep.parent_id))
            throw ApiError{400, "上级小组不存在", "INVALID_PARENT"};
        dep.description = trim(bounded_text(b, "description", 200).value_or(""));
        dep.sort_order = sort_key(b).value_or(0);
        // The answer is built from the row the store returns, as the one passed in has no id. A
        // new department has no members, hence the fixed 0.
        return ok(department_json(enterprises.add_department(dep), 0), "小组已创建");
    });

    r.api.add("PUT", "/api/v1/enterprises/:id/departments/:dept", Access::Authenticated, [&enterprises](Request& req) {
        json b = req.json_body();
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        auto dep = enterprises.department(c.e.id, req.params["dept"]);
        if (!dep) throw ApiError{404, "小组不存在", "DEPARTMENT_NOT_FOUND"};
        if (b.contains("name")) dep->name = required_text(b, "name", 50, "请输入小组名称");
        // Presence of the key matters: left out, the department stays where it is; sent empty, it
        // moves to the top level.
        if (b.contains("parentId")) {
            std::string parent = text_field(b, "parentId");
            if (!parent.empty()) {
                if (!enterprises.department(c.e.id, parent)) throw ApiError{400, "上级小组不存在", "INVALID_PARENT"};
                // The set includes the department itself, so this also refuses making it its own
                // parent. With B under A, moving A under B finds B in {A, B} and fails. Otherwise
                // the two would form a ring that tree never reaches from the top, and both would
                // vanish from the list.
                if (subtree(enterprises.departments(c.e.id), dep->id).count(parent))
                    throw ApiError{400, "不能把小组移到它自己或其下级小组之下", "INVALID_PARENT"};
            }
            dep->parent_id = parent;
        }
        if (auto v = bounded_text(b, "description", 200)) dep->description = trim(*v);
        if (auto k = sort_key(b)) dep->sort_order = *k;
        enterprises.save_department(*dep);
        auto counts = members_by(enterprises, c.e.id, false);
        // Indexing the map adds a 0 for a department without active members, so no separate lookup
        // is needed.
        return ok(department_json(*dep, counts[dep->id]), "小组已更新");
    });

    // ?force=true also deletes a department whose members then have none.
    r.api.add("DELETE", "/api/v1/enterprises/:id/departments/:dept", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        auto dep = enterprises.department(c.e.id, req.params["dept"]);
        if (!dep) throw ApiError{404, "小组不存在", "DEPARTMENT_NOT_FOUND"};
        // Only the exact text "true" skips the check. Otherwise active members anywhere in the
        // branch block the deletion, not just those directly in this department; resigned, pending
        // and applying ones do not.
        if (req.query_value("force") != "true") {
            auto doomed = subtree(enterprises.departments(c.e.id), dep->id);
            for (const auto& m : enterprises.members(c.e.id, "active"))
                if (doomed.count(m.department_id))
                    throw ApiError{400, "小组下还有成员，无法删除", "DEPARTMENT_HAS_MEMBERS"};
        }
        enterprises.delete_department(c.e.id, dep->id);
        return ok(nullptr, "删除成功");
    });

    // ---- ranks ----

    r.api.add("GET", "/api/v1/enterprises/:id/ranks", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_read(c, kOrgRead);
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t size = req.query_int("pageSize", 100, 1, 10000);
        auto all = enterprises.ranks(c.e.id);
        auto counts = members_by(enterprises, c.e.id, true);
        json list = json::array();
        // Starts at the page's first index: page 2 with size 100 begins at 100. A page past the
        // end skips the loop and returns an empty list, with the total still correct.
        for (size_t i = static_cast<size_t>((page - 1) * size); i < all.size() && static_cast<int64_t>(list.size()) < size; ++i)
            list.push_back(rank_json(all[i], counts[all[i].id]));
        return ok(json{{"list", list}, {"total", all.size()}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/enterprises/:id/ranks", Access::Authenticated, [&enterprises](Request& req) {
        json b = req.json_body();
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        RankRow rank{"", c.e.id};
        fill_rank(enterprises, rank, b);
        return ok(rank_json(enterprises.add_rank(rank), 0), "创建成功");
    });

    r.api.add("PUT", "/api/v1/enterprises/:id/ranks/:rank", Access::Authenticated, [&enterprises](Request& req) {
        json b = req.json_body();
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        auto rank = enterprises.rank(c.e.id, req.params["rank"]);
        if (!rank) throw ApiError{404, "头衔不存在", "RANK_NOT_FOUND"};
        // Works on the copy fetched above, so a validation error leaves the stored rank untouched.
        fill_rank(enterprises, *rank, b);
        enterprises.save_rank(*rank);
        return ok(rank_json(*rank, members_by(enterprises, c.e.id, true)[rank->id]), "更新成功");
    });

    r.api.add("DELETE", "/api/v1/enterprises/:id/ranks/:rank", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        // Checked first so that deleting an unknown rank is answered with 404 rather than success.
        if (!enterprises.rank(c.e.id, req.params["rank"])) throw ApiError{404, "头衔不存在", "RANK_NOT_FOUND"};
        enterprises.delete_rank(c.e.id, req.params["rank"]);
        return ok(nullptr, "删除成功");
    });

    // ---- positions ----

    r.api.add("GET", "/api/v1/enterprises/:id/positions", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_read(c, kOrgRead);
        json list = json::array();
        for (const auto& p : enterprises.positions(c.e.id))
            list.push_back({{"id", p.id}, {"name", p.name}, {"description", p.description}, {"createdAt", p.created_at}});
        return ok(json{{"list", list}, {"total", list.size()}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/enterprises/:id/positions", Access::Authenticated, [&enterprises](Request& req) {
        json b = req.json_body();
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        // Braced initialisers are evaluated left to right, so a missing name is reported before a
        // bad description.
        PositionRow p{"", c.e.id, required_text(b, "name", 50, "请输入职位名称"),
                      trim(bounded_text(b, "description", 200).value_or(""))};
        // Replaced by the stored row so that the answer carries its id.
        p = enterprises.add_position(p);
        return ok(json{{"id", p.id}, {"name", p.name}, {"description", p.description}}, "创建成功");
    });

    r.api.add("PUT", "/api/v1/enterprises/:id/positions/:pos", Access::Authenticated, [&enterprises](Request& req) {
        json b = req.json_body();
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        auto p = enterprises.position(c.e.id, req.params["pos"]);
        if (!p) throw ApiError{404, "职位不存在", "POSITION_NOT_FOUND"};
        // Unlike ranks, positions are updated field by field: a name left out is kept, but one
        // sent blank is refused.
        if (b.contains("name")) p->name = required_text(b, "name", 50, "请输入职位名称");
        if (auto v = bounded_text(b, "description", 200)) p->description = trim(*v);
        enterprises.save_position(*p);
        return ok(json{{"id", p->id}, {"name", p->name}, {"description", p->description}}, "更新成功");
    });

    r.api.add("DELETE", "/api/v1/enterprises/:id/positions/:pos", Access::Authenticated, [&enterprises](Request& req) {
        auto c = enterprise_ctx(enterprises, req.params["id"], req.caller->user_id);
        require_right(c, "department.manage");
        if (!enterprises.position(c.e.id, req.params["pos"])) throw ApiError{404, "职位不存在", "POSITION_NOT_FOUND"};
        enterprises.delete_position(c.e.id, req.params["pos"]);
        return ok(nullptr, "删除成功");
    });
}

}  // namespace velnor::ds
