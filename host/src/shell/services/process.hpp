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

// Replaces this process with a new run of the program, with the same
// arguments, when the page asked for a restart. Called last on the way out;
// returns when no restart was asked for or the program could not be started.
void relaunch_if_requested();

} // namespace corvane::shell
