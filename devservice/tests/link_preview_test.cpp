// Link previews come from the fixed table only: a listed page is answered, anything else is
// refused without the service reaching out.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

class LinkPreview : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.create_user({{"username", "alice"}, {"password", "abc123"}});
        token = svc.login("alice", "abc123")["accessToken"];
    }
    // The address is itself a query value, so callers pass it percent-encoded. An empty `bearer`
    // stands for a caller who is not signed in.
    Reply preview(const std::string& encoded_url, const std::string& bearer) {
        return svc.get("/api/v1/link-preview?url=" + encoded_url, bearer);
    }

    TestService svc;
    std::string token;
};

}  // namespace

TEST_F(LinkPreview, AnswersListedPagesWithTheirFields) {
    auto r = preview("https%3A%2F%2Fexample.com%2Farticle", token);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The whole object is compared, so an extra field fails too, and a page without an image must
    // answer an empty string, not omit the field.
    EXPECT_EQ(r.json_body["data"], (json{{"url", "https://example.com/article"},
                                         {"title", "示例文章"},
                                         {"description", "一篇用来演示链接预览的文章。"},
                                         {"image", ""},
                                         {"siteName", "Example"}}));
    // The bare origin and its slash form are one page.
    EXPECT_EQ(preview("https%3A%2F%2Fexample.com", token).json_body["data"]["url"], "https://example.com/");
}

TEST_F(LinkPreview, RefusesUnknownAndMissingAddressesAndStrangers) {
    // Near misses of listed pages stand beside loopback and file addresses, and all get the same
    // 404. The trailing slash makes the article a different page, though it makes no difference
    // for the bare origin.
    for (const char* url : {"https%3A%2F%2Fexample.com%2Fother", "https%3A%2F%2Fexample.com%2Farticle%2F", "http%3A%2F%2F127.0.0.1%3A1%2F",
                            "file%3A%2F%2F%2Fetc%2Fpasswd", "https%3A%2F%2Fexample.co"}) {
        auto r = preview(url, token);
        EXPECT_EQ(r.status, 404u) << url;
        EXPECT_EQ(r.json_body["success"], false);
    }
    EXPECT_EQ(svc.get("/api/v1/link-preview", token).status, 400u);
    // The page is a listed one, so only the missing sign-in can refuse it.
    EXPECT_EQ(preview("https%3A%2F%2Fexample.com%2F", "").status, 401u);
}
