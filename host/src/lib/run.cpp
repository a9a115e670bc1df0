#include "lib/run.hpp"

namespace corvane {

int run(int, char**) { return 0; }

} // namespace corvane
