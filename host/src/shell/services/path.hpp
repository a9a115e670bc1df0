// The "path" host service: the standard folders and the path helpers the page uses.
#pragma once

#include "shell/host_service.hpp"

namespace corvane::shell {

class PathService : public TableService {
public:
    PathService();
    void initialise(const ServiceEnv& env) override { m_paths = env.paths; }

private:
    AppPaths m_paths;
};

} // namespace corvane::shell
