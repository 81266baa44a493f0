// What the update endpoints serve: the web bundle and the application releases the service was
// given (through its test hooks), and the key that signs desktop packages. Held in memory.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "update_signing.hpp"

namespace velnor::ds {

struct GivenBundle {
    std::string version;
    std::string notes;
    std::string native_version;  // empty: any
    std::string zip;
    std::string checksum;  // SHA-256 of `zip`, lower-case hex, unless a test gave another
    int64_t file_size = 0;
    std::string install_id;  // tests: offered only to this install (X-Account-Install-Id)
};

struct GivenRelease {
    std::string target;  // "linux", "darwin", "windows", "android", "ios"
    std::string arch;
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string package;       // served by the service (desktop, and mobile without `url`)
    std::string url;           // mobile: where the package lives, when not served here
    bool force_update = false;  // mobile
    bool bad_signature = false;  // tests: sign other bytes than the package
    std::string channel;         // tests: offered only to checks sending X-Update-Channel
};

class UpdateStore {
  public:
    void set_signer(std::optional<UpdateSigner> signer);
    bool can_sign() const;
    // The signature file's text for a release's package, or nothing without a key.
    std::optional<std::string> signature_for(const GivenRelease& r) const;

    void set_bundle(GivenBundle b);
    void clear_bundle();
    std::optional<GivenBundle> bundle() const;

    void set_release(GivenRelease r);
    void clear_releases();
    std::optional<GivenRelease> release(const std::string& target, const std::string& arch) const;

  private:
    mutable std::mutex mu_;
    std::optional<UpdateSigner> signer_;
    std::optional<GivenBundle> bundle_;
    std::map<std::pair<std::string, std::string>, GivenRelease> releases_;
};

// A version text the endpoints accept: 1 to 64 of [0-9A-Za-z.+-], without "..".
bool valid_update_version(const std::string& v);
// Compares dotted versions numerically part by part ("1.10" > "1.9"); a part that is not a
// number compares as text. Negative, zero or positive like strcmp.
int compare_update_versions(const std::string& a, const std::string& b);

}  // namespace velnor::ds
