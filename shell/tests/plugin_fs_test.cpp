// The file-system and opener plug-ins inside a throw-away cache folder: the operations the page
// uses, pieces of a large download appended in order, and refusals of everything that leaves the
// folder (outside paths, "..", symbolic links out).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/plugins/common.h"
#include "plugin_test_support.h"

using namespace plugtest;
namespace sfs = std::filesystem;

namespace {

// Paths and addresses go into one list, so an empty list proves that neither method was called.
// The empty string returned stands for success: the opener test below expects an ok answer from
// it.
struct FakeOpener : velnor::fw::Opener {
    std::vector<std::string> opened;
    std::string open_path(const std::string& p) override {
        opened.push_back(p);
        return {};
    }
    std::string open_uri(const std::string& u) override {
        opened.push_back(u);
        return {};
    }
};

class FsPluginTest : public ::testing::Test {
  protected:
    // Builds the cache and outside folders side by side under one temporary base, so the escape
    // tests have real targets that the destructor can remove in one go.
    FsPluginTest() {
        char tmpl[] = "/tmp/velnor-fs-test-XXXXXX";
        // mkdtemp writes the chosen name into its argument, which is why the template is a
        // writable array and not a string literal.
        base = mkdtemp(tmpl);
        // Resolves links above the folder, such as a linked /tmp, so that expected paths still
        // match after the plug-in has resolved its own.
        base = sfs::canonical(base);
        cache = base / "cache" / "com.velnor.client";  // not created: the plug-in must cope
        outside = base / "outside";
        sfs::create_directories(outside);
        std::ofstream(outside / "secret.txt") << "secret";
        velnor::plugins::PluginEnv env;
        env.app_cache_dir = cache;
        // A pointer to a fixture member, so the fixture must keep the opener alive for as long as
        // the harness uses it.
        env.opener = &opener;
        h = std::make_unique<PluginHarness>(env);
    }
    ~FsPluginTest() override {
        // The harness goes first, so that nothing in it still works in the folder while the folder
        // is being deleted.
        h.reset();
        sfs::remove_all(base);
    }

    // A failed call is recorded but does not stop the test; the caller goes on with whatever value
    // the answer holds.
    Json ok(const std::string& op, const Json& args) {
        auto out = h->call("fs", op, args);
        EXPECT_TRUE(out.ok) << op << " " << args.dump() << ": " << out.error;
        return out.value;
    }
    // Joining does not normalise, so a ".." in the argument reaches the plug-in as written.
    std::string p(const sfs::path& rel) const { return (cache / rel).string(); }

