// Files and object storage for the client: credentials for a direct upload (a signed PUT) and
// its completion, appeal uploads (images up to 10 MiB, no account), multipart uploads (init,
// signed part addresses, completion with the parts' ETags, abort, listing), the caller's file
// records (list, read, rename, delete; only the uploader changes a record) and the file bytes
// for the uploader and members of a conversation holding the file. Every upload belongs to the
// account that started it. Hooks: part faults, a speed cap, per-part counts, form POSTs.
#include "object_gate.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_objects.hpp"

#include <algorithm>
#include <map>
#include <memory>

namespace velnor::ds {

namespace {

// Works out to 10485760 bytes. The ull suffix makes the product a 64-bit unsigned value, the type
// size_field returns, so the comparison in the appeal route mixes no signed and unsigned numbers.
constexpr uint64_t kAppealMaxBytes = 10ull * 1024 * 1024;

// Absent, null and wrongly typed fields give the same empty string, so callers need a single
// empty() test. The contains check has to come first: operator[] on a const json object requires
// the key to exist.
std::string text_field(const json& b, const char* name) {
    return b.contains(name) && b[name].is_string() ? b[name].get<std::string>() : std::string();
}

// Reads a byte count leniently. A missing field, text, a fraction or a negative number gives 0, so
// {"fileSize": "12"} and {"fileSize": -3} both read as 0. Callers give that 0 their own meaning:
// the credentials route takes it as undeclared, the appeal route refuses it, and completion
// compares it with the real total.
uint64_t size_field(const json& b, const char* name) {
    if (!b.contains(name)) return 0;
    const json& v = b[name];
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() > 0) return static_cast<uint64_t>(v.get<int64_t>());
    return 0;
}

// Keeps the caller to the listed words, because the result goes into the object key and the stored
// row. Anything else becomes "file", including "appeal", which the appeal route sets by itself.
std::string category_of(const json& b) {
    std::string c = text_field(b, "category");
    static const char* known[] = {"file", "image", "video", "audio", "document", "avatar"};
    for (const char* k : known)
        if (c == k) return c;
    return "file";
}

// Turns free text into a plain file name: "a/b\c.txt" becomes "a_b_c.txt" and "../x" becomes
// ".._x". The cast to unsigned char matters where char is signed, since the bytes of UTF-8 letters
// would otherwise be negative, fall below 0x20 and be replaced.
std::string clean_name(std::string name) {
    for (auto& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\') c = '_';
    // Runs after the replacement and covers the names that have no separator but still stand for a
    // directory or for nothing.
    if (name.empty() || name == "." || name == "..") name = "file";
    return name.substr(0, 255);
}

// State shared by the storage routes. The store and the clock are references, so both must outlive
// the routes, while origin is a function called for each answer, so addresses follow its current
// result.
struct Ctx {
    ObjectStore& store;
    std::function<std::string()> origin;
    const Clock& clock;
};

// Gives the same few values under several names, so a change to one alias must be made to its
// twins as well. Times are multiplied by 1000: a created_at of 1700000000 goes out as
// 1700000000000. The address comes from object_url and carries no signature made here.
json file_json(const Ctx& x, const FileRow& f) {
    std::string url = object_url(x.origin(), f.object_key);
    return {{"id", f.id},
            {"originalName", f.original_name},
            {"fileName", f.original_name},
            {"name", f.original_name},
            {"category", f.category},
            {"mimeType", f.mime_type},
            {"size", f.size},
            {"fileSize", f.size},
            {"uploadTime", f.created_at * 1000},
            {"createdAt", f.created_at * 1000},
            {"key", f.object_key},
            {"url", url},
            {"objectUrl", url},
            {"previewUrl", url}};
}

// Guards rename and delete. An unknown id answers 404 and another user's file 403. It dereferences
// req.caller, so it may serve only routes registered as Authenticated whose path has an :id.
FileRow own_file(Ctx& x, const Request& req) {
    auto f = x.store.file(req.params.at("id"));
    if (!f) throw ApiError{404, "文件不存在", "FILE_NOT_FOUND"};
    if (f->owner_id != req.caller->user_id) throw ApiError{403, "无权操作该文件", "FORBIDDEN"};
    return *f;
}

// The upload id, its owner and its key must all agree, and a mismatch in one of them gives the
// same 404, so a caller cannot tell someone else's upload from an unknown one. b is the request
// body, or an object of the same shape built from the query.
MultipartRow own_upload(Ctx& x, const Request& req, const json& b) {
    auto u = x.store.upload(text_field(b, "uploadId"));
    if (!u || u->owner_id != req.caller->user_id || u->key != text_field(b, "key"))
        throw ApiError{404, "分片上传不存在", "NO_SUCH_UPLOAD"};
    return *u;
}

// Checks the client's part list against the stored parts before anything is changed: a request
// refused by one of these checks throws before complete_upload, so the client can correct the list
// and send it again.
json complete_multipart(Ctx& x, const Request& req) {
    json b = req.json_body();
    MultipartRow u = own_upload(x, req, b);
    if (!b.contains("parts") || !b["parts"].is_array() || b["parts"].empty())
        throw ApiError{400, "分片列表不能为空", "INVALID_PARTS"};
    // Indexed by part number, because the client's list may leave out parts that were uploaded,
    // and position in the list then says nothing about the number.
    std::map<int, PartRow> stored;
    for (const auto& p : x.store.parts(u.upload_id)) stored[p.number] = p;
    std::vector<PartRow> list;
    uint64_t total = 0;
    int last = 0;
    for (const auto& p : b["parts"]) {
        // A missing or non-integer number becomes 0, which the order check below refuses because
        // last starts at 0. Negative numbers fall to the same check.
        int n = p.contains("partNumber") && p["partNumber"].is_number_integer() ? p["partNumber"].get<int>() : 0;
        std::string etag = text_field(p, "etag");
        // ETags travel in HTTP headers inside double quotes, and clients often send them back that
        // way. Removing the quotes makes "abc" with quotes equal to the bare abc.
        etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
        // Strictly ascending, so a duplicate is refused too: 1, 2, 2 stops at the third entry
        // since 2 <= 2. Gaps are accepted, so 1, 3 passes if both parts are stored.
        if (n <= last) throw ApiError{400, "分片须按序号升序排列", "INVALID_PART_ORDER"};
        auto it = stored.find(n);
        if (it == stored.end() || it->second.etag != etag) throw ApiError{400, "分片 " + std::to_string(n) + " 不存在或 ETag 不匹配", "INVALID_PART"};
        last = n;
        // The stored row is kept, not the client's entry, so the sizes summed and checked below
        // are the store's.
        list.push_back(it->second);
        total += it->second.size;
    }
    // The last listed part is exempt from the minimum. With sizes of 5, 5 and 1 MiB the loop looks
    // at the first two and passes; with 5, 1 and 5 it fails at i = 1. A single part is not checked
    // at all.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i].size < kMinPartBytes) throw ApiError{400, "除最后一个分片外，每个分片至少 5 MiB", "ENTITY_TOO_SMALL"};
    // The declared size is compulsory here: a missing or malformed one reads as 0 and does not
    // match parts that hold bytes.
    uint64_t declared = size_field(b, "fileSize");
    if (declared != total) throw ApiError{400, "文件大小与分片总和不符", "SIZE_MISMATCH"};
    // The init route asks for no size, so the limit on the whole object is applied at this point,
    // to the sum of the stored parts.
    if (total > kMaxObjectBytes) throw ApiError{400, "文件超过 500MB 限制", "FILE_TOO_LARGE"};
    ObjectRow o = x.store.complete_upload(u, list);
    // A name sent with the completion wins over the one given at init.
    std::string name = clean_name(text_field(b, "fileName").empty() ? u.file_name : text_field(b, "fileName"));
    // The row goes in with an empty id and a zero last field, and the answer is built from the row
    // add_file returns, so use f from here on and not the values passed in.
    FileRow f = x.store.add_file({"", u.owner_id, o.key, name, u.content_type, u.category, o.size, 0});
    json j = file_json(x, f);
    // The record is answered twice, flat and under "file", so that a reader of either shape finds
    // it.
    j["file"] = file_json(x, f);
    return j;
}

// The handlers change fields of the one store the real routes use, so a setting stays in force for
// later requests until it is overwritten or reset.
void add_hooks(Router& hooks, ObjectStore& store) {
    hooks.add("POST", "/__test/objects/faults", Access::Public, [&store](Request& req) {
        json b = req.json_body();
        int n = b.value("partNumber", 0);
        if (n < 1) throw ApiError{400, "partNumber required"};
        // Replaces an earlier fault for the same part instead of adding to it. A body with just
        // partNumber 3 sets one occurrence with status 0, dropAfter 0 and the ETag kept.
        store.part_faults[n] = PartFault{b.value("times", 1), b.value("status", 0u), b.value("dropAfter", uint64_t{0}),
                                         b.value("noEtag", false)};
        return ok();
    });
    hooks.add("POST", "/__test/objects/speed", Access::Public, [&store](Request& req) {
        // A body without the field stores 0, the same value the reset hook puts back.
        store.bytes_per_second = req.json_body().value("bytesPerSecond", uint64_t{0});
        return ok();
    });
    // Direct uploads answered with a form POST (fields, then the file) instead of a signed PUT.
    hooks.add("POST", "/__test/objects/form-post", Access::Public, [&store](Request& req) {
        store.form_post = req.json_body().value("on", false);
        return ok();
    });
    // Restores the four hook settings. Stored objects, uploads and file records stay as they are.
    hooks.add("POST", "/__test/objects/reset", Access::Public, [&store](Request&) {
        store.part_faults.clear();
        store.part_counts.clear();
        store.bytes_per_second = 0;
        store.form_post = false;
        return ok();
    });
    hooks.add("GET", "/__test/objects/part-counts", Access::Public, [&store](Request&) {
        // Starting from an object makes an empty count map answer {} and not null. The part
        // numbers become text because JSON object keys are strings.
        json j = json::object();
        for (const auto& [n, c] : store.part_counts) j[std::to_string(n)] = c;
        return ok(j);
    });
}

}  // namespace

void add_storage_routes(Routes r, ObjectStore& store, Messaging& messaging, std::function<std::string()> origin) {
    // Each handler copies this shared pointer, so the context lives as long as the last route that
    // holds it, well after this function has returned.
    auto x = std::make_shared<Ctx>(Ctx{store, std::move(origin), messaging.clock()});
    const std::string base = "/api/v1/files";

    // First step of a direct upload: make a key, record who may finish it, hand out a signed
    // address. The completion route finds the pending row again by this key.
    r.api.add("POST", base + "/s3/credentials", Access::Authenticated, [x](Request& req) {
        json b = req.json_body();
        uint64_t size = size_field(b, "fileSize");
        if (size > kMaxObjectBytes) throw ApiError{400, "文件超过 500MB 限制", "FILE_TOO_LARGE"};
        std::string name = clean_name(text_field(b, "fileName"));
        std::string type = text_field(b, "fileType");
        std::string category = category_of(b);
        std::string key = x->store.new_key(category, name);
        // The pending row holds the size limit: a declared 2048 is kept as 2048, an undeclared
        // size becomes kMaxObjectBytes. The type is stored as sent, even if empty, because
        // completion uses the empty value to fall back on the object's own type.
        x->store.add_pending({key, req.caller->user_id, category, name, type, size ? size : kMaxObjectBytes});
        const std::string content_type = type.empty() ? "application/octet-stream" : type;
        // Read once, so the signed verb, the method in the answer and the form fields agree even
        // if the hook switches the mode meanwhile.
        const bool form = x->store.form_post;
        // The empty upload id and part number 0 mark a whole-object request; the multipart route
        // passes real values in the same places.
        return ok({{"uploadUrl", signed_object_url(x->store, x->origin(), form ? "POST" : "PUT", key, {}, 0, x->clock.seconds())},
                   {"method", form ? "POST" : "PUT"},
                   {"key", key},
                   {"contentType", content_type},
                   {"objectUrl", object_url(x->origin(), key)},
                   {"formData", form ? json{{"key", key}, {"Content-Type", content_type}} : json::object()}});
    });

    // Second step of a direct upload, called once the bytes are in the store. A pending row alone
    // is not enough: without a stored object the answer is 404, the same as for another user's
    // key.
    r.api.add("POST", base + "/s3/complete", Access::Authenticated, [x](Request& req) {
        json b = req.json_body();
        std::string key = text_field(b, "key");
        auto p = x->store.pending(key);
        auto o = x->store.object(key);
        if (!p || p->owner_id != req.caller->user_id || !o) throw ApiError{404, "上传的对象不存在", "NO_SUCH_OBJECT"};
        std::string name = clean_name(text_field(b, "fileName").empty() ? p->file_name : text_field(b, "fileName"));
        // The size is taken from the stored object, not from what was declared. The type declared
        // with the credentials wins, and the object's own fills in when none was given.
        FileRow f = x->store.add_file({"", p->owner_id, key, name, p->content_type.empty() ? o->content_type : p->content_type,
                                       p->category, o->size, 0});
        return ok(file_json(*x, f), "上传成功");
    });

    // Open to callers without an account, so it must not touch req.caller. The pending row gets an
    // empty owner, which keeps a signed-in user's id from matching it in the completion route.
    r.api.add("POST", base + "/s3/appeal-credentials", Access::Public, [x](Request& req) {
        json b = req.json_body();
        std::string type = text_field(b, "fileType");
        uint64_t size = size_field(b, "fileSize");
        // rfind with position 0 is a prefix test: "image/png" passes, "ximage/png" does not.
        if (type.rfind("image/", 0) != 0 || type == "image/svg+xml") throw ApiError{400, "仅支持图片", "INVALID_FILE_TYPE"};
        // Here the size must be declared, since 0 also stands for missing. Exactly 10485760 bytes
        // is still accepted.
        if (size == 0 || size > kAppealMaxBytes) throw ApiError{400, "图片不能超过 10MB", "FILE_TOO_LARGE"};
        std::string key = x->store.new_key("appeal", clean_name(text_field(b, "fileName")));
        x->store.add_pending({key, "", "appeal", clean_name(text_field(b, "fileName")), type, size});
        return ok({{"uploadUrl", signed_object_url(x->store, x->origin(), "PUT", key, {}, 0, x->clock.seconds())},
                   {"method", "PUT"},
                   {"key", key},
                   {"contentType", type},
                   {"objectUrl", object_url(x->origin(), key)}});
    });

    // The default type is filled in already at this point, so complete_multipart can copy the
    // upload's type without a fallback. The client needs both returned values, as own_upload
    // checks the id and the key together.
    r.api.add("POST", base + "/s3/multipart/init", Access::Authenticated, [x](Request& req) {
        json b = req.json_body();
        std::string name = clean_name(text_field(b, "fileName"));
        std::string category = category_of(b);
        std::string type = text_field(b, "fileType");
        std::string key = x->store.new_key(category, name);
        std::string id = x->store.start_upload({"", req.caller->user_id, key, category, name, type.empty() ? "application/octet-stream" : type});
        return ok({{"key", key}, {"uploadId", id}});
    });

    r.api.add("POST", base + "/s3/multipart/parts", Access::Authenticated, [x](Request& req) {
        json b = req.json_body();
        MultipartRow u = own_upload(*x, req, b);
        // Caps the signatures made for one request at one for each possible part number.
        if (!b.contains("parts") || !b["parts"].is_array() || b["parts"].size() > static_cast<size_t>(kMaxPartNumber))
            throw ApiError{400, "分片列表无效", "INVALID_PARTS"};
        json urls = json::array();
        for (const auto& p : b["parts"]) {
            int n = p.is_number_integer() ? p.get<int>() : 0;
            // Numbers must lie between 1 and kMaxPartNumber, and a non-integer entry has become 0
            // and fails here. Order and repeats do not matter when signing; completion is where
            // the order is enforced.
            if (n < 1 || n > kMaxPartNumber) throw ApiError{400, "分片序号无效", "INVALID_PARTS"};
            urls.push_back({{"partNumber", n}, {"url", signed_object_url(x->store, x->origin(), "PUT", u.key, u.upload_id, n, x->clock.seconds())}});
        }
        return ok({{"urls", urls}});
    });

    r.api.add("GET", base + "/s3/multipart/parts", Access::Authenticated, [x](Request& req) {
        // The query values are put into the shape of a body so that the same ownership check
        // serves both ways of calling.
        MultipartRow u = own_upload(*x, req, json{{"uploadId", req.query_value("uploadId")}, {"key", req.query_value("key")}});
        json parts = json::array();
        for (const auto& p : x->store.parts(u.upload_id)) parts.push_back({{"partNumber", p.number}, {"etag", p.etag}, {"size", p.size}});
        return ok({{"parts", parts}});
    });

    r.api.add("POST", base + "/s3/multipart/complete", Access::Authenticated, [x](Request& req) {
        return ok(complete_multipart(*x, req), "上传成功");
    });

    r.api.add("POST", base + "/s3/multipart/abort", Access::Authenticated, [x](Request& req) {
        MultipartRow u = own_upload(*x, req, req.json_body());
        x->store.abort_upload(u.upload_id);
        return ok(nullptr, "已取消");
    });

    // Judged by the object's owner alone, so a member of a conversation holding the file gets 404
    // here and has to use the file routes.
    r.api.add("GET", base + "/s3/signed", Access::Authenticated, [x](Request& req) {
        auto o = x->store.object(req.query_value("key"));
        if (!o || o->owner_id != req.caller->user_id) throw ApiError{404, "文件不存在", "FILE_NOT_FOUND"};
        return ok({{"url", signed_object_url(x->store, x->origin(), "GET", o->key, {}, 0, x->clock.seconds())}});
    });

    r.api.add("POST", base + "/s3/refresh-url", Access::Authenticated, [x](Request& req) {
        json b = req.json_body();
        const std::string prefix = x->origin() + "/objects/";
        auto refresh = [&](const std::string& url) -> std::string {
            if (url.rfind(prefix, 0) != 0) return url;
            // The key is what lies between the prefix and the query, so prefix + "a/b.png?x=1"
            // gives "a/b.png". Without a question mark substr gets npos and takes the rest.
            std::string key = url.substr(prefix.size(), url.find('?') == std::string::npos ? std::string::npos : url.find('?') - prefix.size());
            auto o = x->store.object(key);
            if (!o) return url;
            return signed_object_url(x->store, x->origin(), "GET", key, {}, 0, x->clock.seconds());
        };
        if (b.contains("urls") && b["urls"].is_array()) {
            json out = json::array();
            // One output for each input, in the same order, with an empty string for an entry that
            // is not text, so the client can match the lists by position.
            for (const auto& u : b["urls"]) out.push_back(u.is_string() ? refresh(u.get<std::string>()) : "");
            return ok({{"urls", out}}, "批量刷新成功");
        }
        return ok({{"url", refresh(text_field(b, "url"))}}, "刷新成功");
    });

    r.api.add("GET", base, Access::Authenticated, [x](Request& req) {
        FileQuery q;
        q.page = req.query_int("page", 1, 1, 100000);
        q.limit = req.query_int("limit", 20, 1, 100);
        q.category = req.query_value("category");
        // "all" and a missing category reach the store as the same empty filter.
        if (q.category == "all") q.category.clear();
        q.search = req.query_value("search");
        q.sort_by = req.query_value("sortBy", "uploadTime");
        // Any value other than "asc", a missing one included, sorts in descending order.
        q.ascending = req.query_value("sortOrder") == "asc";
        // Filled in by files() through a reference, so the pagination block has to be built after
        // the loop.
        int64_t total = 0;
        json files = json::array();
        for (const auto& f : x->store.files(req.caller->user_id, q, total)) files.push_back(file_json(*x, f));
        return ok({{"files", files}, {"pagination", {{"page", q.page}, {"limit", q.limit}, {"total", total}}}});
    });

    // One address, two readings: the record for JSON callers, else the bytes.
    r.api.add("GET", base + "/:id", Access::Authenticated, [x](Request& req) {
        auto f = x->store.file(req.params.at("id"));
        // An unreadable file and an unknown one give the same answer, so an id tells outsiders
        // nothing.
        if (!f || !x->store.may_read_file(*f, req.caller->user_id)) throw ApiError{404, "文件不存在", "FILE_NOT_FOUND"};
        if (req.header("accept").find("application/json") != std::string::npos) return ok(file_json(*x, *f));
        // read_object expects a request for an object path, so it gets a rewritten copy. Access
        // was already settled by may_read_file above; the account's authorization header and the
        // query are dropped, while other headers, such as Range, stay in the copy.
        Request inner = req;
        inner.path = "/objects/" + f->object_key;
        inner.headers.erase("authorization");
        inner.query.clear();
        Response res = read_object(x->store, inner);
        // Makes browsers save the bytes instead of showing uploaded content as a page.
        res.headers.emplace_back("Content-Disposition", "attachment");
        return res;
    });

    r.api.add("GET", base + "/:id/url", Access::Authenticated, [x](Request& req) {
        auto f = x->store.file(req.params.at("id"));
        if (!f || !x->store.may_read_file(*f, req.caller->user_id)) throw ApiError{404, "文件不存在", "FILE_NOT_FOUND"};
        return ok({{"url", object_url(x->origin(), f->object_key)}});
    });

    r.api.add("PATCH", base + "/:id", Access::Authenticated, [x](Request& req) {
        FileRow f = own_file(*x, req);
        std::string name = text_field(req.json_body(), "originalName");
        // Has to test the raw name: clean_name turns an empty one into "file", so the same test
        // after it could not fail.
        if (name.empty()) throw ApiError{400, "文件名不能为空", "INVALID_NAME"};
        x->store.rename_file(f.id, clean_name(name));
        return ok(file_json(*x, *x->store.file(f.id)), "重命名成功");
    });

    r.api.add("DELETE", base + "/:id", Access::Authenticated, [x](Request& req) {
        FileRow f = own_file(*x, req);
        x->store.remove_file(f.id);
        return ok(nullptr, "删除成功");
    });

    // Gives the search code the caller's files without tying it to the store. It asks for up to
    // 200 rows, above the list route's 100, and total is there just because files() needs
    // somewhere to write it.
    set_file_search([x](const std::string& user_id, const std::string& keyword) {
        FileQuery q;
        q.search = keyword;
        q.limit = 200;
        int64_t total = 0;
        json files = json::array();
        for (const auto& f : x->store.files(user_id, q, total)) files.push_back(file_json(*x, f));
        return files;
    });

    if (r.hooks) add_hooks(*r.hooks, store);
}

}  // namespace velnor::ds
