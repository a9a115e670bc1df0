// A host service reached from the page as "plugin:<name>|<command>".
#pragma once

#include "channel/reply.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "shell/body_file.hpp"
#include "shell/paths.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

namespace corvane::shell {

// What a start that failed knows of its cause, so the user can be told in
// plain words what is wrong and what to do about it.
enum class StartupCause {
    other,             // nothing beyond the text
    no_data_folder,    // neither HOME nor XDG_CONFIG_HOME says where the data goes
    data_folder,       // the data folder cannot be made
    not_a_database,    // the database file is damaged or some other kind of file
    unreadable,        // the database file may not be opened or read
    unwritable,        // the database file can be read but not written
    disk_full,         // the disk that holds the data folder has no room left
    folder_unwritable, // the folder of the database file cannot be written
    changed,           // another program changed the database's record of its schema
    newer,             // a newer version of the program made the database
};

// What start-up saw of the place when it judged a full disk or a folder it
// cannot write, for the advice.
struct PlaceFacts {
    // The mount point of the disk that holds the place (disk_full).
    std::filesystem::path mount;
    // The room left there to an ordinary user.
    std::uint64_t free_bytes = 0;
    // The disk has no free inodes: no new file fits, whatever the bytes.
    bool no_free_files = false;
    // The folder carries the immutable flag (folder_unwritable).
    bool immutable = false;
};

// Thrown by initialise() and the rest of start-up: the program prints
// what() on one line and stops (app/run.cpp decides the exit status).
// `place` is the file or folder the cause is about, when there is one.
class StartupError : public std::runtime_error {
public:
    explicit StartupError(const std::string& what, StartupCause cause = StartupCause::other,
                          std::filesystem::path place = {}, PlaceFacts facts = {})
        : std::runtime_error(what), m_cause(cause), m_place(std::move(place)), m_facts(std::move(facts)) {}
    // The same cause and place under a longer text.
    StartupError(const std::string& what, const StartupError& from)
        : std::runtime_error(what), m_cause(from.m_cause), m_place(from.m_place), m_facts(from.m_facts) {}

    StartupCause cause() const { return m_cause; }
    const std::filesystem::path& place() const { return m_place; }
    const PlaceFacts& facts() const { return m_facts; }

private:
    StartupCause m_cause;
    std::filesystem::path m_place;
    PlaceFacts m_facts;
};

// The shell's own rejection: a host service or the event hub refuses a call
// with what() unchanged.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Application;

struct ServiceEnv {
    const AppPaths& paths;
    // The service's section of the compiled-in configuration; null when none.
    const Json& settings;
    // The shell, for services that end or restart the process (null in tests).
    Application* app = nullptr;
};

// What a call knows of where it came from.
struct CallContext {
    std::string window_label;
    EventSink& events;
    // The calling window; only touch it on the main thread.
    GtkWindow* window = nullptr;
    // The document the call came from: the shell counts the window's
    // documents, a new one at each reload, navigation or web process end.
    std::uint64_t page = 0;
};

class HostService {
public:
    virtual ~HostService() = default;

    virtual std::string_view name() const = 0;

    // Called once on the main thread, in registration order.
    virtual void initialise(const ServiceEnv&) {}

    // Called on the main thread for an admitted call. Returns false when the
    // service has no such command; otherwise the reply is now owned by the
    // service (answer it from any thread).
    virtual bool handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) = 0;

    // A call answered with raw bytes through the app:// scheme (see
    // byte_channel.hpp), on the main thread. Nothing when the service has no
    // such command; throws the error text to fail.
    virtual std::optional<std::string> call_bytes(std::string_view /*command*/, const Json& /*args*/) {
        return std::nullopt;
    }
    // The same call answered with a memory file that the page's process maps
    // (see byte_channel.hpp), on the main thread.
    virtual std::optional<BodyFile> call_file(std::string_view /*command*/, const Json& /*args*/) {
        return std::nullopt;
    }

    // The main window exists and is about to be shown (main thread).
    virtual void on_window_created(GtkWindow*) {}

    // The window's document `page` has gone, and every earlier one with it (a
    // reload, a navigation, its web process ended): what it left open or held
    // goes too. Main thread, before any call of the next document.
    virtual void on_page_ended(std::uint64_t /*page*/) {}

    // The main window is closing; it still exists (main thread).
    virtual void on_window_closing(GtkWindow*) {}

    // The application is exiting (main thread).
    virtual void on_exit() {}
};

// A service made of a table of commands. Worker commands run on the shared
// pool and answer with their return value or the text of what they throw;
// quick commands do the same on the main thread, for work that does no I/O
// and never blocks (a worker would only add two thread hops); main commands
// run on the main thread and own their reply.
class TableService : public HostService {
public:
    using WorkerCommand = std::function<Json(const Json& args, CallContext& ctx)>;
    // Answers with JSON text made by the command itself, for answers too
    // large to build as a Json value first.
    using WorkerTextCommand = std::function<std::string(const Json& args, CallContext& ctx)>;
    using MainCommand = std::function<void(const Json& args, Reply reply, CallContext& ctx)>;

    explicit TableService(std::string name) : m_name(std::move(name)) {}

    std::string_view name() const override { return m_name; }
    bool handle(std::string_view command, Json args, Reply& reply, CallContext& ctx) override;

protected:
    void add_worker(std::string command, WorkerCommand fn);
    void add_worker_text(std::string command, WorkerTextCommand fn);
    void add_quick(std::string command, WorkerCommand fn);
    void add_main(std::string command, MainCommand fn);

private:
    struct Entry {
        WorkerTextCommand worker;
        MainCommand main;
        bool quick = false;
    };
    std::string m_name;
    std::map<std::string, Entry, std::less<>> m_commands;
};

} // namespace corvane::shell
