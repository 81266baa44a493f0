// Updates: the web bundle (`/bundle-update/…`, the archive served with its SHA-256) and the
// application (`/app-update/…`: a minisign-signed manifest for desktop targets, the service's
// envelope for android and ios, 204 when there is none); and the hooks that give the service
// what it serves.
#include <sodium.h>

#include <functional>
#include <set>

#include "crypto.hpp"
#include "log.hpp"
#include "routes.hpp"
#include "store_updates.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Answers update checks from what an UpdateStore currently holds, and lets the hook routes put
// bundles and releases into that store. A check first asks whether something is on offer for this
// caller and replies with a download address; the matching files route then looks the offer up
// again and sends its bytes. Nothing is kept between the two calls, so a download works only while
// the same version is still on offer. The POST hooks validate and decode their input before they
// touch the store, so a refused request leaves the earlier offer in place.
const std::set<std::string> kDesktopTargets = {"linux", "darwin", "windows"};
const std::set<std::string> kMobileTargets = {"android", "ios"};
// 256 MiB, counted on the decoded bytes; the base64 text that carries them is about a third
// longer.
constexpr size_t kMaxUpload = 256 * 1024 * 1024;

// The architecture becomes a path segment of the download address, so only ASCII letters, digits
// and underscore pass, 1 to 32 of them: "x86_64" is accepted, "arm/v7" and "" are not.
bool valid_arch(const std::string& a) {
    if (a.empty() || a.size() > 32) return false;
    for (char c : a) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Takes the JSON value rather than a string, so a missing or null field gives the same 400 as bad
// text. The key is there only to name the field in the message.
std::string decode_base64(const json& v, const char* key) {
    if (!v.is_string()) throw ApiError{400, std::string(key) + " must be base64 text", "INVALID_BODY"};
    const auto& text = v.get_ref<const std::string&>();
    // Four characters carry three bytes; the extra 3 cover a last group that the integer division
    // drops. Ten characters get 10 / 4 * 3 + 3 = 9 bytes of room.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    // Line breaks and spaces are skipped, so wrapped base64 is accepted. With no end pointer
    // passed, libsodium reports an error when text is left over instead of stopping quietly at the
    // first foreign character.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          "\r\n ", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len > kMaxUpload)
        throw ApiError{400, std::string(key) + " must be base64 text", "INVALID_BODY"};
    // The buffer was sized for the longest possible result; without this cut the archive would end
    // in zero bytes and its hash and size would be wrong.
    out.resize(len);
    return out;
}

Response binary(std::string content_type, std::string body) {
    Response r = text_reply(200, std::move(content_type), std::move(body));
    // A hook may offer other bytes under the same version and so the same address; a cached copy
    // would then not match the new checksum or signature.
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

Response no_content() { return text_reply(204, "text/plain", ""); }

// "http://host:port" of the request, for absolute download addresses.
std::string origin_of(const Request& req, const std::function<std::string()>& listen_origin) {
    // The configured origin wins when there is one. An empty function or an empty result falls
    // through to the Host header.
    std::string o = listen_origin ? listen_origin() : std::string();
    if (!o.empty()) return o;
    std::string host = req.header("host");
    for (char c : host) {
        // Enough for names, IPv4 and bracketed IPv6 with a port, such as "[::1]:8080". One other
        // character drops the whole header in favour of the fixed address, since the text ends up
        // in a URL the client will fetch.
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                  c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return "http://127.0.0.1";
    }
    return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

}  // namespace

// The handlers keep a reference to the store, which must outlive the routers; listen_origin is
// copied into the handler that needs it.
void add_update_routes(Routes r, UpdateStore& updates, std::function<std::string()> listen_origin) {
    // ---- web bundle ----
    r.api.add("GET", "/api/v1/bundle-update/:current", Access::Public, [&updates](Request& req) {
        auto b = updates.bundle();
        const std::string native = req.query_value("nativeVersion");
        // The version test is for equality, not order: a client on 1.3.0 is offered 1.2.0 if that
        // is the bundle given. Empty native_version or install_id means no restriction.
        if (!b || b->version == req.params["current"] || (!b->native_version.empty() && b->native_version != native) ||
            (!b->install_id.empty() && req.header("x-account-install-id") != b->install_id))
            return ok(nullptr);
        return ok(json{{"version", b->version},
                       {"url", "/api/v1/bundle-update/files/" + b->version},
                       {"checksum", b->checksum},
                       {"fileSize", b->file_size},
                       {"notes", b->notes}});
    });
    r.api.add("GET", "/api/v1/bundle-update/files/:version", Access::Public, [&updates](Request& req) {
        auto b = updates.bundle();
        // Only the bundle on offer now can be fetched; an address handed out before it was
        // replaced by another version gives 404.
        if (!b || b->version != req.params["version"]) throw ApiError{404, "更新包不存在", "NOT_FOUND"};
        return binary("application/zip", b->zip);
    });

    // ---- application ----
    r.api.add("GET", "/api/v1/app-update/:target/:arch/:version", Access::Public,
              [&updates, listen_origin](Request& req) {
                  const std::string target = req.params["target"];
                  const std::string arch = req.params["arch"];
                  const std::string running = req.params["version"];
                  auto rel = updates.release(target, arch);
                  // Unlike the bundle, a release must be strictly newer: running 1.2.0 against an
                  // offered 1.2.0 compares as 0 and gives 204.
                  if (!rel || compare_update_versions(rel->version, running) <= 0) return no_content();
                  if (!rel->channel.empty() && req.header("x-update-channel") != rel->channel) return no_content();
                  if (kMobileTargets.count(target)) {
                      // An address given with the release is passed on as it is; otherwise the
                      // client is sent to the files route below.
                      std::string url = rel->url.empty() ? origin_of(req, listen_origin) + "/api/v1/app-update/files/" +
                                                               target + "/" + arch + "/" + rel->version
                                                         : rel->url;
                      return ok(json{{"version", rel->version},
                                     {"url", url},
                                     {"notes", rel->notes},
                                     {"pub_date", rel->pub_date},
                                     {"force_update", rel->force_update}});
                  }
                  auto signature = updates.signature_for(*rel);
                  // Without a signature the desktop client gets "no update" and the reason goes to
                  // the log, rather than a manifest with that field absent.
                  if (!signature) {
                      log_line("app-update: a release is given but no update key is set (--update-key)");
                      return no_content();
                  }
                  json manifest = {{"version", rel->version},
                                   {"notes", rel->notes},
                                   {"pub_date", rel->pub_date},
                                   {"url", origin_of(req, listen_origin) + "/api/v1/app-update/files/" + target +
                                               "/" + arch + "/" + rel->version},
                                   {"signature", *signature}};
                  // Written out directly instead of through ok(), because the desktop manifest has
                  // its fields at the top level, not inside the service's envelope.
                  return text_reply(200, "application/json; charset=utf-8", manifest.dump());
              });
    r.api.add("GET", "/api/v1/app-update/files/:target/:arch/:version", Access::Public, [&updates](Request& req) {
        auto rel = updates.release(req.params["target"], req.params["arch"]);
        // A mobile release may carry only an outside address and no package, so an empty package
        // counts as not found.
        if (!rel || rel->version != req.params["version"] || rel->package.empty())
            throw ApiError{404, "更新包不存在", "NOT_FOUND"};
        return binary("application/octet-stream", rel->package);
    });

    // Without a hooks router the routes below do not exist, and the store can only be filled by
    // other code.
    if (!r.hooks) return;

    // {version, zip (base64), notes?, nativeVersion?, checksum?, fileSize?, installId?}: the
    // bundle to offer. checksum and fileSize replace the true values (to test a client that must
    // refuse them); installId offers it to that install only (other clients on the same service
    // are left alone).
    r.hooks->add("POST", "/__test/bundle-update", Access::Public, [&updates](Request& req) {
        json b = req.json_body();
        GivenBundle g;
        g.version = b.value("version", "");
        if (!valid_update_version(g.version)) throw ApiError{400, "invalid version", "INVALID_BODY"};
        g.zip = decode_base64(b.value("zip", json()), "zip");
        g.notes = b.value("notes", "");
        g.native_version = b.value("nativeVersion", "");
        // Presence decides, not content: an empty checksum or a fileSize of 0 in the body still
        // replaces the computed value.
        g.checksum = b.contains("checksum") ? b.value("checksum", "") : sha256_hex(g.zip);
        g.file_size = b.contains("fileSize") ? b.value("fileSize", int64_t{0}) : static_cast<int64_t>(g.zip.size());
        g.install_id = b.value("installId", "");
        // Built before the move below, after which the fields of g can no longer be relied on.
        json out = {{"version", g.version}, {"checksum", g.checksum}, {"fileSize", g.file_size}};
        updates.set_bundle(std::move(g));
        return ok(out);
    });
    r.hooks->add("DELETE", "/__test/bundle-update", Access::Public, [&updates](Request&) {
        updates.clear_bundle();
        return ok();
    });

    // {target, arch, version, package (base64), notes?, pubDate?, url?, forceUpdate?,
    //  badSignature?, channel?}: the release to offer on that target and architecture; with a
    // channel, only to checks that send it as X-Update-Channel.
    r.hooks->add("POST", "/__test/app-update", Access::Public, [&updates](Request& req) {
        json b = req.json_body();
        GivenRelease g;
        g.target = b.value("target", "");
        g.arch = b.value("arch", "");
        g.version = b.value("version", "");
        if (!kDesktopTargets.count(g.target) && !kMobileTargets.count(g.target))
            throw ApiError{400, "unknown target", "INVALID_BODY"};
        if (!valid_arch(g.arch) || !valid_update_version(g.version))
            throw ApiError{400, "invalid arch or version", "INVALID_BODY"};
        if (b.contains("package")) g.package = decode_base64(b["package"], "package");
        g.notes = b.value("notes", "");
        g.pub_date = b.value("pubDate", "");
        g.url = b.value("url", "");
        g.force_update = b.value("forceUpdate", false);
        g.bad_signature = b.value("badSignature", false);
        g.channel = b.value("channel", "");
        // The desktop manifest always points at this service's own files route and needs a
        // signature, so a url alone is not enough there as it is for mobile.
        if (kDesktopTargets.count(g.target) && g.package.empty())
            throw ApiError{400, "a desktop release needs its package", "INVALID_BODY"};
        // "signed" tells the caller whether a key is available at all; without one, desktop checks
        // keep answering 204 even though this call succeeds.
        json out = {{"target", g.target}, {"arch", g.arch}, {"version", g.version}, {"signed", updates.can_sign()}};
        updates.set_release(std::move(g));
        return ok(out);
    });
    r.hooks->add("DELETE", "/__test/app-update", Access::Public, [&updates](Request&) {
        updates.clear_releases();
        return ok();
    });
}

}  // namespace velnor::ds
