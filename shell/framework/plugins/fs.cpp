// File-system plug-in ("fs"), confined to the application cache folder.
//
// Every path is absolute. The permission set checks it against $APPCACHE/** before the call
// arrives; the plug-in resolves it again (no "..", symbolic links followed only while they stay
// inside the folder) before it touches the disk. Work runs on one worker thread, in call order.
//
// exists  {path} -> bool
// mkdir   {path, recursive?: bool | options: {recursive?}} -> null (folders are made 0700)
// open    {path, options?: {read?, write?, append?, truncate?, create?, createNew?}} -> rid
//         (read-only when no option is given; at most 64 stay open, the oldest is closed first)
// write   {rid, data: base64 text | [bytes]} -> number of bytes written
// read_dir {path} -> [{name, isDirectory, isFile, isSymlink}]
// read_file {path} -> base64 text of the whole file
// read_text_file {path} -> text (invalid UTF-8 replaced)
// read_text_file_lines {path} -> rid; read_text_file_lines_next {rid} -> {lines: [text], done}
//         (up to 1000 lines per call, without line ends; the rid is gone once done)
// write_file {path, data: base64 text | [bytes], append?: bool, create?: bool = true} -> null
//         Large files are written in pieces: the first without append, the rest with append.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <variant>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

namespace sfs = std::filesystem;

// Files and line readers share this limit: both go through add_resource, which closes the oldest
// entry when one more is opened.
constexpr std::size_t kMaxOpen = 64;
constexpr std::size_t kLinesPerCall = 1000;

// Reads errno, so call it straight after the failing system call, before anything else can change
// the value.
std::string sys_error(const std::string& what, const sfs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}

// Owns one descriptor and closes it on destruction. Copying is deleted because two owners would
// close the same number twice. A negative value from a failed open may be held and is not closed,
// so callers wrap first and test afterwards.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// write() may take fewer bytes than asked, so the loop carries on from the offset reached: of 10
// bytes, if the first call takes 4, the next one offers the remaining 6. Empty data makes no
// system call. On failure the bytes already written stay in the file.
void write_all(int fd, const std::vector<std::uint8_t>& data, const sfs::path& p) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            throw OpError(sys_error("failed to write", p));
        }
        off += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> read_all(const sfs::path& p) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link, even one put
    // there after resolve() did its check.
    Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (f.fd < 0) throw OpError(sys_error("failed to open", p));
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OpError(sys_error("failed to read", p));
        }
        // Zero bytes means end of file. A file of 100000 bytes can arrive as 65536, then 34464,
        // then 0.
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// The stream's position is the only state kept between calls, so each batch of lines starts where
// the previous one stopped.
struct LineReader {
    std::ifstream in;
};

// What a rid stands for. The handles are shared pointers so that a copy returned by find() keeps
// the file open even if its table entry is erased meanwhile. The path serves error texts.
struct Resource {
    std::variant<std::shared_ptr<Fd>, std::shared_ptr<LineReader>> handle;
    sfs::path path;
};

