/*
 * Installs a downloaded zip as the active web bundle, serves files out of it and removes it again.
 * activate hashes the zip through one descriptor and passes that same descriptor to extract_into,
 * which unpacks below staging; the folder is then renamed to active and the version file is
 * written. The shared state is the store folder on disk: bundle_info, hot_bundle_start_url and
 * serve_hot_bundle read what activate left there. activate and rollback change the same folders
 * without a lock, so calls on one store must not overlap.
 */
#include "hot_bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <variant>

#include "framework/assets.h"
#include "framework/confine.h"
#include "framework/text.h"
#include "hot_bundle_deflate64.h"

namespace fs = std::filesystem;

namespace velnor::hotbundle {

namespace {

// Message prefixes: the zip path or the system's error text is appended directly, which is why
// each ends in a colon and a space.
constexpr const char* kZipMissing = "ZIP 文件不存在: ";
constexpr const char* kZipOpenFailed = "打开 ZIP 失败: ";
constexpr const char* kChecksumMismatch = "ZIP 校验和不匹配: ";

Result fail(std::string text) { return {false, std::move(text)}; }
Result fail(const std::error_code& ec) { return {false, ec.message()}; }

// The deleters let extract_into return early at any step without leaking a libarchive handle.
struct ReadArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchiveDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Sole owner of a descriptor. Copying is disabled because two owners would close the same number
// twice; a negative value from a failed open is allowed and is not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// libarchive returns null when it has recorded no error text, and a std::string must not be built
// from null.
std::string archive_text(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown archive error";
}

// SHA-256 is 32 bytes, hence 64 digits. Uppercase is refused because the later comparison is
// textual and hex_lower writes lowercase.
bool is_lower_hex_digest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Digest of an open file, or the errno of a failed read.
std::variant<std::string, int> digest_fd(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // OpenSSL failures set no errno, so EIO stands in for them. The caller can then treat each
    // failure as an errno value.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return EIO;
    std::array<unsigned char, 1 << 16> buf{};
    for (;;) {
        // Reading starts at the descriptor's current offset and leaves it at the end of the file,
        // so whoever reads the descriptor next must rewind it.
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A signal may interrupt the read before any data arrived; that is not a failure, so
            // the read is repeated.
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return EIO;
    return fw::hex_lower(md, len);
}

// Entry names that never reach the disk: a leading slash (absolute) or two dots in a row
// anywhere, which also covers every ".." component.
bool skipped_name(const std::string& name) {
    return name.empty() || name.front() == '/' || name.find("..") != std::string::npos;
}

// A path ending in a slash has no filename, so "/s/staging/" becomes "/s/staging" and compares
// equal to the folder's plain form. The root is returned as it is.
fs::path without_trailing_slash(const fs::path& p) {
    return p.has_filename() || p == p.root_path() ? p : p.parent_path();
}

Result extract_into(const Fd& fd, const fs::path& staging) {
    // digest_fd has left the offset at the end of the file.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return fail(std::string(kZipOpenFailed) + std::strerror(errno));

    std::unique_ptr<archive, ReadArchiveDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteArchiveDeleter> out(archive_write_disk_new());
    if (!in || !out) return fail(std::strerror(ENOMEM));
    archive_read_support_format_zip_seekable(in.get());
    // Absolute targets are built below, so NOABSOLUTEPATHS cannot apply; names are checked here
    // and the disk writer refuses ".." and any symlink on the way to a target.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_UNLINK);
    // libarchive cannot inflate enhanced deflate; those entries are decoded here.
    const CentralDirectory deflate64 = find_deflate64_entries(fd.get());
    std::map<std::string, size_t> seen_names;
    if (archive_read_open_fd(in.get(), fd.get(), 1 << 16) != ARCHIVE_OK) {
        return fail(archive_text(in.get()));
    }

    std::unique_ptr<archive_entry, EntryDeleter> target(archive_entry_new());
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // libarchive status codes fall as they get worse, so this lets warnings through and stops
        // at failed or fatal results.
        if (r < ARCHIVE_WARN) return fail(archive_text(in.get()));

        const char* raw = archive_entry_pathname_utf8(entry);
        // The UTF-8 form is null when the name cannot be converted; the stored bytes are used
        // then.
        if (!raw) raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        std::optional<Deflate64Entry> d64;
        if (auto it = deflate64.find(name); it != deflate64.end()) {
            // Names may repeat in a zip, so the n-th header of a name is paired with the n-th slot
            // of that name. If "a.js" occurs twice, the headers take slots 0 and 1; a slot is
            // empty when that entry uses another method. This lookup must come before the
            // backslash rewrite and before names are skipped, since the directory holds the names
            // as stored and counts skipped entries too.
            const size_t k = seen_names[name]++;
            if (k < it->second.size()) d64 = it->second[k];
        }
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        if (skipped_name(name)) continue;

        // skipped_name has refused empty names, so back() has a character to read. Backslashes are
        // already slashes here, so "css\" counts as a folder as well.
        const bool folder = name.back() == '/';
        // Normalising removes "." parts and doubled slashes, so the checks below compare plain
        // paths.
        fs::path dest = (staging / name).lexically_normal();
        // "", ".", "./" name staging itself.
        if (without_trailing_slash(dest) == staging || !fw::is_within(staging, dest)) continue;

        // The target entry is reused and must lose the previous entry's values. Only path, type
        // and mode are set from here, so links, owners and modes recorded in the archive are not
        // reproduced: an entry becomes either a folder with 0755 or a regular file with 0644.
        archive_entry_clear(target.get());
        archive_entry_set_pathname(target.get(), dest.c_str());
        if (folder) {
            archive_entry_set_filetype(target.get(), AE_IFDIR);
            archive_entry_set_perm(target.get(), 0755);
        } else {
            archive_entry_set_filetype(target.get(), AE_IFREG);
            archive_entry_set_perm(target.get(), 0644);
        }
        if (archive_write_header(out.get(), target.get()) < ARCHIVE_WARN) {
            return fail(archive_text(out.get()));
        }
        // An empty entry has nothing to inflate; the LZMA decoder of the reader even fails on
        // the end marker alone.
        const bool empty = archive_entry_size_is_set(entry) && archive_entry_size(entry) == 0;
        if (!folder && d64) {
            // The inflater delivers its output in order and without gaps, so the file offset is
            // the sum of the pieces written so far.
            la_int64_t offset = 0;
            std::string err = inflate64_entry(fd.get(), *d64, [&](const char* data, size_t n) {
                if (archive_write_data_block(out.get(), data, n, offset) < ARCHIVE_WARN) return false;
                offset += static_cast<la_int64_t>(n);
                return true;
            });
            if (!err.empty()) {
                const char* w = archive_error_string(out.get());
                // The text compared here is the one Inflater::flush throws when the sink returns
                // false, and the two must stay identical. In that case the disk writer's own error
                // says more and is preferred.
                return fail(w && err == "deflate64: write failed" ? std::string(w) : err);
            }
        } else if (!folder && !empty) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // Here the reader supplies the offset of each block, and it is passed on unchanged
                // so that a gap between blocks stays a gap.
                r = archive_read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN) return fail(archive_text(in.get()));
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
                    return fail(archive_text(out.get()));
                }
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
            return fail(archive_text(out.get()));
        }
    }
    // Closing is done explicitly because the writer finishes deferred work here, such as folder
    // attributes, and the deleter could not report an error from it.
    if (archive_write_close(out.get()) < ARCHIVE_WARN) return fail(archive_text(out.get()));
    return {true, {}};
}

}  // namespace

