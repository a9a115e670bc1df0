// Process entry.
#include "lib/run.hpp"

int main(int argc, char** argv) { return corvane::run(argc, argv); }
