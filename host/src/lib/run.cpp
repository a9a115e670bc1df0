#include "lib/run.hpp"

#include "commands/download/install.hpp"
#include "commands/epg/install.hpp"
#include "commands/media/install.hpp"
#include "commands/window/install.hpp"
#include "config/app_config.hpp"
#include "config/asset_table.hpp"
#include "shell/application.hpp"
#include "shell/services/dialog.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/http.hpp"
#include "shell/services/os.hpp"
#include "shell/services/path.hpp"
#include "shell/services/process.hpp"
#include "shell/services/shell.hpp"
#include "shell/services/updater.hpp"
#include "shell/services/window_state.hpp"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include <pthread.h>
#include <sys/stat.h>

namespace corvane {

namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

struct ApplicationContext {
    config::ApplicationConfig config;
    const config::AssetTable* assets = nullptr;
};

// A service whose commands arrive with a later part of the host; it is
// registered in its place so the start order stays as designed.
class PendingService : public shell::HostService {
public:
    explicit PendingService(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    bool handle(std::string_view, Json, shell::Reply&, shell::CallContext&) override { return false; }

private:
    std::string m_name;
};

// Until the database lands: the config folder is still created at start.
class ConfigFolderService : public PendingService {
public:
    ConfigFolderService() : PendingService("sql") {}
    void initialise(const shell::ServiceEnv& env) override {
        std::error_code ec;
        std::filesystem::create_directories(env.paths.config_dir, ec);
        if (ec || !std::filesystem::is_directory(env.paths.config_dir))
            throw shell::StartupError("Couldn't create app config dir: " +
                                      (ec ? ec.message() : std::string(std::strerror(ENOTDIR))));
        ::chmod(env.paths.config_dir.c_str(), 0700);
    }
};

struct ContextThread {
    std::optional<ApplicationContext> context;
    bool panicked = false;
};

void* build_context(void* data) {
    auto* out = static_cast<ContextThread*>(data);
    try {
        ApplicationContext context;
        context.config = config::build_application_config();
        context.assets = &config::embedded_asset_table();
        out->context = std::move(context);
    } catch (...) {
        out->panicked = true;
    }
    return nullptr;
}

// Builds the context on its own thread with a large stack, as the generated
// configuration code may recurse deeply.
std::optional<ApplicationContext> create_context() {
    ContextThread result;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context, &result);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
        return std::nullopt;
    }
    pthread_setname_np(thread, "context-creation");
    pthread_join(thread, nullptr);
    if (result.panicked || !result.context) {
        std::cerr << "the generated context panicked during creation\n";
        return std::nullopt;
    }
    return std::move(result.context);
}

shell::ShellOptions parse_options(int argc, char** argv) {
    shell::ShellOptions options;
    // Only the test switch is read; every other argument is ignored.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            options.automation = true;
    return options;
}

} // namespace

int run(int argc, char** argv) {
    const auto options = parse_options(argc, argv);

    // HLS in the embedded players needs this before the first web view.
    g_setenv("WEBKIT_GST_ENABLE_HLS_SUPPORT", "1", FALSE);

    CommandBodies bodies;
    install_epg_commands(bodies);
    install_download_commands(bodies);
    install_media_commands(bodies);
    install_window_commands(bodies);

    auto context = create_context();
    if (!context)
        return 101;

    auto paths = shell::AppPaths::from_environment();
    if (!paths) {
        std::cerr << "error while running application: failed to initialize plugin `sql`: No App config path was found!\n";
        return 101;
    }

    shell::Application app(context->config, *context->assets, *paths, options);
    app.register_service(std::make_unique<ConfigFolderService>());
    app.register_service(std::make_unique<shell::DialogService>());
    app.register_service(std::make_unique<shell::ProcessService>());
    app.register_service(std::make_unique<shell::UpdaterService>());
    app.register_service(std::make_unique<shell::FsService>());
    app.register_service(std::make_unique<shell::OsService>());
    app.register_service(std::make_unique<shell::WindowStateService>());
    app.register_service(std::make_unique<shell::ShellService>());
    app.register_service(std::make_unique<shell::HttpService>());
    // A core service of the shell, like "event": after the host services.
    app.register_service(std::make_unique<shell::PathService>());

    return app.run();
}

} // namespace corvane
