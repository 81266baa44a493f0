/*
 * Serves files from a compressed table built into the executable and derives what a response
 * needs: path, MIME type and script hashes. lookup() normalises the request with request_path(),
 * finds the entry by binary search and has bytes_of() decompress it on first use. The decompressed
 * copies are shared between callers and guarded by one mutex. The compression and hashing helpers
 * work on plain buffers and keep no state.
 */
#include "framework/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace velnor::fw {

namespace {

// Changes ASCII letters only, so the length stays the same and offsets in the result also fit the
// input; inline_script_hashes() relies on that.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return out;
}

}  // namespace

// cache_ gets one empty slot per entry, so an entry's index also addresses its decompressed copy.
AssetTable::AssetTable(const EmbeddedAssets& table) : table_(table), cache_(table.count) {}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    // The packer writes entries sorted by path.
    auto* begin = table_.entries;
    auto* end = table_.entries + table_.count;
    auto* it = std::lower_bound(begin, end, path, [](const EmbeddedAsset& e, std::string_view p) {
        return std::string_view(e.path) < p;
    });
    // lower_bound gives the first entry not less than path, which may be a different one, hence
    // the equality test.
    if (it != end && std::string_view(it->path) == path) return it;
    return nullptr;
}

std::shared_ptr<const std::string> AssetTable::bytes_of(std::size_t index) const {
    // The lock is held through the decompression, so two threads asking for the same entry do not
    // both unpack it. Other entries wait meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!cache_[index]) {
        const auto& e = table_.entries[index];
        auto raw = brotli_decompress(
            std::string_view(reinterpret_cast<const char*>(table_.blob + e.offset), e.size),
            e.raw_size);
        // A failure leaves the slot empty, so the next request tries again.
        if (!raw) return nullptr;
        cache_[index] = std::make_shared<const std::string>(std::move(*raw));
    }
    return cache_[index];
}

std::size_t AssetTable::decompressed_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(cache_.begin(), cache_.end(), [](const auto& p) { return p != nullptr; }));
}

std::optional<ServedAsset> AssetTable::lookup(std::string_view request) const {
    auto path = request_path(request);
    if (!path) return std::nullopt;
    // A folder request gets its index page: `/docs/` becomes `/docs/index.html`.
    if (path->empty() || path->back() == '/') *path += "index.html";
    const EmbeddedAsset* e = find(*path);
    if (!e) {
        // An unknown path without a dot in its last segment gets the root page, so
        // `/settings/profile` yields `/index.html`, while a missing `/app.js` yields nothing. The
        // path starts with '/', so rfind finds one.
        auto last = path->substr(path->rfind('/') + 1);
        if (last.find('.') != std::string::npos) return std::nullopt;
        e = find("/index.html");
        if (!e) return std::nullopt;
    }
    // Subtracting the table start turns the entry pointer into the index that bytes_of() expects.
    auto bytes = bytes_of(static_cast<std::size_t>(e - table_.entries));
    if (!bytes) return std::nullopt;
    ServedAsset out;
    out.path = e->path;
    out.mime = e->mime;
    out.bytes = std::move(bytes);
    std::string_view hashes = e->script_hashes ? e->script_hashes : "";
    while (!hashes.empty()) {
        auto sp = hashes.find(' ');
        auto h = hashes.substr(0, sp);
        // Skips the empty pieces that doubled or leading spaces produce.
        if (!h.empty()) out.script_hashes.emplace_back(h);
        if (sp == std::string_view::npos) break;
        hashes.remove_prefix(sp + 1);
    }
    return out;
}

