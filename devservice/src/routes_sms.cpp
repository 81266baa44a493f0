// Number rental: countries and prices, available numbers, renting, renewing and releasing, and
// the messages a rented number received. Everything of a number answers its renter only.
#include "ids.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "validation.hpp"
#include "store_inbox.hpp"
#include "store_sms.hpp"

namespace velnor::ds {

namespace {

// The id appears under both "_id" and "id". The status is worked out by the store when the reply
// is built, so it can differ between two reads of the same row.
json number_json(const SmsStore& sms, const SmsNumberRow& n) {
    return {{"_id", n.id},
            {"id", n.id},
            {"phoneNumber", n.phone_number},
            {"countryCode", n.country_code},
            {"provider", n.provider},
            {"status", sms.status_of(n)},
            {"rentedAt", iso_millis(n.rented_at)},
            {"expiresAt", iso_millis(n.expires_at)},
            {"messagesReceived", n.messages}};
}

// The lookup includes the caller's id, so someone else's number gets the same 404 as one that does
// not exist. Routes that read messages must call this first, because sms.messages takes only the
// number's id and checks no renter.
SmsNumberRow owned(SmsStore& sms, Request& req) {
    auto n = sms.number(req.caller->user_id, id_or_empty(req.params["id"]));
    if (!n) throw ApiError{404, "号码不存在", "NOT_FOUND"};
    return *n;
}

}  // namespace

void add_sms_routes(Routes r, SmsStore& sms) {
    r.api.add("GET", "/api/v1/sms-receive/countries", Access::Authenticated, [](Request&) {
        json list = json::array();
        // The country table is static, so this handler needs no store and captures nothing.
        for (const auto& c : SmsStore::countries()) {
            list.push_back({{"code", c.code}, {"nameZh", c.name_zh}, {"name", c.name}, {"dialCode", c.dial_code}, {"price", c.price}});
        }
        return ok(json{{"countries", list}});
    });

    r.api.add("GET", "/api/v1/sms-receive/numbers/available", Access::Authenticated, [&sms](Request& req) {
        json list = json::array();
        for (const auto& [phone, provider] : sms.available(req.query_value("countryCode"))) {
            list.push_back({{"phoneNumber", phone}, {"provider", provider}});
        }
        return ok(json{{"numbers", list}});
    });

    r.api.add("POST", "/api/v1/sms-receive/numbers/rent", Access::Authenticated, [&sms](Request& req) {
        const json b = req.json_body();
        // The renter comes from the signed-in caller, never from the body, so nobody can rent in
        // another user's name.
        SmsNumberRow n = sms.rent(req.caller->user_id, text_field(b, "countryCode"), text_field(b, "phoneNumber"));
        return ok(number_json(sms, n), "号码租用成功");
    });

    r.api.add("POST", "/api/v1/sms-receive/numbers/:id/renew", Access::Authenticated, [&sms](Request& req) {
        // Renew and release skip owned and hand the caller's id to the store together with the
        // number's id. The reply is built from the row the store returns, so it shows the new
        // state.
        return ok(number_json(sms, sms.renew(req.caller->user_id, id_or_empty(req.params["id"]))), "续期成功");
    });

    r.api.add("POST", "/api/v1/sms-receive/numbers/:id/release", Access::Authenticated, [&sms](Request& req) {
        return ok(number_json(sms, sms.release(req.caller->user_id, id_or_empty(req.params["id"]))), "号码已释放");
    });

    r.api.add("GET", "/api/v1/sms-receive/numbers", Access::Authenticated, [&sms](Request& req) {
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        // Defaults to 20 rows with a range of 1 to 100; the page starts at 1, not 0.
        int64_t limit = req.query_int("limit", 20, 1, 100);
        // total feeds the pagination block, while rows holds just the requested page.
        auto [rows, total] = sms.numbers(req.caller->user_id, page, limit);
        json list = json::array();
        for (const auto& n : rows) list.push_back(number_json(sms, n));
        return ok(json{{"numbers", list}, {"pagination", pagination_json(page, limit, total)}});
    });

    r.api.add("GET", "/api/v1/sms-receive/numbers/:id", Access::Authenticated, [&sms](Request& req) {
        SmsNumberRow n = owned(sms, req);
        // The detail view carries at most five messages; the route below serves longer lists, 100
        // by default and up to 500.
        return ok(json{{"number", number_json(sms, n)}, {"recentMessages", sms.messages(n.id, 5)}});
    });

    r.api.add("GET", "/api/v1/sms-receive/numbers/:id/messages", Access::Authenticated, [&sms](Request& req) {
        SmsNumberRow n = owned(sms, req);
        int64_t limit = req.query_int("limit", 100, 1, 500);
        return ok(json{{"messages", sms.messages(n.id, limit)}, {"number", number_json(sms, n)}});
    });

    if (!r.hooks) return;
    r.hooks->add("POST", "/__test/sms/messages", Access::Public, [&sms](Request& req) {
        const json b = req.json_body();
        std::string body = text_field(b, "body");
        // size counts bytes, not characters. At three UTF-8 bytes each, 666 Chinese characters
        // make 1998 and pass, while 667 make 2001 and are refused.
        if (body.empty() || body.size() > 2000) throw ApiError{400, "短信内容无效", "INVALID_BODY"};
        // This route has no signed-in caller, so the number is found by its id alone. A false
        // result becomes a 409 and no message is reported as received.
        if (!sms.receive(id_or_empty(text_field(b, "numberId")), text_field(b, "from"), body)) {
            throw ApiError{409, "号码不在使用中", "NOT_ACTIVE"};
        }
        return ok(nullptr);
    });
}

}  // namespace velnor::ds
