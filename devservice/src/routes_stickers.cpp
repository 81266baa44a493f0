// A stand-in for the public code host that sticker packs live on: its repository-contents listing
// (GET /repos/{owner}/{repo}/contents/{path}?ref={branch}) for one repository of a few folders,
// and the images themselves under /sticker-files/. Everything comes from a fixed table; no path
// reaches the file system. A test hook points the public `sticker` configuration at these packs.
#include <array>

#include "routes.hpp"
#include "sticker_images.hpp"
#include "store_config.hpp"

namespace velnor::ds {

namespace {

constexpr std::string_view kOwner = "orvane";
constexpr std::string_view kRepo = "stickers";
constexpr std::string_view kBranch = "main";

struct Entry {
    std::string_view name;
    std::string_view image;  // empty: not an image (listed, never served)
};

struct Folder {
    std::string_view path;
    std::vector<Entry> entries;
};

const std::vector<Folder>& folders() {
    static const std::vector<Folder> table = {
        {"packs/faces",
         {{"README.md", {}}, {"sun.png", sticker_images::sun}, {"mint.png", sticker_images::mint},
          {"rose.png", sticker_images::rose}}},
        {"packs/more", {{"sky.png", sticker_images::sky}, {"plum.png", sticker_images::plum}}},
    };
    return table;
}

const Folder* find_folder(std::string_view path) {
    for (const auto& f : folders())
        if (f.path == path) return &f;
    return nullptr;
}

std::string origin_of(const Request& req, const std::string& listen_origin) {
    if (!listen_origin.empty()) return listen_origin;
    std::string host = req.header("host");
    return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

// The code host answers its own way: a bare JSON body, {"message"} on refusals.
Response host_reply(unsigned status, const json& body) {
    return text_reply(status, "application/json; charset=utf-8", body.dump());
}

Response not_found() { return host_reply(404, json{{"message", "Not Found"}}); }

}  // namespace

std::string sticker_pack_url(std::string_view folder) {
    return "https://code.example/" + std::string(kOwner) + "/" + std::string(kRepo) + "/tree/" +
           std::string(kBranch) + "/" + std::string(folder);
}

std::optional<Response> handle_code_host(const Request& req, const std::string& listen_origin) {
    const bool listing = req.path.starts_with("/repos/");
    const bool file = req.path.starts_with("/sticker-files/");
    if (!listing && !file) return std::nullopt;
    if (req.method != "GET" && req.method != "HEAD") return host_reply(405, json{{"message", "Method Not Allowed"}});

    if (file) {
        // /sticker-files/<folder path>/<name>
        std::string rest = req.path.substr(std::string_view("/sticker-files/").size());
        auto slash = rest.rfind('/');
        if (slash == std::string::npos) return not_found();
        const Folder* folder = find_folder(rest.substr(0, slash));
        if (!folder) return not_found();
        std::string name = rest.substr(slash + 1);
        for (const auto& e : folder->entries) {
            if (e.name == name && !e.image.empty()) {
                Response res = text_reply(200, "image/png", std::string(e.image));
                res.headers.emplace_back("Cache-Control", "public, max-age=3600");
                return res;
            }
        }
        return not_found();
    }

    // /repos/<owner>/<repo>/contents/<path>
    auto parts = split_path(req.path);
    if (parts.size() < 5 || parts[0] != "repos" || parts[3] != "contents") return not_found();
    if (parts[1] != kOwner || parts[2] != kRepo) return not_found();
    std::string ref = req.query_value("ref", std::string(kBranch));
    if (ref != kBranch) return host_reply(404, json{{"message", "No commit found for the ref " + ref}});
    std::string path;
    for (size_t i = 4; i < parts.size(); ++i) path += (path.empty() ? "" : "/") + parts[i];
    const Folder* folder = find_folder(path);
    if (!folder) return not_found();
    std::string origin = origin_of(req, listen_origin);
    json list = json::array();
    for (const auto& e : folder->entries) {
        std::string entry_path = std::string(folder->path) + "/" + std::string(e.name);
        list.push_back({{"name", e.name},
                        {"path", entry_path},
                        {"type", "file"},
                        {"size", e.image.size()},
                        {"download_url", e.image.empty() ? json(nullptr)
                                                         : json(origin + "/sticker-files/" + entry_path)}});
    }
    return host_reply(200, list);
}

void add_sticker_hooks(Routes r, ConfigStore& config) {
    if (!r.hooks) return;
    // {defaultEnabledIds?}: the public `sticker` key lists the stand-in's packs (1: faces, 2: more,
    // 3: a pack whose folder does not exist); without ids only pack 1 is on by default.
    r.hooks->add("POST", "/__test/sticker-config", Access::Public, [&config](Request& req) {
        json b = req.json_body();
        json ids = b.contains("defaultEnabledIds") ? b["defaultEnabledIds"] : json("1");
        json value = {{"defaultEnabledIds", ids},
                      {"packs",
                       json::array({
                           {{"id", 1}, {"url", sticker_pack_url("packs/faces")}, {"titleImageUrl", ""}},
                           {{"id", 2}, {"url", sticker_pack_url("packs/more")}, {"titleImageUrl", ""}},
                           {{"id", 3}, {"url", sticker_pack_url("packs/missing")}, {"titleImageUrl", ""}},
                       })}};
        config.set_public_config("sticker", value);
        return ok(value);
    });
}

}  // namespace velnor::ds
