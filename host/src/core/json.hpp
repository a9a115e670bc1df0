// The JSON type used on the command channel: member order is kept as written.
#pragma once

#include <nlohmann/json.hpp>

namespace corvane {

using Json = nlohmann::ordered_json;

} // namespace corvane
