// JSON string literals written in one pass read back as the text, with ill-formed UTF-8 replaced
// as lossy_utf8 replaces it.
#include "framework/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

TEST(AppendJsonString, ReadsBackAsTheWellFormedText) {
    const std::string cases[] = {
        "",
        "plain ascii",
        "quote \" backslash \\ slash /",
        "controls \b\f\n\r\t \x01\x1f end \x7f",
        std::string("nul \0 inside", 12),
        "中文 and emoji \xF0\x9F\x98\x80",
        "lone continuation \x80 and lead \xC3",                 // cut sequences
        "overlong \xC0\xAF surrogate \xED\xA0\x80 past \xF4\x90\x80\x80",
        "\xE4\xB8",                                              // cut at the very end
        "line sep \xE2\x80\xA8 para sep \xE2\x80\xA9",
    };
    for (const auto& text : cases) {
        std::string out = "prefix:";
        velnor::fw::append_json_string(out, text);
        ASSERT_EQ(out.rfind("prefix:", 0), 0u);
        const std::string literal = out.substr(7);
        const Json got = Json::parse(literal);  // throws on a malformed literal
        EXPECT_EQ(got.get<std::string>(), velnor::fw::lossy_utf8(text)) << literal;
    }
}

}  // namespace
