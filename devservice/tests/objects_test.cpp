// Object storage over HTTP: signed PUTs and their refusals, multipart completion rules, who may
// read, rename and delete a file, and the browsing history.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

constexpr size_t MiB = 1024 * 1024;

// Fixture with its own running service and three signed-in accounts. GoogleTest builds a new
// fixture for each test, so files, uploads and history made in one test do not reach the next.
class Objects : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"alice", "bob", "carol"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = svc.sign_in("alice");
        bob = svc.sign_in("bob");
        carol = svc.sign_in("carol");
    }
    // The path and query of an absolute address on the service.
    static std::string target_of(const std::string& url) { return url.substr(url.find("/objects/")); }
    // Sends just the path and query of `url` to the local port, so the host in it does not matter.
    // The address must contain "/objects/", or `target_of` throws. `emplace` keeps a Content-Type
    // the caller already put in `h`.
    Reply put_bytes(const std::string& url, const std::string& body, std::map<std::string, std::string> h = {}) {
        h.emplace("Content-Type", "application/octet-stream");
        return http_call(svc.port(), "PUT", target_of(url), body, h);
    }
    // First step of a direct upload: announces name and size, and gives back the signed
    // `uploadUrl` and the `key` that completion needs. The check is an EXPECT because GoogleTest's
    // ASSERT macros cannot be used in a function that returns a value.
    json credentials(const User& u, const std::string& name, size_t size) {
        auto r = svc.post("/api/v1/files/s3/credentials", {{"fileName", name}, {"fileSize", size}, {"fileType", "text/plain"}, {"category", "file"}}, u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Uploads `body` directly and completes it; gives the file record.
    json upload(const User& u, const std::string& name, const std::string& body) {
        json c = credentials(u, name, body.size());
        EXPECT_EQ(put_bytes(c["uploadUrl"], body).status, 200u);
        // The key ties this call to the bytes just sent, and the size repeats the one announced
        // for the credentials. The file record with its id and url comes from this reply, not from
        // the PUT.
        auto done = svc.post("/api/v1/files/s3/complete", {{"key", c["key"]}, {"fileName", name}, {"fileSize", body.size()}}, u.token);
        EXPECT_EQ(done.status, 200u) << done.body;
        return done.json_body["data"];
    }
    std::string private_conversation(const User& a, const User& b) {
        auto r = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", b.id}}, a.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        // Takes the id from whichever of the two fields holds it. On a non-const json, a missing
        // "id" reads as null, so `is_string()` is false and the second field is used.
        return r.json_body["data"]["id"].is_string() ? r.json_body["data"]["id"].get<std::string>()
                                                     : r.json_body["data"]["conversationId"].get<std::string>();
    }

    // Runs for the whole test, and can be restarted in the middle of one. A test that does so
    // signs in again before its next call with a token.
    TestService svc;
    User alice, bob, carol;
};

TEST_F(Objects, DirectUploadStoresTheBytesAndServesThemByKeyWithSafeHeaders) {
    json f = upload(alice, "notes.txt", "hello storage");
    // No Authorization header goes with this read: the address in the file record is enough,
    // unlike the reads by file id further down.
    auto r = http_call(svc.port(), "GET", target_of(f["url"]));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "hello storage");
    // These headers keep a browser from running an uploaded file as a page: no guessing of the
    // type, download instead of display, and a sandbox if it is opened anyway.
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(r.headers["content-disposition"], "attachment");
    EXPECT_NE(r.headers["content-security-policy"].find("sandbox"), std::string::npos);
    EXPECT_FALSE(r.headers["etag"].empty());

    // Both ends of a byte range are inclusive. "hello storage" has 13 bytes, so 6-12 is the seven
    // bytes of "storage", and the 13 after the slash is the full size.
    auto part = http_call(svc.port(), "GET", target_of(f["url"]), {}, {{"Range", "bytes=6-12"}});
    EXPECT_EQ(part.status, 206u);
    EXPECT_EQ(part.body, "storage");
    EXPECT_EQ(part.headers["content-range"], "bytes 6-12/13");
}

