// The "updater" host service: checks an update package against the configured minisign key.
#pragma once

#include "shell/host_service.hpp"

#include <string>
#include <string_view>

namespace corvane::shell {

// Verifies data against a minisign signature file (given base64-encoded, as
// the updater record carries it) and a public key (the configured one-line
// base64 of a minisign public-key file). Throws with the rejection text.
void verify_minisign(std::string_view data, std::string_view signature_base64, std::string_view pubkey_base64);

class UpdaterService : public TableService {
public:
    UpdaterService();
    void initialise(const ServiceEnv& env) override;

private:
    std::string m_pubkey;
};

} // namespace corvane::shell