class FsPlugin final : public fw::Plugin {
  public:
    explicit FsPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "fs"; }

    void register_operations(fw::Registry& r, fw::EventSink&) override {
        // Names the argument the permission set checks. Operations that take a rid pass an empty
        // scope instead, as their path was checked when the rid was made.
        const fw::ScopeArg path_scope{fw::ScopeKind::Path, "path"};
        blocking(r, "exists", path_scope, [this](const Json& a) -> Json {
            auto p = resolve(a);
            std::error_code ec;
            // Looks at the entry itself without following a link, and a status error is reported
            // through ec instead of being thrown.
            return sfs::exists(sfs::symlink_status(p, ec));
        });
        blocking(r, "mkdir", path_scope, [this](const Json& a) -> Json {
            auto p = resolve(a);
            bool recursive = arg_opt_bool(a, "recursive").value_or(false);
            // A value inside options wins over the top-level one: {recursive: true, options:
            // {recursive: false}} gives false.
            if (a.contains("options") && a["options"].is_object())
                recursive = arg_opt_bool(a["options"], "recursive").value_or(recursive);
            make_dir(p, recursive);
            return nullptr;
        });
        blocking(r, "open", path_scope, [this](const Json& a) -> Json { return open_file(a); });
        blocking(r, "write", {}, [this](const Json& a) -> Json {
            auto rid = arg_u64(a, "rid");
            auto data = arg_bytes(a, "data");
            auto res = find(rid);
            // Tells files from line readers. A file opened read-only passes this test and is
            // refused later, when write() fails in write_all.
            auto* fd = std::get_if<std::shared_ptr<Fd>>(&res.handle);
            if (!fd) throw OpError("resource " + std::to_string(rid) + " is not a writable file");
            write_all((*fd)->fd, data, res.path);
            return data.size();
        });
        blocking(r, "read_dir", path_scope, [this](const Json& a) -> Json {
            auto p = resolve(a);
            Json out = Json::array();
            std::error_code ec;
            sfs::directory_iterator it(p, ec), end;
            if (ec) throw OpError("failed to read folder " + p.string() + ": " + ec.message());
            for (; it != end; it.increment(ec)) {
                if (ec) throw OpError("failed to read folder " + p.string() + ": " + ec.message());
                // The link's own status is used, so a link to a folder is listed with isSymlink
                // true and isDirectory false.
                auto st = it->symlink_status(ec);
                out.push_back({{"name", fw::lossy_utf8(it->path().filename().string())},
                               {"isDirectory", sfs::is_directory(st)},
                               {"isFile", sfs::is_regular_file(st)},
                               {"isSymlink", sfs::is_symlink(st)}});
            }
            return out;
        });
        blocking(r, "read_file", path_scope, [this](const Json& a) -> Json {
            auto data = read_all(resolve(a));
            return base64_encode(data.data(), data.size());
        });
        blocking(r, "read_text_file", path_scope, [this](const Json& a) -> Json {
            auto data = read_all(resolve(a));
            // The length is passed explicitly, so a zero byte inside the file does not cut the
            // text short.
            return fw::lossy_utf8({reinterpret_cast<const char*>(data.data()), data.size()});
        });
        blocking(r, "read_text_file_lines", path_scope, [this](const Json& a) -> Json {
            auto p = resolve(a);
            auto reader = std::make_shared<LineReader>();
            if (sfs::is_symlink(sfs::symlink_status(p))) throw OpError("refusing a symbolic link");
            reader->in.open(p, std::ios::binary);
            if (!reader->in) throw OpError(sys_error("failed to open", p));
            return add_resource({reader, p});
        });
        blocking(r, "read_text_file_lines_next", {}, [this](const Json& a) -> Json {
            auto rid = arg_u64(a, "rid");
            auto res = find(rid);
            auto* reader = std::get_if<std::shared_ptr<LineReader>>(&res.handle);
            if (!reader) throw OpError("resource " + std::to_string(rid) + " is not a line reader");
            Json lines = Json::array();
            std::string line;
            bool done = false;
            while (lines.size() < kLinesPerCall) {
                // Fails only when nothing is left to read; a last line without a line end is still
                // returned. An empty file gives no lines and done at once.
                if (!std::getline((*reader)->in, line)) {
                    done = true;
                    break;
                }
                // The file is opened in binary mode and getline strips just the "\n", so the "\r"
                // of a Windows line end is removed here.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(fw::lossy_utf8(line));
            }
            // Looks ahead so that a file of exactly 1000 lines reports done with its first batch,
            // instead of costing a further call that returns nothing.
            if (!done && (*reader)->in.peek() == std::char_traits<char>::eof()) done = true;
            // Erasing the entry is fine here because res still holds the reader until this call
            // returns.
            if (done) drop(rid);
            return {{"lines", std::move(lines)}, {"done", done}};
        });
        blocking(r, "write_file", path_scope, [this](const Json& a) -> Json {
            auto p = resolve(a);
            auto data = arg_bytes(a, "data");
            bool append = arg_opt_bool(a, "append").value_or(false);
            bool create = arg_opt_bool(a, "create").value_or(true);
            if (a.contains("options") && a["options"].is_object()) {
                append = arg_opt_bool(a["options"], "append").value_or(append);
                create = arg_opt_bool(a["options"], "create").value_or(create);
            }
            // Without append the old content is cut off at open, so empty data leaves an empty
            // file. With append each piece lands at the current end, which is what lets a large
            // file be sent in several calls.
            int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
            if (create) flags |= O_CREAT;
            // Mode 0600 applies only when the file is created; an existing file keeps its
            // permissions.
            Fd f(::open(p.c_str(), flags, 0600));
            if (f.fd < 0) throw OpError(sys_error("failed to open", p));
            write_all(f.fd, data, p);
            return nullptr;
        });
    }

  private:
    // Registers an operation whose body runs on the worker thread. Arguments are decoded there
    // too; ArgError/OpError become refusals.
    void blocking(fw::Registry& r, const std::string& op, fw::ScopeArg scope,
                  std::function<Json(const Json&)> body) {
        std::string cmd = "plugin:fs|" + op;
        add_op(r, "fs", op, std::move(scope),
               [this, cmd, body = std::move(body)](const fw::CallContext&, const Json& args,
                                                   fw::Reply reply) {
                   // The task takes copies of the arguments and the reply because it runs on the
                   // worker after this handler has returned.
                   worker_.post([cmd, body, args, reply] {
                       run_guarded(cmd, reply, [&] { reply(fw::Outcome::success(body(args))); });
                   });
               });
    }

    // Every operation that takes a path goes through here before touching the disk. An unknown
    // cache folder is refused, since there would be nothing to confine the path to.
    sfs::path resolve(const Json& args) {
        auto path = arg_string(args, "path");
        if (env_.app_cache_dir.empty()) throw OpError("the application cache folder is unknown");
        return confine_path(env_.app_cache_dir, path);
    }

    void make_dir(const sfs::path& p, bool recursive) {
        if (recursive) {
            sfs::path so_far;
            for (const auto& part : p) {
                so_far /= part;
                // For /a/b/c this tries /, /a, /a/b and /a/b/c in turn, passing over those that
                // exist.
                if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST)
                    throw OpError(sys_error("failed to create folder", so_far));
            }
            // EEXIST is also what mkdir reports for a plain file of that name, so the end result
            // is checked.
            if (!sfs::is_directory(p)) throw OpError("not a folder: " + p.string());
        } else if (::mkdir(p.c_str(), 0700) != 0) {
            throw OpError(sys_error("failed to create folder", p));
        }
    }

    Json open_file(const Json& a) {
        auto p = resolve(a);
        Json o = a.contains("options") && a["options"].is_object() ? a["options"] : Json::object();
        bool read = arg_opt_bool(o, "read").value_or(false);
        bool write = arg_opt_bool(o, "write").value_or(false);
        bool append = arg_opt_bool(o, "append").value_or(false);
        bool truncate = arg_opt_bool(o, "truncate").value_or(false);
        bool create = arg_opt_bool(o, "create").value_or(false);
        bool create_new = arg_opt_bool(o, "createNew").value_or(false);
        if (!read && !write && !append) read = true;
        int flags = O_CLOEXEC | O_NOFOLLOW;
        bool writes = write || append;
        // Append counts as writing: {read, append} gives O_RDWR with O_APPEND, and {append} alone
        // gives O_WRONLY with O_APPEND.
        flags |= read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
        if (append) flags |= O_APPEND;
        if (truncate) flags |= O_TRUNC;
        if (create) flags |= O_CREAT;
        // O_EXCL makes the open fail if the file already exists, so createNew never opens an old
        // file.
        if (create_new) flags |= O_CREAT | O_EXCL;
        auto fd = std::make_shared<Fd>(::open(p.c_str(), flags, 0600));
        if (fd->fd < 0) throw OpError(sys_error("failed to open", p));
        return add_resource({fd, p});
    }

    std::uint64_t add_resource(Resource res) {
        std::lock_guard lock(mutex_);
        std::uint64_t rid = next_rid_++;
        resources_[rid] = std::move(res);
        order_.push_back(rid);
        // Age is counted from opening, not from last use: opening a 65th resource drops the first
        // one even if it was just written to. Later calls with that rid get "unknown resource id".
        while (order_.size() > kMaxOpen) {
            resources_.erase(order_.front());
            order_.pop_front();
        }
        return rid;
    }

    // Returns a copy, so the lock covers the lookup alone and is not held during disk work.
    Resource find(std::uint64_t rid) {
        std::lock_guard lock(mutex_);
        auto it = resources_.find(rid);
        if (it == resources_.end()) throw OpError("unknown resource id " + std::to_string(rid));
        return it->second;
    }

    // Clears both tables together, as they must list the same ids. It is called for finished line
    // readers; an opened file stays until it is pushed out or the plug-in is destroyed.
    void drop(std::uint64_t rid) {
        std::lock_guard lock(mutex_);
        resources_.erase(rid);
        order_.remove(rid);
    }

    PluginEnv env_;
    // Guards the two tables and the id counter below.
    std::mutex mutex_;
    std::map<std::uint64_t, Resource> resources_;
    std::list<std::uint64_t> order_;
    // Ids only count up and are not reused, so a stale rid cannot reach a newer file.
    std::uint64_t next_rid_ = 1;
    SerialWorker worker_;  // last: joined before the tables above go away
};

}  // namespace

std::unique_ptr<fw::Plugin> make_fs_plugin(const PluginEnv& env) {
    return std::make_unique<FsPlugin>(env);
}

}  // namespace velnor::plugins