TEST_F(Objects, BadSignaturesAndAuthorizationGetAnXmlError) {
    json c = credentials(alice, "a.txt", 3);
    std::string url = c["uploadUrl"];
    // Each case changes one thing about a PUT that would otherwise be good. The key case skips the
    // 9 characters of "/objects/" and overwrites the first four of the key under the old
    // signature. The bearer case keeps a valid address, so the extra header alone causes the 400.
    // The last case carries no signature, yet is answered as a missing key.
    struct Case {
        const char* what;
        std::string url;
        std::map<std::string, std::string> headers;
        unsigned status;
        const char* code;
    } cases[] = {
        {"changed signature", url.substr(0, url.size() - 2) + "xx", {}, 403, "SignatureDoesNotMatch"},
        {"another key", std::string(url).replace(url.find("/objects/") + 9, 4, "imag"), {}, 403, "SignatureDoesNotMatch"},
        {"a bearer token", url, {{"Authorization", "Bearer " + alice.token}}, 400, "InvalidArgument"},
        {"a path outside keys", "http://x/objects/../../etc/passwd", {}, 404, "NoSuchKey"},
    };
    for (const auto& k : cases) {
        auto r = put_bytes(k.url, "abc", k.headers);
        EXPECT_EQ(r.status, k.status) << k.what;
        EXPECT_NE(r.body.find(std::string("<Code>") + k.code + "</Code>"), std::string::npos) << k.what << r.body;
        EXPECT_NE(r.body.find("<Message>"), std::string::npos) << k.what;
    }
    // Has to follow the table, because once the clock has moved the address is stale for those
    // cases too. The url itself is unchanged, and expiry gives the same code as a forged
    // signature.
    svc.advance(3601);
    auto expired = put_bytes(url, "abc");
    EXPECT_EQ(expired.status, 403u);
    EXPECT_NE(expired.body.find("SignatureDoesNotMatch"), std::string::npos);
}