fs::path active_dir(const fs::path& store) { return store / "active"; }
fs::path staging_dir(const fs::path& store) { return store / "staging"; }

std::optional<std::string> bundle_info(const fs::path& store) {
    std::ifstream in(active_dir(store) / kVersionFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text that is not UTF-8 is refused rather than repaired, so a returned version is exactly
    // what the file holds.
    if (in.bad() || !fw::is_utf8(text)) return std::nullopt;
    return text;
}

std::string bundle_cache_dir(const fs::path& store) {
    std::error_code ec;
    fs::create_directories(store, ec);  // the caller writes into it next; a failure shows there
    return fw::lossy_utf8(store.string());
}

std::optional<std::string> file_sha256(const fs::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    auto d = digest_fd(fd.get());
    if (auto* s = std::get_if<std::string>(&d)) return *s;
    return std::nullopt;
}

Result activate(const fs::path& store, const std::string& zip_path, const std::string& version,
                const std::optional<std::string>& checksum) {
    const fs::path staging = staging_dir(store);
    const fs::path active = active_dir(store);
    std::error_code ec;

    // Tested separately from the open below so that a missing file gets its own message.
    if (!fs::exists(fs::path(zip_path), ec)) return fail(std::string(kZipMissing) + zip_path);

    // The archive is checked before anything on disk changes.
    if (!checksum || !is_lower_hex_digest(*checksum)) {
        // A missing or malformed checksum is reported like a wrong one; there is no way to
        // activate without a checksum.
        return fail(std::string(kChecksumMismatch) + zip_path);
    }
    // The bytes that are extracted are the bytes that were checked: one open file for both.
    Fd fd(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(std::string(kZipOpenFailed) + std::strerror(errno));
    {
        auto d = digest_fd(fd.get());
        if (auto* err = std::get_if<int>(&d)) {
            return fail(std::string(kZipOpenFailed) + std::strerror(*err));
        }
        if (std::get<std::string>(d) != *checksum) {
            return fail(std::string(kChecksumMismatch) + zip_path);
        }
    }

    // symlink_status looks at the link itself, so a dangling link named staging is found too.
    // remove_all deletes such a link without following it.
    if (fs::exists(fs::symlink_status(staging, ec))) {
        fs::remove_all(staging, ec);
        if (ec) return fail(ec);
    }
    // From here until staging becomes active, a failure takes staging away with it: a partial
    // extraction is never left lying in the store.
    const auto drop_staging = [&staging](Result r) {
        std::error_code ignored;
        // A cleanup error is dropped so that the caller still gets the failure that led here.
        fs::remove_all(staging, ignored);
        return r;
    };
    fs::create_directories(staging, ec);
    if (ec) return drop_staging(fail(ec));
    // Extract below the real location so the symlink check of the disk writer does not trip on
    // links in the folders above the store.
    fs::path real_staging = fs::canonical(staging, ec);
    if (ec) return drop_staging(fail(ec));

    // Extraction uses the resolved path, while the rename and the cleanup use the plain one; both
    // name the same folder.
    Result extracted = extract_into(fd, real_staging);
    if (!extracted.ok) return drop_staging(extracted);

    // The old bundle has to go first, because a rename cannot replace a folder that still has
    // content. It is kept until extraction has fully succeeded.
    if (fs::exists(fs::symlink_status(active, ec))) {
        fs::remove_all(active, ec);
        if (ec) return drop_staging(fail(ec));
    }
    // Both folders are siblings in the store, so the switch is one rename and no file is copied.
    fs::rename(staging, active, ec);
    if (ec) return drop_staging(fail(ec));

    {
        const fs::path version_file = active / kVersionFile;
        // Written after the rename, and over any file of that name the archive brought along. As
        // long as it does not exist, hot_bundle_start_url returns nullopt.
        std::ofstream vf(version_file, std::ios::binary | std::ios::trunc);
        if (!vf) return fail(std::strerror(errno ? errno : EIO));
        vf.write(version.data(), static_cast<std::streamsize>(version.size()));
        // Closing flushes the buffer, so a write error may only show in the stream state
        // afterwards.
        vf.close();
        if (!vf) return fail(std::strerror(errno ? errno : EIO));
    }
    return {true, "Bundle " + version + " 已激活"};
}

Result rollback(const fs::path& store) {
    const fs::path active = active_dir(store);
    std::error_code ec;
    // Nothing to remove counts as success, so rollback can be repeated.
    if (!fs::exists(fs::symlink_status(active, ec))) return {true, "已是内置 Bundle"};
    fs::remove_all(active, ec);
    if (ec) return fail(ec);
    return {true, "已回退到内置 Bundle"};
}

HotBundleResponse serve_hot_bundle(std::string_view uri, const fs::path& active) {
    const HotBundleResponse not_found{404, std::nullopt, {}};
    const HotBundleResponse failed{500, std::nullopt, {}};

    // The path of the URL as it stands: no percent-decoding, no normalisation.
    std::string_view rest = uri;
    if (auto colon = rest.find(':'); colon != std::string_view::npos &&
                                      rest.find_first_of("/?#") > colon) {
        rest.remove_prefix(colon + 1);
    }
    // Drops the host, whatever it is: the example is now "/assets/app.js?v=1". The cuts that
    // follow leave "assets/app.js".
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto end = rest.find_first_of("/?#");
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

    // A second leading slash would make the path absolute, and joining an absolute path to active
    // would discard active.
    if (!rest.empty() && rest.front() == '/') return not_found;
    // Compares whole segments, so "a/../b" is refused but "a..b" is not. When the last segment
    // ends at size, start becomes size + 1 and the loop ends.
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (rest.substr(start, end - start) == "..") return not_found;
        start = end + 1;
    }

    const fs::path target = active / fs::path(std::string(rest));
    std::error_code ec;
    if (!fs::exists(target, ec)) return not_found;

    // Links inside the folder must not lead out of it.
    const auto real_target = fw::resolve_within(active, target);
    if (!real_target) return not_found;

    // Something that exists inside the bundle but is no regular file, such as a folder, answers
    // 500 instead of 404.
    if (!fs::is_regular_file(*real_target, ec)) return failed;
    std::ifstream in(*real_target, std::ios::binary);
    if (!in) return failed;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return failed;
    // The content type follows the requested path, not the file a link resolves to.
    return {200, fw::mime_for_path(rest), std::move(body)};
}

std::optional<std::string> hot_bundle_start_url(const fs::path& store) {
    const fs::path active = active_dir(store);
    std::error_code ec;
    // Both files are required, since the returned URL asks for index.html and the version file
    // marks an activated bundle.
    if (!fs::is_regular_file(active / kVersionFile, ec)) return std::nullopt;
    if (!fs::is_regular_file(active / "index.html", ec)) return std::nullopt;
    return std::string(kScheme) + "://localhost/index.html";
}

}  // namespace velnor::hotbundle