    FakeOpener opener;
    sfs::path base, cache, outside;
    std::unique_ptr<PluginHarness> h;
};

TEST_F(FsPluginTest, DownloadedArchiveWrittenInPiecesIntoHotBundle) {
    EXPECT_EQ(ok("exists", {{"path", p("hot-bundle")}}), false);
    ok("mkdir", {{"path", p("hot-bundle")}, {"options", {{"recursive", true}}}});
    EXPECT_EQ(ok("exists", {{"path", p("hot-bundle")}}), true);
    struct stat st {};
    ASSERT_EQ(::stat(p("hot-bundle").c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be 0700: the owner alone may enter the
    // new folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Three pieces: the first replaces any earlier file, the rest append.
    std::string whole;
    for (int i = 0; i < 3; ++i) {
        // Lengths of 300000, 300001 and 300002 bytes in the letters a, b and c: a lost, repeated
        // or swapped piece would change the 900003 bytes compared below.
        std::string piece(300000 + i, static_cast<char>('a' + i));
        whole += piece;
        ok("write_file",
           {{"path", p("hot-bundle/bundle-2.0.0.zip")}, {"data", b64(piece)}, {"append", i > 0}});
    }
    // read_file answers in base64 text, so it is decoded before the comparison.
    EXPECT_EQ(
        unb64(ok("read_file", {{"path", p("hot-bundle/bundle-2.0.0.zip")}}).get<std::string>()),
        whole);
    // Writing again without append starts over.
    ok("write_file",
       {{"path", p("hot-bundle/bundle-2.0.0.zip")}, {"data", Json::array({'x', 'y'})}});
    // The file held 900003 bytes before, so exactly "xy" shows that it was truncated and not just
    // overwritten at its start. The data came as an array of byte values, the other form accepted
    // beside base64.
    EXPECT_EQ(ok("read_text_file", {{"path", p("hot-bundle/bundle-2.0.0.zip")}}), "xy");
}

TEST_F(FsPluginTest, ChatFileFolderListingLinesAndResources) {
    // Here the recursive flag stands beside the path, while the test above puts it under options;
    // the call must succeed in both shapes.
    ok("mkdir", {{"path", p("chat-files")}, {"recursive", true}});
    ok("write_file", {{"path", p("chat-files/a_b_.pdf")}, {"data", b64("pdf")}});
    // Mixes a CRLF ending, an LF ending, an empty line and a last line with no ending, for the
    // line reader below.
    ok("write_file", {{"path", p("chat-files/notes.txt")}, {"data", b64("one\r\ntwo\n\nfour")}});
    ok("mkdir", {{"path", p("chat-files/sub")}});

    Json listing = ok("read_dir", {{"path", p("chat-files")}});
    std::map<std::string, Json> byname;
    // Keyed by name because the order of a directory listing is not fixed.
    for (auto& e : listing) byname[e["name"]] = e;
    ASSERT_EQ(byname.size(), 3u);
    EXPECT_EQ(byname["sub"]["isDirectory"], true);
    EXPECT_EQ(byname["a_b_.pdf"]["isFile"], true);

    Json rid = ok("read_text_file_lines", {{"path", p("chat-files/notes.txt")}});
    Json next = ok("read_text_file_lines_next", {{"rid", rid}});
    // Both endings are stripped, the empty line is kept and the unterminated "four" still counts
    // as a line. The text is short enough that the lines and the done flag come in one answer.
    EXPECT_EQ(next["lines"], Json::array({"one", "two", "", "four"}));
    EXPECT_EQ(next["done"], true);
    EXPECT_FALSE(h->call("fs", "read_text_file_lines_next", {{"rid", rid}}).ok);  // gone once done

    Json wrid = ok("open", {{"path", p("chat-files/log.bin")},
                            {"options", {{"write", true}, {"create", true}}}});
    // The count is of decoded bytes: 3 for "abc", not the 4 characters of its base64 text.
    EXPECT_EQ(ok("write", {{"rid", wrid}, {"data", b64("abc")}}), 3);
    EXPECT_EQ(ok("write", {{"rid", wrid}, {"data", Json::array({'d'})}}), 1);
    // The second write went on where the first ended. The file is read while the resource is still
    // open, so the bytes must reach it without a close.
    EXPECT_EQ(ok("read_text_file", {{"path", p("chat-files/log.bin")}}), "abcd");
    // A read-only resource cannot be written.
    Json rrid = ok("open", {{"path", p("chat-files/log.bin")}});
    EXPECT_FALSE(h->call("fs", "write", {{"rid", rrid}, {"data", b64("z")}}).ok);

    // Without the recursive option a missing parent is an error.
    EXPECT_FALSE(h->call("fs", "mkdir", {{"path", p("x/y/z")}}).ok);
}

// Each refused path names a file or folder that exists (but for the dangling link and the new
// folder, whose point is that they do not), so a refusal cannot pass for "not found".
TEST_F(FsPluginTest, RefusesEverythingThatLeavesTheCacheFolder) {
    // The folder, links and files are made directly, not through the plug-in, because it is
    // expected to refuse some of these very paths.
    sfs::create_directories(cache / "chat-files");
    std::ofstream(outside / "existing.txt") << "untouched";
    sfs::create_symlink(outside, cache / "chat-files" / "link-out");
    sfs::create_symlink(outside / "secret.txt", cache / "chat-files" / "file-out");
    sfs::create_symlink(outside / "missing", cache / "chat-files" / "dangling");
    std::ofstream(cache / "chat-files" / "inside.txt") << "inside";
    sfs::create_symlink(cache / "chat-files" / "inside.txt", cache / "chat-files" / "link-in");
    // Its full path begins with the text of the cache path, so a plain string prefix test would
    // let it through; folders have to be compared by whole components.
    const sfs::path sibling = base / "cache" / "com.velnor.client-evil";
    sfs::create_directories(sibling);
    std::ofstream(sibling / "x") << "sibling";

    const std::string secret = (outside / "secret.txt").string();
    // The refusal repeats the path as the caller gave it, not the place a link leads to.
    const std::string out_of = "path is outside the application cache folder: ";
    const std::string dotdot = "path must not hold '..': ";
    struct Case {
        const char* op;
        std::string path;
        std::string refusal;
    };
    // A ".." is refused by itself, even in chat-files/../chat-files/inside.txt, which would end up
    // inside the folder again. The ".." row that does lead outside gets the ".." text too, so that
    // check comes before the outside one.
    const std::vector<Case> refused = {
        {"read_text_file", secret, out_of + secret},
        {"exists", secret, out_of + secret},
        {"write_file", (outside / "existing.txt").string(),
         out_of + (outside / "existing.txt").string()},
        {"read_text_file", p("../../outside/secret.txt"), dotdot + p("../../outside/secret.txt")},
        {"read_text_file", p("chat-files/../chat-files/inside.txt"),
         dotdot + p("chat-files/../chat-files/inside.txt")},
        {"read_text_file", p("chat-files/link-out/secret.txt"),
         out_of + p("chat-files/link-out/secret.txt")},
        {"write_file", p("chat-files/link-out/existing.txt"),
         out_of + p("chat-files/link-out/existing.txt")},
        {"read_file", p("chat-files/file-out"), out_of + p("chat-files/file-out")},
        {"write_file", p("chat-files/file-out"), out_of + p("chat-files/file-out")},
        {"write_file", p("chat-files/dangling"), out_of + p("chat-files/dangling")},
        {"mkdir", p("chat-files/link-out/dir"), out_of + p("chat-files/link-out/dir")},
        {"read_dir", p("chat-files/link-out"), out_of + p("chat-files/link-out")},
        {"read_text_file", "chat-files/inside.txt", "path must be absolute: chat-files/inside.txt"},
        {"read_text_file", (sibling / "x").string(), out_of + (sibling / "x").string()},
    };
    for (const auto& c : refused) {
        // One argument object serves every operation. The word "planted" would show up in an
        // outside file if a refused write had gone through.
        Json args = {{"path", c.path}, {"data", b64("planted")}};
        auto out = h->call("fs", c.op, args);
        EXPECT_FALSE(out.ok) << c.op << " " << c.path;
        // The exact text matters: a failure for some other reason, such as a missing file, would
        // not prove that the path was confined.
        EXPECT_EQ(out.error, c.refusal) << c.op;
    }
    auto opened = h->call("opener", "open_path", {{"path", secret}});
    EXPECT_EQ(opened.error, out_of + secret);
    EXPECT_TRUE(opener.opened.empty());

    // Writing through the dangling link would have created this file, and the refused mkdir would
    // have created the folder checked next.
    EXPECT_FALSE(sfs::exists(outside / "missing"));
    EXPECT_FALSE(sfs::exists(outside / "dir"));
    // Reads the first line only, enough for these one-line files. A file that cannot be opened
    // gives an empty string, so a deleted file fails the checks too.
    auto content = [](const sfs::path& f) {
        std::string s;
        std::getline(std::ifstream(f), s);
        return s;
    };
    EXPECT_EQ(content(outside / "secret.txt"), "secret");
    EXPECT_EQ(content(outside / "existing.txt"), "untouched");

    // A link that stays inside the folder is followed.
    EXPECT_EQ(ok("read_text_file", {{"path", p("chat-files/link-in")}}), "inside");
}

TEST_F(FsPluginTest, ConfinePathTexts) {
    sfs::create_directories(cache);
    EXPECT_THROW(velnor::plugins::confine_path(cache, "relative/x"), velnor::plugins::OpError);
    try {
        velnor::plugins::confine_path(cache, p("a/../b"));
        // Without this, a call that throws nothing would skip the catch block and let the test
        // pass.
        FAIL();
    } catch (const velnor::plugins::OpError& e) {
        EXPECT_EQ(std::string(e.what()), "path must not hold '..': " + p("a/../b"));
    }
    try {
        velnor::plugins::confine_path(cache, "/etc/passwd");
        FAIL();
    } catch (const velnor::plugins::OpError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "path is outside the application cache folder: /etc/passwd");
    }
    // Neither the folder "new" nor the file exists yet. Such a path must still be accepted, or
    // nothing new could ever be written.
    EXPECT_EQ(velnor::plugins::confine_path(cache, p("new/file.txt")), cache / "new" / "file.txt");
}

TEST_F(FsPluginTest, OpenerOpensExistingCacheFilesOnlyAndNeverUrls) {
    sfs::create_directories(cache / "chat-files");
    std::ofstream(cache / "chat-files" / "doc.pdf") << "pdf";
    auto out = h->call("opener", "open_path", {{"path", p("chat-files/doc.pdf")}});
    EXPECT_TRUE(out.ok) << out.error;
    // Asserted because the next line indexes the list.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], p("chat-files/doc.pdf"));

    EXPECT_FALSE(h->call("opener", "open_path", {{"path", p("chat-files/missing.pdf")}}).ok);
    auto url = h->call("opener", "open_url", {{"url", "https://example.com/"}});
    EXPECT_FALSE(url.ok);
    EXPECT_EQ(url.error, "opener.open_url is not allowed in this shell");
    // The count is still 1, so neither the missing file nor the address reached the opener.
    EXPECT_EQ(opener.opened.size(), 1u);
}

}  // namespace
