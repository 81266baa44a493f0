// The wallet: balance, statistics, transactions, recharge and withdrawal orders and transfers to
// friends. Every movement of points goes through the ledger (store_wallet.hpp).
#include <cmath>
#include <cstdio>

#include "crypto.hpp"
#include "ids.hpp"
#include "messaging.hpp"
#include "routes_wallet.hpp"
#include "validation.hpp"
#include "store_contacts.hpp"
#include "store_objects.hpp"
#include "store_users.hpp"
#include "store_wallet.hpp"

namespace velnor::ds {

namespace {

// Checks wallet requests and hands them to the ledger or the order store, which do the actual
// bookkeeping. The handlers turn loose JSON into trimmed text, ids and positive amounts first, so
// bad input is refused before a balance or order is touched. User routes pass the caller's id from
// the session, never one from the body, as the owner of the records. Recharges and withdrawals are
// only submitted here; the hook routes at the end move them on, as an operator would.
constexpr size_t kMaxKey = 100;

// Trims first, then counts bytes, not characters: a limit of 100 holds 33 Chinese characters of 3
// bytes in UTF-8. The last argument is the field's display name, which opens the error message.
std::string bounded(const json& b, const char* key, size_t max, const char* what) {
    std::string v = trim(text_field(b, key));
    if (v.size() > max) throw ApiError{400, std::string(what) + "过长", "INVALID_FIELD"};
    return v;
}

// A positive decimal amount of an asset, written back in a plain form.
std::string onchain_amount_of(const json& v) {
    // Stays 0 for null, objects and other types, so they fall into the same refusal as a zero
    // amount.
    double d = 0;
    if (v.is_number()) d = v.get<double>();
    else if (v.is_string()) {
        try {
            size_t used = 0;
            d = std::stod(v.get<std::string>(), &used);
            // stod stops at the first character it cannot use, so "12abc" would pass as 12; here 2
            // characters used against a length of 5 makes it invalid.
            if (used != v.get<std::string>().size()) d = 0;
        } catch (const std::exception&) {
            d = 0;
        }
    }
    // The finite test is needed because stod also accepts "inf" and "nan", and a NaN would slip
    // through both comparisons.
    if (!std::isfinite(d) || d <= 0 || d > 1e12) throw ApiError{400, "充值数量必须大于 0", "INVALID_AMOUNT"};
    char buf[64];
    // Keeps eight significant digits and drops trailing zeros: "100.50" becomes "100.5" and
    // 0.123456789 becomes "0.12345679".
    std::snprintf(buf, sizeof buf, "%.8g", d);
    return buf;
}

json page_reply(const char* key, std::vector<json> list, int64_t page, int64_t limit, int64_t total) {
    return {{key, std::move(list)}, {"pagination", pagination_json(page, limit, total)}};
}

}  // namespace

// For callers with nothing to settle; the empty function is tested before use.
void add_wallet_routes(Routes r, WalletDeps d) { add_wallet_routes(r, d, {}); }

void add_wallet_routes(Routes r, WalletDeps d, std::function<void()> settle_due) {
    // The handlers outlive this call while d does not, so WalletDeps has to hold references to
    // stores that live as long as the router.
    Ledger& ledger = d.ledger;
    WalletOrders& orders = d.orders;

    r.api.add("GET", "/api/v1/wallet/balance", Access::Authenticated, [d, settle_due](Request& req) {
        // Runs before the read, so whatever it books is already in the balance returned.
        if (settle_due) settle_due();
        return ok(d.ledger.balance_json(req.caller->user_id));
    });

    r.api.add("GET", "/api/v1/wallet/stats", Access::Authenticated,
              [&ledger](Request& req) { return ok(ledger.stats(req.caller->user_id)); });

    r.api.add("GET", "/api/v1/wallet/transactions", Access::Authenticated, [&ledger](Request& req) {
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        std::string type = req.query_value("type");
        // The type filter is passed on as received, and is empty when the query has none.
        auto [list, total] = ledger.transactions(req.caller->user_id, page, limit, type);
        return ok(page_reply("transactions", std::move(list), page, limit, total));
    });

    r.api.add("GET", "/api/v1/wallet/transactions/:id", Access::Authenticated, [&ledger](Request& req) {
        // The caller's id goes into the lookup with the record's id, and a miss is answered with
        // 404.
        auto tx = ledger.transaction(req.caller->user_id, id_or_empty(req.params["id"]));
        if (!tx) throw ApiError{404, "交易记录不存在", "NOT_FOUND"};
        return ok(*tx);
    });

    // Kept as a route so that clients get a clear pointer to crypto orders. The return type must
    // be spelled out: a body that only throws would be deduced as void.
    r.api.add("POST", "/api/v1/wallet/recharge/request", Access::Authenticated, [](Request&) -> Response {
        throw ApiError{400, "请通过加密货币充值订单充值", "USE_CRYPTO_ORDERS"};
    });

    r.api.add("GET", "/api/v1/wallet/recharge/channels", Access::Authenticated,
              [&orders](Request&) { return ok(json{{"channels", orders.channels()}}); });

    r.api.add("GET", "/api/v1/wallet/recharge/estimate", Access::Authenticated, [&orders](Request& req) {
        auto ch = orders.channel(id_or_empty(req.query_value("channelId")));
        if (!ch) throw ApiError{404, "充值渠道不存在", "CHANNEL_NOT_FOUND"};
        // The query text goes through the same check and rounding as a real order and is then read
        // back, so the estimate is based on the amount an order would store.
        double amount = std::stod(onchain_amount_of(json(req.query_value("onchainAmount"))));
        int64_t rate = (*ch)["pointsPerUnit"].get<int64_t>();
        // A rate of 0 means the points are set by hand, so the estimate is null instead of 0 and
        // the disclaimer changes with it. Otherwise halves round up: 2.5 units at 7 points give
        // 17.5, shown as 18.
        json points = rate > 0 ? json(std::llround(amount * static_cast<double>(rate))) : json(nullptr);
        return ok(json{{"estimatedPoints", points}, {"disclaimer", rate > 0 ? "以实际到账为准" : "积分由人工核定"}});
    });

    r.api.add("POST", "/api/v1/wallet/recharge/crypto-orders", Access::Authenticated, [d](Request& req) {
        const json b = req.json_body();
        auto ch = d.orders.channel(id_or_empty(text_field(b, "channelId")));
        if (!ch) throw ApiError{404, "充值渠道不存在", "CHANNEL_NOT_FOUND"};
        // Passed on as raw JSON because clients may send a number or a string; a missing field
        // becomes null and is refused as an invalid amount.
        std::string amount = onchain_amount_of(b.value("onchainAmount", json()));
        // One proof image, uploaded by the caller.
        const json proofs = b.value("proofFileIds", json());
        if (!proofs.is_array() || proofs.size() != 1 || !proofs[0].is_string()) {
            throw ApiError{400, "请上传一张转账凭证", "PROOF_REQUIRED"};
        }
        auto file = d.objects.file(id_or_empty(proofs[0].get<std::string>()));
        // The proof must be the caller's own upload; otherwise knowing a file id would be enough
        // to attach someone else's picture. One message covers a missing file, another owner and a
        // wrong type, so the reply does not tell them apart.
        if (!file || file->owner_id != req.caller->user_id || file->mime_type.rfind("image/", 0) != 0) {
            throw ApiError{400, "转账凭证无效", "PROOF_INVALID"};
        }
        json order = d.orders.create_recharge(req.caller->user_id, *ch, amount, bounded(b, "memo", 200, "备注"),
                                              file->id, bounded(b, "userNote", 500, "说明"));
        return ok(order, "充值订单已提交");
    });

    r.api.add("GET", "/api/v1/wallet/recharge/crypto-orders", Access::Authenticated, [&orders](Request& req) {
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        auto [list, total] = orders.recharges(req.caller->user_id, page, limit);
        return ok(page_reply("orders", std::move(list), page, limit, total));
    });

    r.api.add("GET", "/api/v1/wallet/withdrawal/addresses", Access::Authenticated,
              [&orders](Request& req) { return ok(json{{"addresses", orders.addresses(req.caller->user_id)}}); });

    r.api.add("POST", "/api/v1/wallet/withdrawal/addresses", Access::Authenticated, [&orders](Request& req) {
        const json b = req.json_body();
        std::string asset = text_field(b, "asset");
        // Matched exactly, so "usdt" is refused.
        if (asset != "USDT" && asset != "BTC" && asset != "ETH") throw ApiError{400, "不支持的币种", "INVALID_ASSET"};
        std::string network = bounded(b, "network", 40, "网络");
        std::string address = bounded(b, "address", 200, "地址");
        // Tested after trimming, so spaces alone do not count as filled in. The label is optional.
        if (network.empty() || address.empty()) throw ApiError{400, "请填写网络和地址", "INVALID_FIELD"};
        return ok(orders.add_address(req.caller->user_id, asset, network, address, bounded(b, "label", 50, "标签")),
                  "地址已保存");
    });

    r.api.add("PATCH", "/api/v1/wallet/withdrawal/addresses/:id", Access::Authenticated, [&orders](Request& req) {
        json b = req.json_body();
        for (const char* key : {"network", "address", "label"}) {
            // Trimmed text replaces the original in the body, and absent keys stay absent, so the
            // store can tell "not sent" from "set to empty".
            if (b.contains(key)) b[key] = bounded(b, key, 200, "字段");
        }
        if (!orders.update_address(req.caller->user_id, id_or_empty(req.params["id"]), b)) {
            throw ApiError{404, "提现地址不存在", "ADDRESS_NOT_FOUND"};
        }
        return ok(nullptr, "地址已更新");
    });

    r.api.add("DELETE", "/api/v1/wallet/withdrawal/addresses/:id", Access::Authenticated, [&orders](Request& req) {
        if (!orders.remove_address(req.caller->user_id, id_or_empty(req.params["id"]))) {
            throw ApiError{404, "提现地址不存在", "ADDRESS_NOT_FOUND"};
        }
        return ok(nullptr, "地址已删除");
    });

    r.api.add("POST", "/api/v1/wallet/withdrawal/orders", Access::Authenticated, [&orders](Request& req) {
        const json b = req.json_body();
        // Whole points only; a missing field becomes null and is refused along with zero, negative
        // and fractional amounts.
        auto points = points_of(b.value("pointsAmount", json()));
        if (!points) throw ApiError{400, "提现积分必须为正整数", "INVALID_AMOUNT"};
        return ok(orders.create_withdrawal(req.caller->user_id, id_or_empty(text_field(b, "withdrawalAddressId")), *points),
                  "提现申请已提交");
    });

    r.api.add("GET", "/api/v1/wallet/withdrawal/orders", Access::Authenticated, [&orders](Request& req) {
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        auto [list, total] = orders.withdrawals(req.caller->user_id, page, limit);
        return ok(page_reply("orders", std::move(list), page, limit, total));
    });

    r.api.add("POST", "/api/v1/wallet/transfer/friend", Access::Authenticated, [d](Request& req) {
        const json b = req.json_body();
        const std::string& me = req.caller->user_id;
        std::string key = text_field(b, "idempotencyKey");
        // The client must supply the key, because only it knows whether a request is a retry or a
        // second transfer of the same amount.
        if (key.empty() || key.size() > kMaxKey) throw ApiError{400, "缺少有效的请求标识", "INVALID_IDEMPOTENCY_KEY"};
        std::string to = id_or_empty(text_field(b, "toUserId"));
        auto amount = points_of(b.value("amount", json()));
        if (!amount) throw ApiError{400, "转账积分必须为正整数", "INVALID_AMOUNT"};
        std::string remark = bounded(b, "remark", 100, "备注");
        // The friendship lookup comes last, after empty ids and the caller's own id are ruled out.
        // All three cases give the same reply, so it does not show whether an id exists.
        if (to.empty() || to == me || !d.contacts.are_friends(me, to)) {
            throw ApiError{403, "只能向好友转账", "NOT_FRIEND"};
        }
        // Ties the key to what was asked, so that a key reused for another recipient, amount or
        // remark can be told from a true retry. It is made from the cleaned values, so " hi " and
        // "hi" match, and nlohmann's json sorts object keys, so the text to hash is stable.
        json fingerprint = {{"toUserId", to}, {"amount", *amount}, {"remark", remark}};
        return ok(d.ledger.transfer(me, to, *amount, remark, key, sha256_hex(fingerprint.dump())), "转账成功");
    });

    // The hooks below create points and decide orders without a sign-in, so they are added only
    // when a hooks router is passed in.
    if (!r.hooks) return;

    r.hooks->add("POST", "/__test/wallet/credit", Access::Public, [d](Request& req) {
        const json b = req.json_body();
        auto user = d.users.find_by_login(text_field(b, "username"));
        if (!user) throw ApiError{404, "用户不存在", "NOT_FOUND"};
        auto amount = points_of(b.value("amount", json()));
        if (!amount) throw ApiError{400, "积分必须为正整数", "INVALID_AMOUNT"};
        // Goes through the ledger like other movements, and the balance in the reply is read after
        // it.
        d.ledger.credit(user->id, *amount);
        return ok(d.ledger.balance_json(user->id));
    });

    // settle | reject a recharge order; execute | reject a withdrawal order.
    r.hooks->add("POST", "/__test/wallet/orders/:id/:action", Access::Public, [d](Request& req) {
        const json b = req.json_body();
        std::string id = id_or_empty(req.params["id"]);
        std::string action = req.params["action"];
        bool done = false;
        if (action == "settle") {
            std::optional<int64_t> points;
            // The key is tested first because reading a missing key from a const json object is
            // undefined behaviour. Without usable points the value stays empty and is passed on
            // that way.
            if (b.contains("points")) points = points_of(b["points"]);
            done = d.orders.settle_recharge(id, points);
        } else if (action == "execute") {
            done = d.orders.execute_withdrawal(id, text_field(b, "txHash"));
        } else if (action == "reject") {
            std::string reason = text_field(b, "reason");
            // The caller does not say which kind of order the id belongs to. Recharges are tried
            // first, and the withdrawal call runs only if that one did nothing.
            done = d.orders.reject_recharge(id, reason) || d.orders.reject_withdrawal(id, reason);
        } else {
            throw ApiError{400, "未知操作", "UNKNOWN_ACTION"};
        }
        // An unknown id and an order already decided both end here, so repeating a call gives 409
        // instead of acting twice.
        if (!done) throw ApiError{409, "订单不存在或已处理", "NOT_PENDING"};
        return ok(nullptr);
    });
}

}  // namespace velnor::ds
