/*
 * Builds the host's settings in code, with the SQL service told to preload its database, and looks
 * up one service's settings by name.
 */
#include "config/app_config.hpp"

namespace corvane::config {

const Json& ApplicationConfig::service_settings(std::string_view service) const {
    // The result is a reference, so an unknown service needs an empty value that outlives the
    // call. A reference to found settings lives no longer than the configuration itself.
    static const Json none;
    auto it = services.find(std::string(service));
    return it == services.end() ? none : *it;
}

ApplicationConfig build_application_config() {
    ApplicationConfig config;
    config.services["sql"] = Json{{"preload", Json::array({"sqlite:database.db"})}};
    return config;
}

} // namespace corvane::config
