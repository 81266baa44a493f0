/*
 * Serves uploads and reads of stored objects over HTTP, answering from an ObjectStore. An upload
 * passes through in two steps around the transfer of its body: plan_object_put judges the request
 * head and fills an ObjectPutPlan with limits, faults and a staging path, and finish_object_put
 * turns the staged file into an object or a part. The store may change between the two, so the
 * second step looks up the upload or announcement again. Form bodies take a detour through
 * extract_form_file, which cuts the file out into a second staging file. Reads need no plan:
 * read_object answers with the object's file pieces or with a range copied into memory.
 */
#include "object_gate.hpp"

#include <fstream>
#include <regex>
#include <vector>

#include "joined_file.hpp"

namespace fs = std::filesystem;

namespace velnor::ds {

namespace {
// One lower-case folder, one slash, 32 lower-case hex digits and an optional short extension.
// Upper case, further slashes and longer extensions do not match, so such paths end as NoSuchKey.
const std::regex kKey(R"(^[a-z-]{1,32}/[0-9a-f]{32}(\.[a-z0-9]{1,8})?$)");
constexpr uint64_t kMaxRangeBytes = 16ull * 1024 * 1024;
constexpr uint64_t kFormOverheadBytes = 64ull * 1024;

// The path must start with /objects/, as is_object_path tests, because the prefix is cut off by
// length without a look at it. An empty result means the rest is no valid key.
std::string key_of(const Request& req) {
    std::string key = req.path.substr(std::string("/objects/").size());
    return std::regex_match(key, kKey) ? key : std::string();
}

// Image types must match exactly, while audio and video pass by prefix. image/svg+xml is not
// listed, since SVG can carry script, so it goes out as an attachment.
bool displayed_inline(const std::string& type) {
    static const char* raster[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp", "image/avif"};
    for (const char* t : raster)
        if (type == t) return true;
    return type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0;
}

void add_read_headers(Response& res, const ObjectRow& o) {
    res.headers.emplace_back("ETag", "\"" + o.etag + "\"");
    res.headers.emplace_back("Accept-Ranges", "bytes");
    // Keeps browsers from guessing another type than the stored one, which would defeat the choice
    // made by displayed_inline.
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'");
    if (!displayed_inline(o.content_type)) res.headers.emplace_back("Content-Disposition", "attachment");
}
}  // namespace

bool is_object_path(const std::string& path) { return path.rfind("/objects/", 0) == 0; }

// Both strings go into the XML as given; the callers in this file pass fixed text without markup
// characters.
Response object_error(unsigned status, const std::string& code, const std::string& message) {
    return text_reply(status, "application/xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" +
                          message + "</Message></Error>");
}

std::string object_url(const std::string& origin, const std::string& key) { return origin + "/objects/" + key; }

// The fields signed here must be the ones plan_object_put and read_object hand to verify: method,
// key, upload id, part as text and expiry. With now 1000 and ttl 3600 the address carries
// X-Expires=4600.
std::string signed_object_url(ObjectStore& store, const std::string& origin, const std::string& method,
                              const std::string& key, const std::string& upload_id, int part, int64_t now,
                              int64_t ttl) {
    int64_t expires = now + ttl;
    // Part 0 means a whole object and is signed as empty text, not as "0".
    std::string p = part ? std::to_string(part) : "";
    std::string url = object_url(origin, key) + "?";
    if (!upload_id.empty()) url += "uploadId=" + upload_id + "&partNumber=" + p + "&";
    return url + "X-Expires=" + std::to_string(expires) + "&X-Signature=" + store.sign(method, key, upload_id, p, expires);
}

ObjectPutPlan plan_object_put(ObjectStore& store, const Request& head) {
    ObjectPutPlan plan;
    // Puts the refusal into the plan and returns a copy of it, so each check below can end the
    // function in one statement.
    auto refuse = [&](unsigned status, const char* code, const char* message) {
        plan.refusal = object_error(status, code, message);
        return plan;
    };
    if (!head.header("authorization").empty())
        return refuse(400, "InvalidArgument", "Object requests carry no Authorization header");
    plan.key = key_of(head);
    if (plan.key.empty()) return refuse(404, "NoSuchKey", "The specified key does not exist.");
    std::string upload_id = head.query_value("uploadId");
    std::string part = head.query_value("partNumber");
    const bool form = head.method == "POST";
    // Comes before any lookup, so a request with a bad signature gets its 403 without using up a
    // part fault. The method is part of what is checked: a form needs an address signed for POST,
    // anything else one signed for PUT.
    if (!store.verify(form ? "POST" : "PUT", plan.key, upload_id, part, head.query_value("X-Expires"), head.query_value("X-Signature")))
        return refuse(403, "SignatureDoesNotMatch", "The request signature does not match or has expired.");
    if (form) {
        static const std::regex kBoundary(R"re(^multipart/form-data;\s*boundary="?([0-9A-Za-z'()+_,./:=?-]{1,70})"?\s*$)re", std::regex::icase);
        std::smatch m;
        std::string type = head.header("content-type");
        if (!upload_id.empty() || !std::regex_match(type, m, kBoundary))
            return refuse(400, "InvalidArgument", "A POST carries one whole object as a multipart form.");
        plan.form_boundary = m[1].str();
    }
    std::string length = head.header("content-length");
    // Under 19 digits the number fits stoull. This only refuses early on the declared length;
    // plan.limit is set whatever the header says.
    if (!length.empty() && length.size() < 19 && std::stoull(length) > kMaxObjectBytes)
        return refuse(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size.");
    plan.limit = kMaxObjectBytes;
    if (!upload_id.empty()) {
        auto u = store.upload(upload_id);
        if (!u || u->key != plan.key) return refuse(404, "NoSuchUpload", "The specified upload does not exist.");
        // A missing number or one over five characters becomes 0 and is refused by the range check
        // below; the length test also keeps stoi within int.
        int n = part.empty() || part.size() > 5 ? 0 : std::stoi(part);
        if (n < 1 || n > kMaxPartNumber) return refuse(400, "InvalidArgument", "Part number must be between 1 and 10000.");
        plan.upload_id = upload_id;
        plan.part = n;
        auto f = store.part_faults.find(n);
        if (f != store.part_faults.end() && f->second.remaining > 0) {
            // A fault is used up when the request is planned, not when its body is complete, so a
            // transfer that breaks off still counts.
            f->second.remaining -= 1;
            plan.fault_status = f->second.status;
            plan.drop_after = f->second.drop_after;
            plan.no_etag = f->second.no_etag;
        }
    } else {
        auto p = store.pending(plan.key);
        if (!p) return refuse(403, "AccessDenied", "No upload was announced for this key.");
        // The announced size can only lower the general maximum. For a form announced at 1000
        // bytes the limit becomes 1000 + 65536 = 66536.
        plan.limit = std::min<uint64_t>(p->max_size, kMaxObjectBytes);
        // A form carries its fields and part headers beside the file (checked again once cut out).
        if (form) plan.limit += kFormOverheadBytes;
    }
    plan.bytes_per_second = store.bytes_per_second;
    plan.staged = store.staging_path();
    return plan;
}

namespace {
// The offset of `needle` in the file from `from`, or -1; reads in pieces, never the whole file.
int64_t find_in_file(std::ifstream& in, const std::string& needle, int64_t from, int64_t to) {
    // Holds the bytes not yet ruled out; base is the file offset of its first byte, so a hit at
    // index i lies at base + i.
    std::string window;
    std::vector<char> buf(1 << 16);
    int64_t base = from;
    // An earlier read may have run into the end of the file, and seekg fails while the stream's
    // fail bit is set.
    in.clear();
    in.seekg(from);
    while (base < to) {
        int64_t remaining = to - base - static_cast<int64_t>(window.size());
        if (remaining <= 0) break;
        in.read(buf.data(), static_cast<std::streamsize>(std::min<int64_t>(static_cast<int64_t>(buf.size()), remaining)));
        std::streamsize got = in.gcount();
        if (got <= 0) break;
        window.append(buf.data(), static_cast<size_t>(got));
        auto at = window.find(needle);
        if (at != std::string::npos) return base + static_cast<int64_t>(at);
        // Keeps the last needle.size() - 1 bytes, so a needle split between two reads is still
        // found. For a needle of 4 bytes, a first read of 65536 keeps 3 and moves base on by
        // 65533.
        size_t keep = std::min(window.size(), needle.size() - 1);
        base += static_cast<int64_t>(window.size() - keep);
        window.erase(0, window.size() - keep);
    }
    return -1;
}
}  // namespace

bool extract_form_file(const fs::path& form, const std::string& boundary, const fs::path& out) {
    std::ifstream in(form, std::ios::binary);
    if (!in) return false;
    const int64_t size = static_cast<int64_t>(fs::file_size(form));
    // The fields before `file` are small: its part header lies near the start.
    const std::string dash = "--" + boundary;
    int64_t at = 0;
    int64_t start = -1;
    // Each round goes from a delimiter to the blank line ending that part's headers. The bounds,
    // 64 parts, 1 MiB to the next delimiter and 8 KiB of headers, stop the search early in a body
    // that is no proper form.
    for (int fields = 0; fields < 64 && at >= 0 && at < size; ++fields) {
        at = find_in_file(in, dash, at, std::min<int64_t>(size, at + (1 << 20)));
        if (at < 0) return false;
        int64_t head_end = find_in_file(in, "\r\n\r\n", at, std::min<int64_t>(size, at + 8192));
        if (head_end < 0) return false;
        std::string head(static_cast<size_t>(head_end - at), '\0');
        in.clear();
        in.seekg(at);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        static const std::regex kFileField(R"(content-disposition:\s*form-data;[^\r\n]*\bname="file")", std::regex::icase);
        if (std::regex_search(head, kFileField)) {
            start = head_end + 4;
            break;
        }
        // Resumes behind the headers, so the next round skips this field's value while looking for
        // the following delimiter.
        at = head_end + 4;
    }
    if (start < 0) return false;
    // The file is the last field: it ends where the closing delimiter begins.
    const std::string closing = "\r\n" + dash + "--";
    // Searches only the tail, so a large file is not scanned and the same bytes earlier in it do
    // not end it. The 8 spare bytes allow a line break after the delimiter: with a 10-character
    // boundary the closing text is 16 bytes, so a 1000-byte form is searched from 976.
    int64_t tail_from = std::max<int64_t>(start, size - static_cast<int64_t>(closing.size()) - 8);
    int64_t end = find_in_file(in, closing, tail_from, size);
    if (end < 0) return false;
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    std::vector<char> buf(1 << 20);
    in.clear();
    in.seekg(start);
    // An empty file has end equal to start: nothing is copied and an empty output is still a
    // success.
    for (int64_t left = end - start; left > 0;) {
        in.read(buf.data(), static_cast<std::streamsize>(std::min<int64_t>(left, buf.size())));
        std::streamsize got = in.gcount();
        if (got <= 0) return false;
        o.write(buf.data(), got);
        left -= got;
    }
    return static_cast<bool>(o);
}

// Every error return discards the staged body first, so refused uploads leave no file behind. On
// success the staged file is handed to the store and not discarded here.
Response finish_object_put(ObjectStore& store, const ObjectPutPlan& given) {
    ObjectPutPlan plan = given;
    if (!plan.form_boundary.empty() && !plan.fault_status) {
        fs::path file = store.staging_path();
        bool ok = extract_form_file(plan.staged, plan.form_boundary, file);
        store.discard(plan.staged);
        if (!ok) {
            store.discard(file);
            return object_error(400, "MalformedPOSTRequest", "The body of your POST request is not well-formed multipart/form-data.");
        }
        // From here on a form is handled like a plain PUT, with the cut-out file as its body.
        plan.staged = file;
        auto p = store.pending(plan.key);
        // The plan's limit had room for the form's overhead, so the file alone is measured against
        // the announced size. A missing announcement is left to the check before storing.
        if (p && fs::file_size(file) > std::min<uint64_t>(p->max_size, kMaxObjectBytes)) {
            store.discard(file);
            return object_error(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size.");
        }
    }
    if (plan.fault_status) {
        store.discard(plan.staged);
        return object_error(plan.fault_status, "InternalError", "We encountered an internal error. Please try again.");
    }
    std::string etag;
    if (plan.part) {
        if (!store.upload(plan.upload_id)) {
            store.discard(plan.staged);
            return object_error(404, "NoSuchUpload", "The specified upload does not exist.");
        }
        etag = store.store_part(plan.upload_id, plan.part, plan.staged).etag;
    } else {
        auto p = store.pending(plan.key);
        if (!p) {
            store.discard(plan.staged);
            return object_error(403, "AccessDenied", "No upload was announced for this key.");
        }
        etag = store.store_object(plan.key, p->owner_id, p->content_type, plan.staged).etag;
    }
    Response res = text_reply(200, "application/xml", "");
    if (!plan.no_etag) res.headers.emplace_back("ETag", "\"" + etag + "\"");
    return res;
}

Response read_object(ObjectStore& store, const Request& req) {
    if (!req.header("authorization").empty())
        return object_error(400, "InvalidArgument", "Object requests carry no Authorization header");
    std::string key = key_of(req);
    auto o = key.empty() ? std::nullopt : store.object(key);
    if (!o) return object_error(404, "NoSuchKey", "The specified key does not exist.");
    if (req.query.count("X-Signature") &&
        !store.verify("GET", key, "", "", req.query_value("X-Expires"), req.query_value("X-Signature")))
        return object_error(403, "SignatureDoesNotMatch", "The request signature does not match or has expired.");
    std::vector<FilePiece> pieces = store.body_of(*o);
    uint64_t recorded = 0;
    for (const auto& p : pieces) recorded += p.size;
    // The pieces must add up to the recorded size before any header goes out; otherwise a reader
    // would get a body that disagrees with the object's length.
    if (recorded != o->size || pieces.empty())
        return object_error(500, "InternalError", "We encountered an internal error. Please try again.");
    std::string range = req.header("range");
    std::smatch m;
    // Suffix ranges such as bytes=-500 and lists of ranges do not match and get the whole object
    // with 200. Fifteen digits keep stoull and the sum with kMaxRangeBytes from overflowing.
    static const std::regex kRange(R"(^bytes=(\d{1,15})-(\d{0,15})$)");
    if (!range.empty() && std::regex_match(range, m, kRange)) {
        uint64_t from = std::stoull(m[1].str());
        uint64_t to = m[2].length() ? std::stoull(m[2].str()) : o->size - 1;
        // Also covers size 0, where the open-ended `to` wraps around: any `from` is at least 0, so
        // the range is refused before `to` is used.
        if (from >= o->size || to < from) {
            Response r = object_error(416, "InvalidRange", "The requested range is not satisfiable");
            r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(o->size));
            return r;
        }
        // Cuts the span to the object's end and to the memory limit. For 1000 bytes,
        // bytes=900-5000 yields 900-999, a body of 100; a larger object asked for bytes=0- gets
        // its first 16 MiB, and Content-Range tells the client where to go on.
        to = std::min({to, o->size - 1, from + kMaxRangeBytes - 1});
        std::string body(to - from + 1, '\0');
        JoinedFile in(std::move(pieces));
        if (!in.read_at(from, body.data(), body.size()))
            return object_error(500, "InternalError", "We encountered an internal error. Please try again.");
        Response r = text_reply(206, o->content_type, std::move(body));
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(o->size));
        add_read_headers(r, *o);
        return r;
    }
    Response r = text_reply(200, o->content_type, "");
    r.body_files = std::move(pieces);
    add_read_headers(r, *o);
    return r;
}

}  // namespace velnor::ds
