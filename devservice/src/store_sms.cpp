/*
 * Rents numbers from a fixed pool per country and keeps the messages that arrive for them. A
 * number counts as taken while a row for it is stored as active and has not expired, so expiry
 * needs no write; status_of and available apply that rule to the clock. The methods rent and renew
 * change the row and post the charge in one Transaction on the ledger's Db. Afterwards they reload
 * the row with find, which also brings the message count.
 */
#include "store_sms.hpp"

#include <algorithm>
#include <map>

#include "ids.hpp"
#include "store_inbox.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE sms_numbers(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  phone_number TEXT NOT NULL,
  country_code TEXT NOT NULL,
  provider TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  rented_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX sms_numbers_user ON sms_numbers(user_id, rented_at);
CREATE INDEX sms_numbers_phone ON sms_numbers(phone_number, status);
CREATE TABLE sms_messages(
  id TEXT PRIMARY KEY,
  number_id TEXT NOT NULL REFERENCES sms_numbers(id),
  sender TEXT NOT NULL,
  body TEXT NOT NULL,
  received_at INTEGER NOT NULL);
CREATE INDEX sms_messages_number ON sms_messages(number_id, received_at);
)SQL"},
};

const char* kProviders[] = {"telnyx", "twilio", "sinch"};

// The last column counts the messages in a subquery that names sms_numbers, so this list works
// only in a SELECT from that table without an alias.
constexpr const char* kColumns =
    "id, user_id, phone_number, country_code, provider, status, rented_at, expires_at, "
    "(SELECT COUNT(*) FROM sms_messages WHERE number_id = sms_numbers.id)";

// The values fill SmsNumberRow in declaration order, so the struct's fields, kColumns and these
// indexes must change together.
SmsNumberRow row_of(Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5),
            st.integer(6), st.integer(7), st.integer(8)};
}

// The provider's fixed pool for a country: five numbers each.
std::vector<std::pair<std::string, std::string>> pool(const SmsCountry& c) {
    // A country added to countries() needs a stem here too, otherwise stems.at throws
    // std::out_of_range.
    static const std::map<std::string, std::string> stems = {
        {"US", "415555"}, {"GB", "7700900"}, {"CA", "604555"}, {"HK", "5550"}, {"JP", "8055550"}};
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < 5; ++i) {
        // For US and i = 0 the parts +1, 415555, 01 and 10 make +14155550110. The provider follows
        // i % 3, so entries 3 and 4 reuse the first two.
        out.emplace_back(c.dial_code + stems.at(c.code) + "01" + std::to_string(10 + i), kProviders[i % 3]);
    }
    return out;
}
}  // namespace

SmsStore::SmsStore(Ledger& ledger) : ledger_(ledger) { migrate(ledger_.db(), "sms", kSteps); }

const std::vector<SmsCountry>& SmsStore::countries() {
    static const std::vector<SmsCountry> list = {
        {"US", "美国", "United States", "+1", 500},   {"GB", "英国", "United Kingdom", "+44", 600},
        {"CA", "加拿大", "Canada", "+1", 500},       {"HK", "中国香港", "Hong Kong", "+852", 800},
        {"JP", "日本", "Japan", "+81", 700},
    };
    return list;
}

std::optional<SmsCountry> SmsStore::country(const std::string& code) {
    for (const auto& c : countries()) {
        if (c.code == code) return c;
    }
    return std::nullopt;
}

// Expiry is derived here, not stored: a row kept as active reads as expired once expires_at is at
// or before now. Other stored values, such as released, are returned as they are.
std::string SmsStore::status_of(const SmsNumberRow& n) const {
    if (n.status != "active") return n.status;
    return n.expires_at > ledger_.clock().millis() ? "active" : "expired";
}

// An unknown country gives an empty list rather than an error. Order follows the pool, which rent
// relies on for its default choice.
std::vector<std::pair<std::string, std::string>> SmsStore::available(const std::string& country_code) {
    auto c = country(country_code);
    if (!c) return {};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [phone, provider] : pool(*c)) {
        auto st = ledger_.db().prepare(
            "SELECT 1 FROM sms_numbers WHERE phone_number = ? AND status = 'active' AND expires_at > ?");
        st.bind(1, phone).bind(2, ledger_.clock().millis());
        if (!st.step()) out.emplace_back(phone, provider);
    }
    return out;
}

