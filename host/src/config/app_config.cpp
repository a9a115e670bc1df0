/*
 * Builds the settings compiled into the program and hands out the JSON section of a single
 * service.
 */
#include "config/app_config.hpp"

namespace corvane::config {

const Json& ApplicationConfig::service_settings(std::string_view service) const {
    // Static, so the returned reference stays valid after the call; a section that is found lives
    // only as long as this configuration.
    static const Json none;
    auto it = services.find(std::string(service));
    return it == services.end() ? none : *it;
}

ApplicationConfig build_application_config() {
    ApplicationConfig config;
    config.services["sql"] = Json{{"preload", Json::array({"sqlite:database.db"})}};
    config.services["updater"] =
        Json{{"active", false},
             {"endpoints", Json::array({"https://corvane.halbryn.dev/api/updater.php"})},
             {"installMode", "passive"},
             {"pubkey", "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODk2RDRFMDRFREIxQkFDRgpSV1RQdXJIdEJFNXRp"
                        "U0FsRnY4ZnU2aStwMkluUWd1dUtHbnpFcG94WnFQUXh5RlpXQkV5Z1NrSAo="}};
    return config;
}

} // namespace corvane::config