TEST_F(Objects, MultipartCompletionChecksOrderEtagsSizesAndOwner) {
    auto init = svc.post("/api/v1/files/s3/multipart/init", {{"fileName", "big.bin"}, {"fileType", "application/octet-stream"}, {"category", "file"}}, alice.token);
    ASSERT_EQ(init.status, 200u) << init.body;
    std::string key = init.json_body["data"]["key"], upload = init.json_body["data"]["uploadId"];
    // Another account cannot use the upload.
    EXPECT_EQ(svc.post("/api/v1/files/s3/multipart/parts", {{"key", key}, {"uploadId", upload}, {"parts", {1}}}, bob.token).status, 404u);
    // One call can ask for several part addresses. They come back in the order asked, so `urls[i]`
    // belongs to part i + 1.
    auto urls = svc.post("/api/v1/files/s3/multipart/parts", {{"key", key}, {"uploadId", upload}, {"parts", {1, 2, 3}}}, alice.token);
    ASSERT_EQ(urls.status, 200u) << urls.body;
    // The first two parts are exactly 5 MiB, the S3 minimum for a part that is not the last, so
    // the refusals below are not about small parts. The last one may be shorter.
    std::string bodies[] = {std::string(5 * MiB, 'a'), std::string(5 * MiB, 'b'), std::string(2 * MiB, 'c')};
    std::vector<std::string> etags;
    for (int i = 0; i < 3; ++i) {
        auto r = put_bytes(urls.json_body["data"]["urls"][i]["url"], bodies[i]);
        ASSERT_EQ(r.status, 200u) << r.body;
        std::string etag = r.headers["etag"];
        // The ETag header is quoted. The bare value is sent here, while the restart test sends it
        // with its quotes, so completion has to accept both forms.
        etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
        etags.push_back(etag);
    }
    // Keeps the order it is given, which lets a test send a descending list.
    auto parts = [&](std::vector<std::pair<int, std::string>> list) {
        json out = json::array();
        for (auto& [n, e] : list) out.push_back({{"partNumber", n}, {"etag", e}});
        return out;
    };
    // Varies the part list, the claimed size and the caller, while key and upload id stay the
    // same. Each refusal below must therefore leave the upload open, or the final good completion
    // would fail.
    auto complete = [&](const json& p, size_t size, const User& who) {
        return svc.post("/api/v1/files/s3/multipart/complete",
                        {{"key", key}, {"uploadId", upload}, {"parts", p}, {"fileName", "big.bin"}, {"fileSize", size}, {"category", "file"}}, who.token);
    };
    size_t total = 12 * MiB;
    EXPECT_EQ(complete(parts({{2, etags[1]}, {1, etags[0]}, {3, etags[2]}}), total, alice).status, 400u) << "descending";
    EXPECT_EQ(complete(parts({{1, etags[0]}, {2, "nope"}, {3, etags[2]}}), total, alice).status, 400u) << "etag";
    // Parts 1 and 2 add up to 10 MiB against the 12 MiB claimed. Leaving out an uploaded part is
    // accepted when the size agrees with the list, as the restart test does with its part 4.
    EXPECT_EQ(complete(parts({{1, etags[0]}, {2, etags[1]}}), total, alice).status, 400u) << "a part left out";
    EXPECT_EQ(complete(parts({{1, etags[0]}, {2, etags[1]}, {3, etags[2]}}), total - 1, alice).status, 400u) << "size";
    // The list and size are the good ones, so the caller is the sole reason for refusal. The
    // answer is 404, as if the upload did not exist.
    EXPECT_EQ(complete(parts({{1, etags[0]}, {2, etags[1]}, {3, etags[2]}}), total, bob).status, 404u) << "owner";
    auto done = complete(parts({{1, etags[0]}, {2, etags[1]}, {3, etags[2]}}), total, alice);
    ASSERT_EQ(done.status, 200u) << done.body;
    auto got = http_call(svc.port(), "GET", "/api/v1/files/" + done.json_body["data"]["id"].get<std::string>(), {}, {{"Authorization", "Bearer " + alice.token}});
    EXPECT_EQ(got.status, 200u);
    EXPECT_EQ(got.body, bodies[0] + bodies[1] + bodies[2]);
}