std::optional<SmsNumberRow> SmsStore::find(const std::string& id) {
    auto st = ledger_.db().prepare(std::string("SELECT ") + kColumns + " FROM sms_numbers WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return row_of(st);
}

// Another user's number gives the same empty result as a missing one, so renew and release answer
// NOT_FOUND in both cases.
std::optional<SmsNumberRow> SmsStore::number(const std::string& user_id, const std::string& id) {
    auto n = find(id);
    if (!n || n->user_id != user_id) return std::nullopt;
    return n;
}

// An empty phone_number means the first free number of the country; otherwise the given number
// must be among the free ones.
SmsNumberRow SmsStore::rent(const std::string& user_id, const std::string& country_code,
                            const std::string& phone_number) {
    auto c = country(country_code);
    if (!c) throw ApiError{400, "不支持的国家或地区", "INVALID_COUNTRY"};
    std::string id = new_id(ledger_.clock().seconds());
    {
        Transaction tx(ledger_.db());
        // The availability check runs inside the transaction that inserts the row, because no
        // unique constraint on phone_number stops a second active rental.
        auto free = available(country_code);
        auto pick = free.begin();
        if (!phone_number.empty()) {
            pick = std::find_if(free.begin(), free.end(), [&](const auto& p) { return p.first == phone_number; });
        }
        // Handles both a pool with nothing free and a requested number that is taken or belongs to
        // no pool of this country.
        if (pick == free.end()) throw ApiError{409, "该号码已不可用，请重新选择", "NUMBER_UNAVAILABLE"};
        int64_t now = ledger_.clock().millis();
        ledger_.db()
            .prepare(
                "INSERT INTO sms_numbers(id, user_id, phone_number, country_code, provider, status, rented_at, expires_at) "
                "VALUES(?, ?, ?, ?, ?, 'active', ?, ?)")
            .bind(1, id)
            .bind(2, user_id)
            .bind(3, pick->first)
            .bind(4, c->code)
            .bind(5, pick->second)
            .bind(6, now)
            .bind(7, now + kPeriodMillis)
            .run();
        if (c->price > 0) ledger_.post(user_id, -c->price, 0, {"consume", "sms_rent", c->price, "", id});
        tx.commit();
    }
    return *find(id);
}

// The ownership and status checks sit in the same transaction as the new expiry and the charge, so
// a number is not charged on a status read before it began.
SmsNumberRow SmsStore::renew(const std::string& user_id, const std::string& id) {
    {
        Transaction tx(ledger_.db());
        auto n = number(user_id, id);
        if (!n) throw ApiError{404, "号码不存在", "NOT_FOUND"};
        if (status_of(*n) != "active") throw ApiError{409, "只有使用中的号码可以续期", "NOT_ACTIVE"};
        // The price is today's list price, not the one paid at rental. A country no longer in the
        // list renews at 0, and then no ledger entry is posted.
        int64_t price = country(n->country_code) ? country(n->country_code)->price : 0;
        // Adds to the old expiry, not to now, so remaining time is kept: renewing with 5 hours
        // left gives 29 hours.
        ledger_.db().prepare("UPDATE sms_numbers SET expires_at = expires_at + ? WHERE id = ?").bind(1, kPeriodMillis).bind(2, id).run();
        if (price > 0) ledger_.post(user_id, -price, 0, {"consume", "sms_renew", price, "", id});
        tx.commit();
    }
    return *find(id);
}

// Posts nothing to the ledger, so the unused time is not paid back. Once the status is released,
// available offers the number again.
SmsNumberRow SmsStore::release(const std::string& user_id, const std::string& id) {
    auto n = number(user_id, id);
    if (!n) throw ApiError{404, "号码不存在", "NOT_FOUND"};
    if (status_of(*n) != "active") throw ApiError{409, "只有使用中的号码可以释放", "NOT_ACTIVE"};
    ledger_.db().prepare("UPDATE sms_numbers SET status = 'released' WHERE id = ? AND status = 'active'").bind(1, id).run();
    return *find(id);
}

std::pair<std::vector<SmsNumberRow>, int64_t> SmsStore::numbers(const std::string& user_id, int64_t page, int64_t limit) {
    auto count = ledger_.db().prepare("SELECT COUNT(*) FROM sms_numbers WHERE user_id = ?");
    count.bind(1, user_id);
    count.step();
    auto st = ledger_.db().prepare(std::string("SELECT ") + kColumns +
                                   " FROM sms_numbers WHERE user_id = ? ORDER BY rented_at DESC, rowid DESC LIMIT ? OFFSET ?");
    // Pages count from 1: page 3 with limit 20 skips 40 rows. The rowid in the ORDER BY settles
    // rows with equal rented_at, which keeps pages from overlapping.
    st.bind(1, user_id).bind(2, limit).bind(3, (page - 1) * limit);
    std::vector<SmsNumberRow> out;
    while (st.step()) out.push_back(row_of(st));
    return {out, count.integer(0)};
}

// Takes any number id without looking at its renter; the ownership check is in number().
std::vector<json> SmsStore::messages(const std::string& number_id, int64_t limit) {
    auto st = ledger_.db().prepare(
        "SELECT id, sender, body, received_at FROM sms_messages WHERE number_id = ? "
        "ORDER BY received_at DESC, rowid DESC LIMIT ?");
    st.bind(1, number_id).bind(2, limit);
    std::vector<json> out;
    while (st.step()) {
        // The id goes out under both _id and id, and the stored milliseconds become a time string.
        out.push_back({{"_id", st.text(0)}, {"id", st.text(0)}, {"from", st.text(1)}, {"body", st.text(2)},
                       {"receivedAt", iso_millis(st.integer(3))}});
    }
    return out;
}

// An unknown, released or expired number stores nothing, so messages arrive only during the
// rental.
bool SmsStore::receive(const std::string& number_id, const std::string& from, const std::string& body) {
    auto n = find(number_id);
    if (!n || status_of(*n) != "active") return false;
    ledger_.db()
        .prepare("INSERT INTO sms_messages(id, number_id, sender, body, received_at) VALUES(?, ?, ?, ?, ?)")
        .bind(1, new_id(ledger_.clock().seconds()))
        .bind(2, number_id)
        .bind(3, from)
        .bind(4, body)
        .bind(5, ledger_.clock().millis())
        .run();
    return true;
}

// Sums the wallet's own records, so the two strings must stay equal to those that rent and renew
// post.
int64_t SmsStore::charged_total() {
    auto st = ledger_.db().prepare(
        "SELECT COALESCE(SUM(amount), 0) FROM wallet_transactions WHERE biz_type IN ('sms_rent', 'sms_renew')");
    st.step();
    return st.integer(0);
}

}  // namespace velnor::ds
