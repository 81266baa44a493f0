// Number rental: a fake SMS provider's receive-only numbers rented for points. Renting and
// renewing debit the wallet in the transaction that writes the number row; numbers and their
// messages are their renter's only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store_wallet.hpp"

namespace velnor::ds {

struct SmsCountry {
    std::string code, name_zh, name, dial_code;
    int64_t price = 0;
};

struct SmsNumberRow {
    std::string id, user_id, phone_number, country_code, provider, status;  // status as stored
    int64_t rented_at = 0, expires_at = 0;  // milliseconds
    int64_t messages = 0;
};

class SmsStore {
  public:
    static constexpr int64_t kPeriodMillis = 24LL * 3600 * 1000;

    explicit SmsStore(Ledger& ledger);

    static const std::vector<SmsCountry>& countries();
    static std::optional<SmsCountry> country(const std::string& code);
    // The provider's numbers of a country that nobody holds now: number and provider.
    std::vector<std::pair<std::string, std::string>> available(const std::string& country_code);

    SmsNumberRow rent(const std::string& user_id, const std::string& country_code, const std::string& phone_number);
    SmsNumberRow renew(const std::string& user_id, const std::string& id);
    SmsNumberRow release(const std::string& user_id, const std::string& id);
    // The renter's number (nothing for anyone else's).
    std::optional<SmsNumberRow> number(const std::string& user_id, const std::string& id);
    std::pair<std::vector<SmsNumberRow>, int64_t> numbers(const std::string& user_id, int64_t page, int64_t limit);
    // Newest first.
    std::vector<json> messages(const std::string& number_id, int64_t limit);
    // A message arriving from the provider; false when the number is not active.
    bool receive(const std::string& number_id, const std::string& from, const std::string& body);
    // "active", "expired" or "released" at this moment.
    std::string status_of(const SmsNumberRow& n) const;
    int64_t charged_total();

  private:
    std::optional<SmsNumberRow> find(const std::string& id);
    Ledger& ledger_;
};

}  // namespace velnor::ds