// A completed multipart object is read across its part files: whole, by ranges over a part
// boundary, after a restart in the middle of the upload and after one once it is complete; parts
// left out, an aborted upload and a deleted file leave nothing on disk.
TEST_F(Objects, MultipartObjectsAreReadAcrossTheirPartsThroughRestarts) {
    auto start = [&](const char* name) {
        auto init = svc.post("/api/v1/files/s3/multipart/init", {{"fileName", name}, {"fileType", "application/octet-stream"}, {"category", "file"}}, alice.token);
        EXPECT_EQ(init.status, 200u) << init.body;
        return std::pair<std::string, std::string>{init.json_body["data"]["key"], init.json_body["data"]["uploadId"]};
    };
    // Asks for a fresh address for every part, so it keeps working after a restart. It reads
    // `alice` when called, so a new sign-in takes effect here too. The result is an entry ready
    // for the completion list.
    auto send = [&](const std::string& key, const std::string& upload, int n, const std::string& body) {
        auto urls = svc.post("/api/v1/files/s3/multipart/parts", {{"key", key}, {"uploadId", upload}, {"parts", {n}}}, alice.token);
        EXPECT_EQ(urls.status, 200u) << urls.body;
        auto r = put_bytes(urls.json_body["data"]["urls"][0]["url"], body);
        EXPECT_EQ(r.status, 200u) << r.body;
        return json{{"partNumber", n}, {"etag", r.headers["etag"]}};
    };
    // Ties the test to the storage layout: one directory per upload id, holding one file per part,
    // named by its number.
    const std::filesystem::path parts_dir = svc.dir() / "data" / "objects" / "parts";
    // Every byte tells its place, so a shifted or repeated piece shows.
    std::string bytes(12 * MiB + 7, '\0');
    // `i * 7` alone repeats every 256 bytes, so `i / 4099` adds one more after each 4099 bytes.
    // Byte 4099, for example, is 28693 + 1 = 28694, which masks to 22 instead of 21.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
    // Cuts of 5 MiB, 5 MiB and 2 MiB + 7 bytes, so the part boundaries lie at 5 MiB and 10 MiB.
    const std::string p1 = bytes.substr(0, 5 * MiB), p2 = bytes.substr(5 * MiB, 5 * MiB), p3 = bytes.substr(10 * MiB);

    auto [key, upload] = start("big.bin");
    json list = json::array({send(key, upload, 1, p1), send(key, upload, 2, p2)});
    svc.restart();  // new signing secret: part addresses are asked for again
    alice = svc.sign_in("alice");
    // Parts 1 and 2 were sent before the restart and are listed with their old etags, so
    // completion works only if the service kept its record of them.
    list.push_back(send(key, upload, 3, p3));
    send(key, upload, 4, std::string(5 * MiB, 'z'));  // uploaded, then left out
    auto done = svc.post("/api/v1/files/s3/multipart/complete",
                         {{"key", key}, {"uploadId", upload}, {"parts", list}, {"fileName", "big.bin"}, {"fileSize", bytes.size()}, {"category", "file"}}, alice.token);
    ASSERT_EQ(done.status, 200u) << done.body;
    const std::string url = target_of(done.json_body["data"]["url"]);
    // Completion removes the file of the unlisted part. The listed ones stay in the same directory
    // and are what later reads draw on.
    EXPECT_FALSE(std::filesystem::exists(parts_dir / upload / "4"));

    // Round 0 reads from the service that completed the upload, round 1 from a restarted one. The
    // restart at the end of round 1 is why the code below signs in again.
    for (int round = 0; round < 2; ++round) {
        auto whole = http_call(svc.port(), "GET", url);
        ASSERT_EQ(whole.status, 200u);
        // Compared inside EXPECT_TRUE so that a failure prints the length and not 12 MiB of binary
        // data.
        EXPECT_TRUE(whole.body == bytes) << "round " << round << ": " << whole.body.size() << " bytes";
        // Inclusive ranges: three bytes on either side of the first boundary; the whole first part
        // plus one byte; the last byte of part 2 with all of part 3; and the final byte alone, at
        // index 12 MiB + 6.
        struct Span {
            uint64_t from, to;
        } spans[] = {{5 * MiB - 3, 5 * MiB + 2}, {0, 5 * MiB}, {10 * MiB - 1, 12 * MiB + 6}, {12 * MiB + 6, 12 * MiB + 6}};
        for (auto [from, to] : spans) {
            auto r = http_call(svc.port(), "GET", url, {}, {{"Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to)}});
            EXPECT_EQ(r.status, 206u);
            EXPECT_TRUE(r.body == bytes.substr(from, to - from + 1)) << from << "-" << to;
        }
        svc.restart();
    }
    // The upload is over: its parts cannot be sent again or aborted.
    EXPECT_EQ(svc.post("/api/v1/files/s3/multipart/abort", {{"key", key}, {"uploadId", upload}}, svc.sign_in("alice").token).status, 404u);

    // A piece changed on disk fails the read instead of shifting what follows it.
    std::filesystem::resize_file(parts_dir / upload / "2", 5 * MiB - 1);
    EXPECT_NE(http_call(svc.port(), "GET", url).status, 200u);
    // The range ends 1 MiB into part 2, so it needs the shortened file.
    EXPECT_EQ(http_call(svc.port(), "GET", url, {}, {{"Range", "bytes=0-" + std::to_string(6 * MiB)}}).status, 500u);

    alice = svc.sign_in("alice");
    auto as_alice = std::map<std::string, std::string>{{"Authorization", "Bearer " + alice.token}};
    EXPECT_EQ(svc.call("DELETE", "/api/v1/files/" + done.json_body["data"]["id"].get<std::string>(), nullptr, as_alice).status, 200u);
    // Deleting the file removes the upload's whole directory, even with one part damaged.
    EXPECT_FALSE(std::filesystem::exists(parts_dir / upload));
    auto [key2, upload2] = start("gone.bin");
    send(key2, upload2, 1, p1);
    // Without this check, the absence tested after the abort could also mean that the part was
    // never written there.
    ASSERT_TRUE(std::filesystem::exists(parts_dir / upload2 / "1"));
    EXPECT_EQ(svc.post("/api/v1/files/s3/multipart/abort", {{"key", key2}, {"uploadId", upload2}}, alice.token).status, 200u);
    EXPECT_FALSE(std::filesystem::exists(parts_dir / upload2));
}

TEST_F(Objects, SmallPartsBeforeTheLastAreRefused) {
    auto init = svc.post("/api/v1/files/s3/multipart/init", {{"fileName", "x.bin"}}, alice.token);
    std::string key = init.json_body["data"]["key"], upload = init.json_body["data"]["uploadId"];
    auto urls = svc.post("/api/v1/files/s3/multipart/parts", {{"key", key}, {"uploadId", upload}, {"parts", {1, 2}}}, alice.token);
    json list = json::array();
    for (int i = 0; i < 2; ++i) {
        auto r = put_bytes(urls.json_body["data"]["urls"][i]["url"], std::string(1024, 'x'));
        list.push_back({{"partNumber", i + 1}, {"etag", r.headers["etag"]}});
    }
    // The size matches the two parts of 1024 bytes, so the refusal comes from part 1, which is too
    // small without being the last. Small parts are judged here, since the service learns which
    // part is last from this list.
    auto r = svc.post("/api/v1/files/s3/multipart/complete", {{"key", key}, {"uploadId", upload}, {"parts", list}, {"fileSize", 2048}}, alice.token);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.json_body["meta"]["errorCode"], "ENTITY_TOO_SMALL");
}

TEST_F(Objects, OnlyTheUploaderChangesAFileAndMembersOfAHoldingConversationRead) {
    json f = upload(alice, "plan.pdf", "%PDF-1.4");
    std::string id = f["id"], bytes = "/api/v1/files/" + id;
    auto as = [&](const User& u) { return std::map<std::string, std::string>{{"Authorization", "Bearer " + u.token}}; };
    EXPECT_EQ(http_call(svc.port(), "GET", bytes, {}, as(bob)).status, 404u) << "not shared yet";

    std::string conv = private_conversation(alice, bob);
    // Sending the file's id in the message metadata is what opens the file to the other member of
    // the conversation.
    auto sent = svc.post("/api/v1/messages/send", {{"conversationId", conv}, {"content", "plan.pdf"}, {"messageType", "file"}, {"metadata", {{"fileId", id}}}}, alice.token);
    ASSERT_EQ(sent.status, 200u) << sent.body;
    EXPECT_EQ(http_call(svc.port(), "GET", bytes, {}, as(bob)).body, "%PDF-1.4");
    EXPECT_EQ(http_call(svc.port(), "GET", bytes, {}, as(carol)).status, 404u);

    // The status is 403 where it was 404 before sharing: bob may now read the file, so its
    // existence is no longer hidden, but changing it stays with the uploader.
    EXPECT_EQ(svc.call("PATCH", bytes, {{"originalName", "x.pdf"}}, as(bob)).status, 403u);
    EXPECT_EQ(svc.call("DELETE", bytes, nullptr, as(bob)).status, 403u);
    EXPECT_EQ(svc.call("PATCH", bytes, {{"originalName", "new.pdf"}}, as(alice)).status, 200u);
    auto list = svc.get("/api/v1/files?search=new", alice.token);
    ASSERT_EQ(list.json_body["data"]["files"].size(), 1u);
    EXPECT_EQ(list.json_body["data"]["files"][0]["originalName"], "new.pdf");
    // Being able to read a shared file does not put it in the reader's own listing.
    EXPECT_EQ(svc.get("/api/v1/files", bob.token).json_body["data"]["pagination"]["total"], 0);
    EXPECT_EQ(svc.call("DELETE", bytes, nullptr, as(alice)).status, 200u);
    // The address by key, which needs no token, must stop working along with the record.
    EXPECT_EQ(http_call(svc.port(), "GET", target_of(f["url"])).status, 404u);
}

TEST_F(Objects, PartFaultsAndCounts) {
    auto init = svc.post("/api/v1/files/s3/multipart/init", {{"fileName", "x.bin"}}, alice.token);
    std::string key = init.json_body["data"]["key"], upload = init.json_body["data"]["uploadId"];
    auto urls = svc.post("/api/v1/files/s3/multipart/parts", {{"key", key}, {"uploadId", upload}, {"parts", {1}}}, alice.token);
    std::string url = urls.json_body["data"]["urls"][0]["url"];
    // A fault is bound to a part number and used up after `times` PUTs, so each one here affects
    // just the next PUT of part 1.
    ASSERT_EQ(svc.post("/__test/objects/faults", {{"partNumber", 1}, {"times", 1}, {"status", 503}}).status, 200u);
    EXPECT_EQ(put_bytes(url, "abc").status, 503u);
    ASSERT_EQ(svc.post("/__test/objects/faults", {{"partNumber", 1}, {"times", 1}, {"noEtag", true}}).status, 200u);
    auto r = put_bytes(url, "abc");
    EXPECT_EQ(r.status, 200u);
    // `count` looks without inserting, and tells a missing header from an empty one.
    EXPECT_EQ(r.headers.count("etag"), 0u);
    EXPECT_FALSE(put_bytes(url, "abc").headers["etag"].empty());
    // Three PUTs were sent for part 1. The count of 2 agrees with the two that were answered 200.
    EXPECT_EQ(svc.get("/__test/objects/part-counts").json_body["data"]["1"], 2);
}

TEST_F(Objects, FormPostHookStoresTheFileFieldAndRefusesWhatIsNotSigned) {
    // Must come before the credentials are asked for, because the switch decides whether they
    // describe a form POST or a plain PUT.
    ASSERT_EQ(svc.post("/__test/objects/form-post", {{"on", true}}).status, 200u);
    const std::string b = "----velnorBoundary7";
    // Bytes that look like a boundary inside the file stay the file's.
    const std::string body = "hello\r\n--" + b + "x";
    json c = credentials(alice, "form.txt", body.size());
    EXPECT_EQ(c["method"], "POST");
    EXPECT_EQ(c["formData"]["key"], c["key"]);
    // Builds a two-field form, the key first and then the file. The line break before the closing
    // boundary belongs to the delimiter, so it must not count towards the file's size.
    auto form = [&](const std::string& file) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\n" + c["key"].get<std::string>() + "\r\n--" + b +
               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"form.txt\"\r\nContent-Type: text/plain\r\n\r\n" + file +
               "\r\n--" + b + "--\r\n";
    };
    std::map<std::string, std::string> h = {{"Content-Type", "multipart/form-data; boundary=" + b}};
    // The signature is for a POST: a PUT to the same address is refused, and so is a body that is no form.
    EXPECT_EQ(put_bytes(c["uploadUrl"], "hello\r\nform").status, 403u);
    EXPECT_EQ(http_call(svc.port(), "POST", target_of(c["uploadUrl"]), "plain", {{"Content-Type", "text/plain"}}).status, 400u);
    EXPECT_EQ(http_call(svc.port(), "POST", target_of(c["uploadUrl"]), "--" + b + "\r\n\r\nx", h).status, 400u);
    // A file larger than announced is refused once cut out of the form.
    EXPECT_EQ(http_call(svc.port(), "POST", target_of(c["uploadUrl"]), form(body + "!"), h).status, 400u);
    // The same address still works after the refused attempts above, so a refusal does not use it
    // up.
    auto r = http_call(svc.port(), "POST", target_of(c["uploadUrl"]), form(body), h);
    ASSERT_EQ(r.status, 200u) << r.body;
    auto done = svc.post("/api/v1/files/s3/complete", {{"key", c["key"]}, {"fileName", "form.txt"}, {"fileSize", body.size()}}, alice.token);
    ASSERT_EQ(done.status, 200u) << done.body;
    EXPECT_EQ(http_call(svc.port(), "GET", target_of(done.json_body["data"]["url"])).body, body);
    // The reset also switches the form hook off, which shows in the next credentials naming PUT
    // again.
    ASSERT_EQ(svc.post("/__test/objects/reset", json::object()).status, 200u);
    EXPECT_EQ(credentials(alice, "b.txt", 1)["method"], "PUT");
}

TEST_F(Objects, HistoryPagesDeletesAndClearsByType) {
    for (const char* t : {"group", "file", "image", "moment"})
        ASSERT_EQ(svc.post("/__test/history", {{"userId", alice.id}, {"type", t}, {"targetId", std::string("t-") + t}}).status, 200u);
    // Repeats a target already recorded. It moves that record instead of adding one: five posts
    // leave four records, so clearing "file" below leaves three.
    svc.post("/__test/history", {{"userId", alice.id}, {"type", "file"}, {"targetId", "t-file"}});
    // Three of the four records fit on the page, hence `hasMore`.
    auto page = svc.get("/api/v1/history?page=1&limit=3", alice.token);
    EXPECT_EQ(page.json_body["data"]["records"].size(), 3u);
    EXPECT_TRUE(page.json_body["data"]["hasMore"]);
    EXPECT_EQ(page.json_body["data"]["records"][0]["type"], "file") << "the repeat moved to the front";
    auto as = std::map<std::string, std::string>{{"Authorization", "Bearer " + alice.token}};
    EXPECT_EQ(svc.call("DELETE", "/api/v1/history/clear?type=file", nullptr, as).status, 200u);
    EXPECT_EQ(svc.get("/api/v1/history", alice.token).json_body["data"]["records"].size(), 3u);
    std::string id = svc.get("/api/v1/history", alice.token).json_body["data"]["records"][0]["id"];
    // Another account's record is answered as missing, and it must survive this call for the
    // owner's delete on the next line to succeed.
    EXPECT_EQ(svc.call("DELETE", "/api/v1/history/" + id, nullptr, {{"Authorization", "Bearer " + bob.token}}).status, 404u);
    EXPECT_EQ(svc.call("DELETE", "/api/v1/history/" + id, nullptr, as).status, 200u);
    EXPECT_EQ(svc.call("DELETE", "/api/v1/history/clear", nullptr, as).status, 200u);
    EXPECT_TRUE(svc.get("/api/v1/history", alice.token).json_body["data"]["records"].empty());
}

}  // namespace

