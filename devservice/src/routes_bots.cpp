// Bots: the test hook that makes bot accounts, the bots' answers to commands in the conversations
// they are in, inline queries and inline-button callbacks. The bots are the service's own simple
// stand-ins: "/start" gets a reply keyboard, "/stop" takes it away, "/help" gets an inline
// keyboard (a web link and a callback button); an inline query gets up to three results named
// after it, pushed a moment after the reply as a real bot's answer would come; a callback gets a
// note naming the pressed button. Only members may ask, and only about what the bot sent there.
#include <algorithm>
#include <memory>
#include <optional>
#include <regex>

#include "bots.hpp"
#include "crypto.hpp"
#include "ids.hpp"
#include "log.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

constexpr size_t kMaxQueryChars = 256;
constexpr size_t kMaxCallbackDataBytes = 64;
constexpr size_t kMaxCommands = 100;

struct Command {
    std::string name;    // lower case, without the slash
    std::string target;  // the "@username" part, lower case, may be empty
};

// "/name", "/name@bot" or either followed by arguments.
std::optional<Command> parse_command(const std::string& text) {
    std::string t = trim(text);
    if (t.size() < 2 || t[0] != '/') return std::nullopt;
    size_t end = t.find_first_of(" \t\r\n");
    std::string word = t.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    Command c;
    auto at = word.find('@');
    c.name = to_lower(word.substr(0, at));
    if (at != std::string::npos) c.target = to_lower(word.substr(at + 1));
    if (c.name.empty()) return std::nullopt;
    return c;
}

std::string clean_username(const std::string& s) {
    std::string name = trim(s);
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    return to_lower(name);
}

// What a bot says to a command, or nothing for a command it does not know.
std::optional<Outgoing> answer_to(const std::string& command) {
    Outgoing out;
    if (command == "start") {
        out.content = "欢迎！请从下方键盘选择命令。";
        json row = json::array({json{{"text", "/help"}}, json{{"text", "/stop"}}});
        out.metadata["reply_markup"] = json{{"keyboard", json::array({row})}, {"resize_keyboard", true}};
    } else if (command == "stop") {
        out.content = "键盘已收起。";
        out.metadata["reply_markup"] = json{{"remove_keyboard", true}};
    } else if (command == "help") {
        out.content = "可用命令：/start /stop /help";
        json row = json::array({json{{"text", "使用说明"}, {"url", "https://example.com/bot-help"}},
                                json{{"text", "更多"}, {"callback_data", "help:more"}}});
        out.metadata["reply_markup"] = json{{"inline_keyboard", json::array({row})}};
    } else {
        return std::nullopt;
    }
    return out;
}

// Up to three results for a query; none for an empty one.
json inline_results(const std::string& query) {
    json results = json::array();
    std::string q = trim(query);
    if (q.empty()) return results;
    for (int i = 1; i <= 3; ++i) {
        std::string n = std::to_string(i);
        results.push_back({{"id", n},
                           {"title", q + " #" + n},
                           {"description", "第 " + n + " 条结果"},
                           {"message_text", q + " #" + n}});
    }
    return results;
}

// The inline button of the message's keyboard that carries `data`, or null.
json button_with(const MessageRow& msg, const std::string& data) {
    const json& meta = msg.metadata;
    if (!meta.is_object() || !meta.contains("reply_markup") || !meta["reply_markup"].is_object()) return nullptr;
    const json& markup = meta["reply_markup"];
    if (!markup.contains("inline_keyboard") || !markup["inline_keyboard"].is_array()) return nullptr;
    for (const auto& row : markup["inline_keyboard"]) {
        if (!row.is_array()) continue;
        for (const auto& b : row) {
            if (b.is_object() && b.contains("callback_data") && b["callback_data"] == data) return b;
        }
    }
    return nullptr;
}

