// The "process" host service: ends the program, or starts it again.
#pragma once

#include "shell/host_service.hpp"

namespace corvane::shell {

class ProcessService : public TableService {
public:
    ProcessService();
    void initialise(const ServiceEnv& env) override { m_app = env.app; }

private:
    Application* m_app = nullptr;
};

} // namespace corvane::shell