namespace {

// Uses a plain TEST with its own service, so it creates its accounts itself.
TEST(ObjectsHistory, GroupReadsLeaveARecordUnlessAskedToSkip) {
    TestService svc;
    for (const char* name : {"alice", "bob"}) svc.create_user({{"username", name}, {"password", "abc123"}});
    User alice = svc.sign_in("alice"), bob = svc.sign_in("bob");
    auto made = svc.post("/api/v1/messages/conversations/group", {{"name", "读书会"}, {"memberIds", {bob.id}}}, alice.token);
    ASSERT_EQ(made.status, 200u) << made.body;
    std::string conv = made.json_body["data"]["conversationId"];
    auto as = std::map<std::string, std::string>{{"Authorization", "Bearer " + alice.token}};
    auto skip = as;
    skip["X-Skip-Browsing-History"] = "1";
    // The skipped read goes first, while the history is still empty. The same request without the
    // header must then leave exactly one record, which shows that the header made the difference.
    ASSERT_EQ(svc.call("GET", "/api/v1/groups/detail?conversationId=" + conv, nullptr, skip).status, 200u);
    EXPECT_TRUE(svc.get("/api/v1/history", alice.token).json_body["data"]["records"].empty());
    ASSERT_EQ(svc.call("GET", "/api/v1/groups/detail?conversationId=" + conv, nullptr, as).status, 200u);
    auto records = svc.get("/api/v1/history", alice.token).json_body["data"]["records"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["type"], "group");
    EXPECT_EQ(records[0]["title"], "读书会");
}

}  // namespace
