// The embedded asset table: the web build, brotli-compressed and keyed by request path, with the
// SHA-256 hashes of each page's inline scripts for the content security policy.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::fw {

// One row as the build-time packer writes it.
struct EmbeddedAsset {
    const char* path;           // request path, e.g. "/assets/index-abc.js"
    const char* mime;           // content type
    std::size_t offset;         // into the blob
    std::size_t size;           // compressed size
    std::size_t raw_size;       // decompressed size
    const char* script_hashes;  // space-separated 'sha256-…' sources; empty for non-pages
};

struct EmbeddedAssets {
    const EmbeddedAsset* entries;
    std::size_t count;
    const unsigned char* blob;
};

// Defined by the generated source of the executable.
const EmbeddedAssets& embedded_assets();

struct ServedAsset {
    std::string path;  // the entry that answered (index.html for page routes)
    std::string mime;
    std::shared_ptr<const std::string> bytes;
    std::vector<std::string> script_hashes;
};

class AssetTable {
  public:
    explicit AssetTable(const EmbeddedAssets& table);

    // Looks up a request path or URL ("/", "/chat/12?x=1", "velnor://localhost/assets/a.js").
    // "/" is index.html; a path whose last segment has no extension is a page route of the web
    // app and answers index.html too. Each entry is decompressed at most once.
    std::optional<ServedAsset> lookup(std::string_view request) const;

    std::size_t size() const { return table_.count; }
    // How many entries have been decompressed so far.
    std::size_t decompressed_count() const;

  private:
    const EmbeddedAsset* find(std::string_view path) const;
    std::shared_ptr<const std::string> bytes_of(std::size_t index) const;

    EmbeddedAssets table_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<const std::string>> cache_;
};

// Normalises a request into a table path: strips scheme and authority, query and fragment,
// decodes percent escapes; nullopt when the path tries to climb (`..`) or holds a NUL.
std::optional<std::string> request_path(std::string_view request);

// The content type for a file name by its extension (case-insensitive);
// application/octet-stream for none or an unknown one. Both the asset table and the hotbundle
// scheme answer with it.
std::string mime_for_path(std::string_view path);

// 'sha256-<Base64>' of the text of every inline <script> (one without src) of an HTML page.
std::vector<std::string> inline_script_hashes(std::string_view html);

// Brotli helpers (used by the packer and by tests).
std::string brotli_compress(std::string_view raw);
std::optional<std::string> brotli_decompress(std::string_view compressed, std::size_t raw_size);

}  // namespace velnor::fw
