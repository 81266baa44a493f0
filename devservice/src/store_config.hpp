// Configuration: the public values the client reads by key, the service's own switches and the
// text key for enciphered catalogue values.
#pragma once

#include <string>
#include <vector>

#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

class ConfigStore {
  public:
    // `fixed_text_key` (the start flag) wins over the folder's own key and is never written down.
    ConfigStore(Db& db, std::string fixed_text_key);

    // Only the asked keys; a stored value wins over the built-in default, and "<key>:<lang>" over
    // "<key>".
    json public_config(const std::vector<std::string>& keys, const std::string& lang);
    void set_public_config(const std::string& key, const json& value);  // null removes it

    // Service-side switches kept in the data folder (e.g. "registrationRequiresApproval").
    std::string service_setting(const std::string& key);
    void set_service_setting(const std::string& key, const std::string& value);

    const std::string& text_key() const { return text_key_; }
    void set_text_key(const std::string& key);

  private:
    Db& db_;
    std::string fixed_text_key_;
    std::string text_key_;
};

}  // namespace velnor::ds