std::optional<std::string> request_path(std::string_view request) {
    std::string_view p = request;
    if (auto s = p.find("://"); s != std::string_view::npos) {
        p.remove_prefix(s + 3);
        auto slash = p.find('/');
        p = slash == std::string_view::npos ? std::string_view("/") : p.substr(slash);
    }
    // The query is cut before unescaping, so an encoded `%3F` stays part of the path: `/a%3Fb?x=1`
    // becomes `/a?b`.
    if (auto q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
    std::string raw(p);
    char* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
    if (!decoded) return std::nullopt;  // bad escape or an encoded NUL
    std::string out(decoded);
    g_free(decoded);
    if (out.empty() || out[0] != '/') out.insert(out.begin(), '/');
    // No climbing and no backslash spellings of it.
    if (out.find('\\') != std::string::npos) return std::nullopt;
    // Runs on the unescaped text, so `%2e%2e` is caught too. Whole segments are compared:
    // `/a/../b` is refused, `/a..b` is not.
    std::string_view rest(out);
    while (!rest.empty()) {
        auto seg = rest.substr(0, rest.find('/'));
        if (seg == "..") return std::nullopt;
        if (seg.size() == rest.size()) break;
        rest.remove_prefix(seg.size() + 1);
    }
    return out;
}

std::string mime_for_path(std::string_view path) {
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name, so `/v1.2/readme` has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext = lower(path.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
        {"wasm", "application/wasm"}, {"svg", "image/svg+xml"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"webp", "image/webp"},       {"avif", "image/avif"},
        {"ico", "image/x-icon"},      {"bmp", "image/bmp"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},
        {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},         {"m4a", "audio/mp4"},
        {"aac", "audio/aac"},         {"mp4", "video/mp4"},
        {"webm", "video/webm"},       {"txt", "text/plain"},
        {"xml", "application/xml"},   {"pdf", "application/pdf"},
        {"zip", "application/zip"},
    };
    for (const auto& [e, t] : kTypes) {
        if (ext == e) return t;
    }
    return "application/octet-stream";
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> out;
    // Tags are searched in the lowered copy, but the hash is taken from html, because a policy
    // hash covers the script's exact bytes.
    std::string lc = lower(html);
    std::size_t pos = 0;
    while ((pos = lc.find("<script", pos)) != std::string::npos) {
        std::size_t tag_end = lc.find('>', pos);
        if (tag_end == std::string::npos) break;
        // In range, since the `>` found above lies at pos + 7 or later. The test keeps longer
        // names such as `<scripts>` from counting as script tags.
        char after = lc[pos + 7];
        if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r' &&
            after != '/') {
            pos += 7;
            continue;
        }
        std::string_view tag(lc.data() + pos, tag_end - pos);
        std::size_t close = lc.find("</script", tag_end + 1);
        // A script that is never closed ends the scan; hashes gathered so far are still returned.
        if (close == std::string::npos) break;
        bool has_src = false;
        for (std::size_t i = tag.find("src"); i != std::string_view::npos;
             i = tag.find("src", i + 1)) {
            // `src` counts as the attribute when white space precedes it and `=` follows, so
            // `data-src=` does not. The tag begins with `<script`, so i is at least 1.
            char before = tag[i - 1];
            std::size_t j = i + 3;
            while (j < tag.size() && (tag[j] == ' ' || tag[j] == '\t' || tag[j] == '\n')) ++j;
            if ((before == ' ' || before == '\t' || before == '\n') && j < tag.size() &&
                tag[j] == '=')
                has_src = true;
        }
        if (!has_src) {
            std::string_view body = html.substr(tag_end + 1, close - tag_end - 1);
            unsigned char digest[SHA256_DIGEST_LENGTH];
            SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest);
            gchar* b64 = g_base64_encode(digest, sizeof digest);
            // The single quotes are part of the policy syntax for a hash source.
            out.push_back(std::string("'sha256-") + b64 + "'");
            g_free(b64);
        }
        pos = close + 8;
    }
    return out;
}

// An empty result means failure; even empty input compresses to at least one byte.
std::string brotli_compress(std::string_view raw) {
    std::size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
    if (cap == 0) cap = raw.size() + 1024;
    std::string out(cap, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, to which out
    // is then cut.
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

// raw_size must be the exact original length: a longer stream does not fit the buffer and fails in
// the decoder, a shorter one fails the size comparison.
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t raw_size) {
    std::string out(raw_size, '\0');
    std::size_t size = raw_size;
    auto r = BrotliDecoderDecompress(compressed.size(),
                                     reinterpret_cast<const uint8_t*>(compressed.data()), &size,
                                     reinterpret_cast<uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || size != raw_size) return std::nullopt;
    return out;
}

}  // namespace velnor::fw
