// The sticker code host's stand-in: the contents listing, the images, and the hook that points
// the public configuration at them.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

// Follows the path a client takes: read the folder listing, pick a download address from it and
// fetch the image there.
TEST(StickerHost, ListsAFolderWithDownloadAddressesItServes) {
    TestService svc;
    auto r = svc.get("/repos/orvane/stickers/contents/packs/faces?ref=main");
    ASSERT_EQ(r.status, 200u) << r.body;
    ASSERT_TRUE(r.json_body.is_array());
    ASSERT_EQ(r.json_body.size(), 4u);
    EXPECT_EQ(r.json_body[0]["name"], "README.md");
    // A listed file need not be downloadable: README.md has a null address, so a reader of the
    // listing has to check for null.
    EXPECT_TRUE(r.json_body[0]["download_url"].is_null());
    std::string url = r.json_body[1]["download_url"];
    EXPECT_EQ(r.json_body[1]["name"], "sun.png");
    // The listing gives a full address, while svc.get takes a path, so the part before
    // "/sticker-files/" is cut off. The ASSERT below keeps substr from throwing when that part is
    // missing.
    auto at = url.find("/sticker-files/");
    ASSERT_NE(at, std::string::npos) << url;
    auto img = svc.get(url.substr(at));
    EXPECT_EQ(img.status, 200u);
    EXPECT_EQ(img.headers["content-type"], "image/png");
    // The first eight bytes are the PNG signature, so the body is image data and not just labelled
    // so.
    EXPECT_EQ(img.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(StickerHost, RefusesWhatIsNotInItsTable) {
    TestService svc;
    // Each address is wrong in one way, such as the folder, the ref, the owner, a climbing path or
    // a missing part. README.md appears in the listing but is not served as a sticker file.
    const char* missing[] = {
        "/repos/orvane/stickers/contents/packs/missing?ref=main",
        "/repos/orvane/stickers/contents/packs/faces?ref=dev",
        "/repos/other/stickers/contents/packs/faces",
        "/repos/orvane/stickers/contents/packs/faces/../more",
        "/repos/orvane/stickers/contents/..%2f..%2fetc",
        "/repos/orvane",
        "/sticker-files/packs/faces/README.md",
        "/sticker-files/packs/faces/../../../etc/passwd",
        "/sticker-files/sun.png",
    };
    for (const char* target : missing) {
        auto r = svc.get(target);
        EXPECT_EQ(r.status, 404u) << target;
        // Under "/repos/" even a 404 must be JSON with a "message".
        if (std::string(target).starts_with("/repos/")) {
            EXPECT_TRUE(r.json_body.contains("message")) << target;
        }
    }
    // The address itself exists, so a wrong method gives 405 and not 404.
    EXPECT_EQ(svc.call("POST", "/repos/orvane/stickers/contents/packs/faces").status, 405u);
}

TEST(StickerHost, HookPublishesThePacksInThePublicConfiguration) {
    TestService svc;
    // The hook takes the default ids from the body and adds the packs itself, and both must then
    // show up in the public configuration.
    auto set = svc.post("/__test/sticker-config", {{"defaultEnabledIds", "2"}});
    ASSERT_EQ(set.status, 200u) << set.body;
    auto cfg = svc.get("/api/v1/config?keys=sticker");
    ASSERT_EQ(cfg.status, 200u);
    json sticker = cfg.json_body["data"]["sticker"];
    EXPECT_EQ(sticker["defaultEnabledIds"], "2");
    ASSERT_EQ(sticker["packs"].size(), 3u);
    EXPECT_EQ(sticker["packs"][0]["url"], "https://code.example/orvane/stickers/tree/main/packs/faces");

    // A service built with false does not offer the hook at all, so the same request finds nothing
    // there.
    TestService plain(false);
    EXPECT_EQ(plain.post("/__test/sticker-config", json::object()).status, 404u);
}
