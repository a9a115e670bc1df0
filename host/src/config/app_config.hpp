// The application's compiled-in configuration.
#pragma once

#include "core/json.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title = "Corvane Player";
    double width = 800.0;
    double height = 600.0;
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
};

struct ApplicationConfig {
    std::string product_name = "Corvane Player";
    std::string version = "2.0.0";
    std::string identifier = "com.halbryn.dev";
    std::vector<WindowConfig> windows{WindowConfig{}};

    // The JSON section of a host service; null for services without one.
    const Json& service_settings(std::string_view service) const;

    Json services;
};

// Built once at start; read-only afterwards.
ApplicationConfig build_application_config();

} // namespace corvane::config
