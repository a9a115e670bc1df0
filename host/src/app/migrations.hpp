// The schema migrations of the local database, applied by the SQL service at start.
#pragma once

#include "shell/services/migration.hpp"

#include <vector>

namespace corvane {

// Versions 1, 3, 4, 5, 6, 7 and 8, in the order they are applied.
std::vector<shell::Migration> migrations();

} // namespace corvane
