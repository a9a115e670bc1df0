/*
 * Keeps commands in a list searched front to back by exact name; add refuses duplicates and empty
 * bodies, so invoke can run whatever find returns.
 */
#include "channel/command_table.hpp"

#include "channel/command_error.hpp"

#include <stdexcept>

namespace corvane {

void CommandTable::add(Command command) {
    if (!command.run)
        throw std::logic_error("command " + command.name + " has no body");
    if (find(command.name))
        throw std::logic_error("command " + command.name + " is added twice");
    // Growing the list may move its entries, so a pointer from find holds only until the next add.
    m_entries.push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
    for (const auto& entry : m_entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

Json CommandTable::invoke(std::string_view name, const CallPayload& payload, EventSink& events) const {
    const Command* entry = find(name);
    if (!entry)
        throw CommandError("Command " + std::string(name) + " not found");
    return entry->run(payload, events);
}

} // namespace corvane
