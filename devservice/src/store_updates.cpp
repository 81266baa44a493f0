/*
 * Keeps the signing key, one web bundle and the releases by target and architecture in memory, all
 * under one mutex. Readers get copies, so a result stays usable after another thread replaces or
 * clears the original. Signatures are made on request from the current key, not stored with a
 * release. The version functions at the end use no shared state.
 */
#include "store_updates.hpp"

#include <ctime>

namespace velnor::ds {

void UpdateStore::set_signer(std::optional<UpdateSigner> signer) {
    std::lock_guard lock(mu_);
    signer_ = std::move(signer);
}

bool UpdateStore::can_sign() const {
    std::lock_guard lock(mu_);
    return signer_.has_value();
}

std::optional<std::string> UpdateStore::signature_for(const GivenRelease& r) const {
    std::lock_guard lock(mu_);
    if (!signer_) return std::nullopt;
    const std::string file = "velnor-app-" + r.version;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The added text makes the signed bytes differ from the package, while file name and time are
    // built as usual.
    if (r.bad_signature) return signer_->sign(r.package + "tampered", file, now);
    return signer_->sign(r.package, file, now);
}

void UpdateStore::set_bundle(GivenBundle b) {
    std::lock_guard lock(mu_);
    bundle_ = std::move(b);
}

void UpdateStore::clear_bundle() {
    std::lock_guard lock(mu_);
    bundle_.reset();
}

std::optional<GivenBundle> UpdateStore::bundle() const {
    std::lock_guard lock(mu_);
    return bundle_;
}

void UpdateStore::set_release(GivenRelease r) {
    std::lock_guard lock(mu_);
    // The key is copied out before r is moved from. A second release for the same pair replaces
    // the first.
    auto key = std::make_pair(r.target, r.arch);
    releases_[key] = std::move(r);
}

void UpdateStore::clear_releases() {
    std::lock_guard lock(mu_);
    releases_.clear();
}

std::optional<GivenRelease> UpdateStore::release(const std::string& target,
                                                 const std::string& arch) const {
    std::lock_guard lock(mu_);
    auto it = releases_.find({target, arch});
    if (it == releases_.end()) return std::nullopt;
    return it->second;
}

bool valid_update_version(const std::string& v) {
    if (v.empty() || v.size() > 64 || v.find("..") != std::string::npos) return false;
    for (char c : v) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '.' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Returns the text up to the next separator and moves at past it: "1.10-rc" gives "1", "10", "rc".
std::string part(const std::string& v, size_t& at) {
    size_t end = v.find_first_of(".+-", at);
    std::string out = v.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? v.size() : end + 1;
    return out;
}

bool numeric(const std::string& s) {
    // 18 digits always fit a long long, so std::stoll cannot overflow; longer parts compare as
    // text.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

int compare_update_versions(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // A side that has run out counts as "0", so "1.2" equals "1.2.0".
        std::string x = i < a.size() ? part(a, i) : "0";
        std::string y = j < b.size() ? part(b, j) : "0";
        if (numeric(x) && numeric(y)) {
            long long p = std::stoll(x);
            long long q = std::stoll(y);
            if (p != q) return p < q ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace velnor::ds
