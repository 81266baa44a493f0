// The web build is served from its folder and nothing outside it is reachable.
#include "static_files.hpp"

#include <fstream>

#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;
namespace fs = std::filesystem;

namespace {
// Creates the missing parent folders first, because ofstream does not. The temporary stream is
// closed at the end of the statement, so the text is on disk before a service reads it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Lays out a web root with files around it that must stay out of reach. "web" is built from
// "base", so "base" has to be declared first. Tests create this before the service, so the folder
// is removed only after the service is gone.
struct WebFolder {
    fs::path base = make_temp_dir();
    fs::path web = base / "web";
    WebFolder() {
        write(web / "index.html", "<html>app</html>");
        write(web / "assets" / "app.js", "console.log(1)");
        write(base / "secret.txt", "outside");
        // "webx" begins with the root's own name, so comparing paths as plain text prefixes would
        // wrongly take it for a part of "web".
        write(base / "webx" / "sibling.txt", "sibling");
        // The link lies inside the root but its target does not, so checking the requested path
        // without following links would let it through.
        fs::create_symlink(base / "secret.txt", web / "link.txt");
    }
    ~WebFolder() { fs::remove_all(base); }
};
}  // namespace

TEST(StaticFiles, NeverLeavesTheWebFolder) {
    WebFolder f;
    TestService svc(false, f.web);
    // The same climb in several spellings: plain, with encoded dots in either case, with encoded
    // slashes or backslashes, through a link, into the sibling folder and behind a zero byte.
    const char* escapes[] = {
        "/../secret.txt",     "/assets/../../secret.txt",
        "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
        "/..%2fsecret.txt",   "/assets/..%5c..%5csecret.txt",
        "/link.txt",          "/../webx/sibling.txt",
        "/%00/../secret.txt",
    };
    for (const char* target : escapes) {
        // Asking for HTML makes the request look like a page visit, yet it must get 404 and not
        // the index page.
        auto r = http_call(svc.port(), "GET", target, {}, {{"Accept", "text/html"}});
        SCOPED_TRACE(target);
        EXPECT_EQ(r.status, 404u);
        EXPECT_EQ(r.body.find("outside"), std::string::npos);
        EXPECT_EQ(r.body.find("sibling"), std::string::npos);
    }
}

TEST(StaticFiles, ServesFilesAndFallsBackToIndexForPageAddresses) {
    WebFolder f;
    TestService svc(false, f.web);
    auto js = svc.get("/assets/app.js");
    EXPECT_EQ(js.status, 200u);
    EXPECT_EQ(js.body, "console.log(1)");
    EXPECT_EQ(js.headers["content-type"], "text/javascript; charset=utf-8");

    // A query, or a dot in the last segment as in "/user/a.b", must not make a page address look
    // like a missing file.
    for (const char* page : {"/", "/login", "/messages/42?x=1", "/user/a.b"}) {
        auto r = http_call(svc.port(), "GET", page, {}, {{"Accept", "text/html,*/*"}});
        SCOPED_TRACE(page);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, "<html>app</html>");
    }
    // A missing module is not answered with the page.
    EXPECT_EQ(svc.get("/assets/missing.js").status, 404u);
    // API paths never fall back to the page.
    EXPECT_EQ(svc.get("/api/v1/nothing").json_body["code"], 404);
}

TEST(StaticFiles, ResolveKeepsPathsInsideTheRoot) {
    WebFolder f;
    StaticFiles files(f.web);
    EXPECT_TRUE(files.resolve("/assets/app.js").has_value());
    EXPECT_FALSE(files.resolve("/../secret.txt").has_value());
    EXPECT_FALSE(files.resolve("/link.txt").has_value());
    // The length is given because a string built from the literal alone would end at the zero byte
    // and test just "/a".
    EXPECT_FALSE(files.resolve(std::string("/a\0b", 4)).has_value());
}