// Inline answers as the hooks set them: pushed after `delay_ms`, or held until released.
struct InlineAnswers {
    int64_t delay_ms = 150;
    bool hold = false;
    std::vector<std::pair<std::string, json>> held;  // (user id, frame), oldest first
};

const std::regex& username_pattern() {
    static const std::regex re("^[A-Za-z0-9_]{1,64}$");
    return re;
}

}  // namespace

void add_bot_routes(Routes r, Messaging& mx, UserStore& users, Scheduler later) {
    auto answers = std::make_shared<InlineAnswers>();

    // A command sent to a conversation with bots: the bot it names answers; a bare command in a
    // private chat or in a group with one bot goes to that bot.
    mx.on_sent([&mx, &users](const Caller& from, const Membership& m, const MessageRow& row) {
        if (row.message_type != "text") return;
        auto command = parse_command(message_text(row.content));
        if (!command) return;
        auto sender = users.find(from.user_id);
        if (!sender || is_bot(*sender)) return;
        auto bots = bots_in(users, m);
        for (const auto& bot : bots) {
            bool named = to_lower(bot.username) == command->target;
            if (!(named || (command->target.empty() && bots.size() == 1))) continue;
            auto out = answer_to(command->name);
            if (!out) continue;
            try {
                mx.send(Caller{bot.id, ""}, mx.member_of(m.conversation.id, bot.id), std::move(*out));
            } catch (const ApiError& e) {
                // A bot that may not speak there (muted, blocked) stays silent.
                log_line("bot " + bot.username + " could not answer: " + e.message);
            }
        }
    });

    // {conversation_id, bot_username, query, offset} → {inline_query_id}; the results follow as
    // `bot_inline_query_answered` to the caller alone.
    r.api.add("POST", "/api/v1/bots/inline-query", Access::Authenticated, [&mx, &users, answers, later](Request& req) {
        json b = req.json_body();
        const std::string& me = req.caller->user_id;
        std::string query = bounded_text(b, "query", kMaxQueryChars).value_or("");
        Membership m = mx.member_of(text_field(b, "conversation_id"), me);
        if (!m.self.active) throw ApiError{403, "您已不是该会话的成员", "NOT_MEMBER"};
        std::string wanted = clean_username(text_field(b, "bot_username"));
        std::optional<UserRow> bot;
        for (auto& u : bots_in(users, m)) {
            if (!wanted.empty() && to_lower(u.username) == wanted) bot = u;
        }
        if (!bot) throw ApiError{404, "该会话中没有这个机器人", "BOT_NOT_FOUND"};
        if (!answers_inline(*bot)) throw ApiError{400, "该机器人不支持内联查询", "INLINE_NOT_SUPPORTED"};

        std::string id = random_hex(8);
        json frame = mx.frame("bot_inline_query_answered", {{"inline_query_id", id},
                                                            {"conversation_id", m.conversation.id},
                                                            {"bot_username", bot->username},
                                                            {"query", query},
                                                            {"results", inline_results(query)}});
        if (answers->hold) {
            answers->held.emplace_back(me, frame);
        } else {
            later(answers->delay_ms, [&mx, me, frame] { mx.push_to_user(me, frame); });
        }
        return ok(json{{"inline_query_id", id}});
    });

    // {conversation_id, message_id, callback_data}: a button of a keyboard the bot sent in that
    // conversation, pressed by one of its members.
    r.api.add("POST", "/api/v1/bots/callback", Access::Authenticated, [&mx, &users](Request& req) {
        json b = req.json_body();
        const std::string& me = req.caller->user_id;
        Membership m = mx.member_of(text_field(b, "conversation_id"), me);
        if (!m.self.active) throw ApiError{403, "您已不是该会话的成员", "NOT_MEMBER"};
        std::string data = text_field(b, "callback_data");
        if (data.empty() || data.size() > kMaxCallbackDataBytes)
            throw ApiError{400, "无效的回调数据", "INVALID_CALLBACK"};
        auto msg = mx.store().message(id_or_empty(text_field(b, "message_id")));
        if (!msg || msg->deleted || msg->conversation_id != m.conversation.id ||
            msg->sequence <= m.self.floor() || msg->sequence > m.self.ceiling())
            throw ApiError{404, "消息不存在", "MESSAGE_NOT_FOUND"};
        auto bots = bots_in(users, m);
        bool from_bot = std::any_of(bots.begin(), bots.end(), [&](const UserRow& u) { return u.id == msg->sender_id; });
        if (!from_bot) throw ApiError{400, "该消息不是会话中的机器人发送的", "NOT_BOT_MESSAGE"};
        json button = button_with(*msg, data);
        if (button.is_null()) throw ApiError{400, "无效的回调数据", "INVALID_CALLBACK"};

        std::string label = button.contains("text") && button["text"].is_string() ? button["text"].get<std::string>() : data;
        mx.push_to_user(me, mx.frame("bot_callback_answered", {{"conversationId", m.conversation.id},
                                                               {"messageId", msg->id},
                                                               {"callback_data", data},
                                                               {"text", "你按下了「" + label + "」"},
                                                               {"show_alert", false}}));
        return ok(json{{"answered", true}});
    });

    if (!r.hooks) return;

    // {username, name?, commands?: [{command, description}], inline?} → {id, username}
    r.hooks->add("POST", "/__test/bots", Access::Public, [&users](Request& req) {
        json b = req.json_body();
        std::string username = text_field(b, "username");
        if (!std::regex_match(username, username_pattern()))
            throw ApiError{400, "username: 1 to 64 letters, digits or _", "INVALID_BODY"};
        if (users.username_taken(username)) throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
        json commands = json::array();
        if (b.contains("commands")) {
            if (!b["commands"].is_array() || b["commands"].size() > kMaxCommands)
                throw ApiError{400, "commands must be a list", "INVALID_BODY"};
            for (const auto& c : b["commands"]) {
                std::string command = text_field(c, "command");
                if (command.empty()) throw ApiError{400, "each command needs a name", "INVALID_BODY"};
                commands.push_back({{"command", command}, {"description", text_field(c, "description")}});
            }
        }
        NewUser u;
        u.username = username;
        u.nickname = text_field(b, "name");
        u.wire_password = sha256_hex(random_hex(16));  // nobody signs in as a bot
        UserRow row = *users.find(users.create(u));
        row.profile["isBot"] = true;
        row.profile["bot"] = {{"commands", commands}, {"supports_inline_queries", bool_field(b, "inline", false)}};
        users.save(row);
        return ok(json{{"id", row.id}, {"username", row.username}});
    });

    // {delayMs?, hold?}: how long inline answers wait; while held they wait for {hold: false},
    // which pushes them newest first (so an older query's answer arrives last, as a late one would).
    r.hooks->add("POST", "/__test/bots/inline-answers", Access::Public, [&mx, answers](Request& req) {
        json b = req.json_body();
        if (b.contains("delayMs")) {
            if (!b["delayMs"].is_number_integer() || b["delayMs"].get<int64_t>() < 0 || b["delayMs"].get<int64_t>() > 10'000)
                throw ApiError{400, "delayMs: 0 to 10000", "INVALID_BODY"};
            answers->delay_ms = b["delayMs"].get<int64_t>();
        }
        size_t released = 0;
        if (b.contains("hold")) {
            answers->hold = bool_field(b, "hold", false);
            if (!answers->hold) {
                auto held = std::move(answers->held);
                answers->held.clear();
                for (auto it = held.rbegin(); it != held.rend(); ++it) mx.push_to_user(it->first, it->second);
                released = held.size();
            }
        }
        return ok(json{{"delayMs", answers->delay_ms}, {"hold", answers->hold}, {"released", released}});
    });
}

}  // namespace velnor::ds
