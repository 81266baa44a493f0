// Link previews from a fixed table. The stand-in never fetches the address it is given: a page
// outside the table is refused, and the client falls back to the host name.
#include <array>
#include <string_view>

#include "routes.hpp"

namespace velnor::ds {

namespace {

struct CannedPreview {
    std::string_view url;
    std::string_view title;
    std::string_view description;
    std::string_view image;
    std::string_view site_name;
};

constexpr std::array<CannedPreview, 4> kPreviews{{
    {"https://example.com/", "Example Domain", "This domain is for use in illustrative examples in documents.", "",
     "Example"},
    {"https://example.com/article", "示例文章", "一篇用来演示链接预览的文章。", "", "Example"},
    {"https://docs.example.com/guide", "Getting started guide", "Install, configure and run the example tool in five minutes.",
     "", "Example Docs"},
    {"https://news.example.org/today", "Today's headlines", "The day's stories in brief.", "", "Example News"},
}};

const CannedPreview* find_preview(std::string_view url) {
    for (const auto& p : kPreviews) {
        if (p.url == url) return &p;
        // "https://example.com" and "https://example.com/" name the same page.
        if (p.url.size() == url.size() + 1 && p.url.back() == '/' && p.url.substr(0, url.size()) == url) return &p;
    }
    return nullptr;
}

}  // namespace

void add_link_preview_routes(Routes r) {
    r.api.add("GET", "/api/v1/link-preview", Access::Authenticated, [](Request& req) {
        std::string url = req.query_value("url");
        if (url.empty()) throw ApiError{400, "url required", "INVALID_URL"};
        const CannedPreview* p = find_preview(url);
        if (!p) throw ApiError{404, "无法获取链接预览", "PREVIEW_UNAVAILABLE"};
        return ok(json{{"url", p->url},
                       {"title", p->title},
                       {"description", p->description},
                       {"image", p->image},
                       {"siteName", p->site_name}});
    });
}

}  // namespace velnor::ds
