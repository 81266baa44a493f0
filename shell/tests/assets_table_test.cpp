// The asset table: lookup by request, page routes, MIME types, one decompression per file, and
// the inline-script hashes that go into the policy.
#include <gtest/gtest.h>

#include <thread>

#include "framework/assets.h"

using namespace velnor::fw;

namespace {

// Builds at run time the layout an embedded build has: compressed files back to back in one blob,
// and rows that give each file's place in it. The tests then go through AssetTable's lookup alone.
class Table : public ::testing::Test {
  protected:
    void SetUp() override {
        add("/assets/index-abc.js", "console.log('app')");
        add("/assets/style.css", "body{}");
        add("/index.html", kPage);
        // The length is given because the last byte is zero: read as a C string, the data would
        // end after three bytes.
        add("/sounds/new-message.mp3", std::string("\xff\xfb\x90\x00", 4));
        // Rows are made after the last add(), since they point into the strings of files_. Another
        // push_back could move those strings and leave the pointers dangling.
        for (const auto& f : files_) {
            rows_.push_back(
                {f.path.c_str(), f.mime.c_str(), f.offset, f.size, f.raw, f.hashes.c_str()});
        }
        // Comes last, when rows_ and blob_ have stopped growing, because the table receives raw
        // pointers to both.
        table_ = std::make_unique<AssetTable>(EmbeddedAssets{
            rows_.data(), rows_.size(), reinterpret_cast<const unsigned char*>(blob_.data())});
    }
    void add(const std::string& path, const std::string& raw) {
        // The offset is the blob's length before this file is appended. The packed size is not
        // known yet, so it starts at 0 and is filled in after compression.
        File f{path, mime_for_path(path), blob_.size(), 0, raw.size(), ""};
        std::string packed = brotli_compress(raw);
        f.size = packed.size();
        blob_ += packed;
        for (const auto& h : inline_script_hashes(raw))
            f.hashes += (f.hashes.empty() ? "" : " ") + h;
        files_.push_back(f);
    }
    // Three script elements, two of them inline. The one with src has no text to hash, and the
    // upper-case tag with an attribute and line breaks checks that matching ignores case and that
    // the text is hashed with its white space.
    static constexpr const char* kPage =
        "<!doctype html><html><head><script>alert(1)</script>"
        "<script type=\"module\" src=\"/assets/index-abc.js\"></script>"
        "<SCRIPT data-x>\n  document.documentElement.dataset.t = 1\n</SCRIPT></head></html>";

    // Owns the strings that the matching row in rows_ points to, so files_ has to live as long as
    // the table.
    struct File {
        std::string path, mime;
        std::size_t offset, size, raw;
        std::string hashes;
    };
    std::vector<File> files_;  // sorted by path as added
    std::vector<EmbeddedAsset> rows_;
    std::string blob_;
    std::unique_ptr<AssetTable> table_;
};

TEST_F(Table, LooksUpByRequest) {
    // The scheme, host, query and fragment all drop out before the path is looked up.
    auto js = table_->lookup("velnor://localhost/assets/index-abc.js?v=3#x");
    ASSERT_TRUE(js);
    EXPECT_EQ(*js->bytes, "console.log('app')");
    EXPECT_EQ(js->mime, "text/javascript");
    EXPECT_EQ(table_->lookup("/assets/style.css")->mime, "text/css");
    EXPECT_EQ(table_->lookup("/sounds/new-message.mp3")->bytes->size(), 4u);
    EXPECT_EQ(table_->lookup("/sounds/new-message.mp3")->mime, "audio/mpeg");

    // A route of the page's own, such as /chat/abc, names no file and still gets the index page,
    // with that page's path and type.
    for (const char* page :
         {"velnor://localhost/", "/", "/index.html", "/chat/abc", "/me/settings?tab=1"}) {
        auto p = table_->lookup(page);
        ASSERT_TRUE(p) << page;
        EXPECT_EQ(p->path, "/index.html") << page;
        EXPECT_EQ(p->mime, "text/html");
    }
    // These get nothing, not the index page: a missing file under /assets/, and paths with dot-dot
    // steps, plain or percent-encoded, an encoded zero byte or backslashes.
    for (const char* missing : {"/assets/missing.js", "/../index.html", "/assets/%2e%2e/index.html",
                                "/assets/..%2findex.html", "/a%00b", "/assets\\..\\index.html"}) {
        EXPECT_FALSE(table_->lookup(missing)) << missing;
    }
}

TEST_F(Table, DecompressesEachFileOnce) {
    auto a = table_->lookup("/index.html");
    std::vector<std::thread> threads;
    // All eight threads ask for a route that leads to the page already fetched above, so the count
    // has to stay at 1.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { table_->lookup("/chat/1"); });
    for (auto& t : threads) t.join();
    auto b = table_->lookup("/");
    // Comparing pointers, not text, shows that both lookups share one buffer.
    EXPECT_EQ(a->bytes.get(), b->bytes.get());
    EXPECT_EQ(table_->decompressed_count(), 1u);
}

TEST_F(Table, PageCarriesHashesOfItsInlineScriptsOnly) {
    auto p = table_->lookup("/index.html");
    ASSERT_TRUE(p);
    // Two hashes for three script elements, compared in order.
    EXPECT_EQ(p->script_hashes,
              (std::vector<std::string>{"'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='",
                                        "'sha256-1F8gReLeO0y9C0ObI+LiAdxxsRKcystvOnPOy3ZciMo='"}));
    EXPECT_TRUE(table_->lookup("/assets/index-abc.js")->script_hashes.empty());
}

// One table for the embedded build and the hotbundle scheme, whose paths come without a leading
// slash.
TEST(Mime, ByExtension) {
    // The extension is matched without regard to case. A dot in a directory name does not count,
    // so /dir.v2/file has no extension, and an empty or unknown one gives the general binary type.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/B.PNG", "image/png"},
        {"a/b/index.HTML", "text/html"},
        {"/f.woff2", "font/woff2"},
        {"/x.svg", "image/svg+xml"},
        {"x.json", "application/json"},
        {"assets/app.js", "text/javascript"},
        {"x.mp3", "audio/mpeg"},
        {"ring.aac", "audio/aac"},
        {"feed.xml", "application/xml"},
        {"/dir.v2/file", "application/octet-stream"},
        {".hidden/noext", "application/octet-stream"},
        {"x.", "application/octet-stream"},
        {"/unknown.qqq", "application/octet-stream"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(mime_for_path(path), want) << path;
}

}  // namespace
