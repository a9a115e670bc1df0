#include "app/run.hpp"

#include "app/commands.hpp"
#include "app/migrations.hpp"
#include "app/startup_guard.hpp"
#include "app/startup_notice.hpp"
#include "channel/command_dispatcher.hpp"
#include "commands/download/active_downloads.hpp"
#include "commands/download/download_job.hpp"
#include "config/app_config.hpp"
#include "config/asset_table.hpp"
#include "config/capabilities.hpp"
#include "shell/application.hpp"
#include "shell/services/dialog.hpp"
#include "shell/services/fs.hpp"
#include "shell/services/http.hpp"
#include "shell/services/os.hpp"
#include "shell/services/path.hpp"
#include "shell/services/process.hpp"
#include "shell/services/shell.hpp"
#include "shell/services/sql.hpp"
#include "shell/services/updater.hpp"
#include "shell/services/window_state.hpp"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include <pthread.h>

namespace corvane {

namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;
// How long the closing program waits for its downloads to clean up.
constexpr std::chrono::seconds DOWNLOAD_STOP_LIMIT{5};
// How long the closing program gives the downloads' row writes still waiting
// once the page's connection is gone; only another program can hold them then.
constexpr std::chrono::seconds ROW_WRITE_LIMIT{2};
// The SQL service's "sqlite:database.db", in the config folder.
constexpr const char* DATABASE_FILE = "database.db";

struct ApplicationContext {
    config::ApplicationConfig config;
    const config::AssetTable* assets = nullptr;
    config::CapabilityTable capabilities;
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
        context.capabilities = config::build_capability_table();
        out->context = std::move(context);
    } catch (...) {
        out->panicked = true;
    }
    return nullptr;
}

// Builds the context on its own thread with a large stack, as the generated
// configuration code may recurse deeply.
ApplicationContext create_context() {
    ContextThread result;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context, &result);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        throw shell::StartupError(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_setname_np(thread, "context-creation");
    pthread_join(thread, nullptr);
    if (result.panicked || !result.context)
        throw shell::StartupError("the generated context panicked during creation");
    return std::move(*result.context);
}

shell::ShellOptions parse_options(int argc, char** argv) {
    shell::ShellOptions options;
    // Only the test switch is read; every other argument is ignored.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation")
            options.automation = true;
    return options;
}

int run_or_throw(int argc, char** argv) {
    const auto options = parse_options(argc, argv);

    // HLS in the embedded players needs this before the first web view.
    g_setenv("WEBKIT_GST_ENABLE_HLS_SUPPORT", "1", FALSE);

    auto context = create_context();

    auto paths = shell::AppPaths::from_environment();
    if (!paths)
        throw shell::StartupError(
            "error while running application: failed to initialize plugin `sql`: No App config path was found!",
            shell::StartupCause::no_data_folder);

    shell::Application app(context.config, *context.assets, *paths, options);
    auto sql = shell::make_sql_service(migrations());
    auto* sql_service = sql.get();
    app.register_service(std::move(sql));
    app.register_service(std::make_unique<shell::DialogService>());
    app.register_service(std::make_unique<shell::ProcessService>());
    app.register_service(std::make_unique<shell::UpdaterService>());
    auto fs_service = std::make_unique<shell::FsService>();
    const shell::FsService& files = *fs_service;
    app.register_service(std::move(fs_service));
    app.register_service(std::make_unique<shell::OsService>());
    app.register_service(std::make_unique<shell::WindowStateService>());
    app.register_service(std::make_unique<shell::ShellService>());
    auto http = std::make_unique<shell::HttpService>();
    auto* http_service = http.get();
    app.register_service(std::move(http));
    // A core service of the shell, like "event": after the host services.
    app.register_service(std::make_unique<shell::PathService>());

    // Own commands go to the dispatcher; plugin calls pass the capability
    // check first, before any argument is read.
    CommandSettings settings;
    settings.downloads.home = paths->home_dir;
    settings.downloads.default_folder = paths->download_dir;
    settings.downloads.own_folder = paths->config_dir;
    settings.downloads.rows = download::DownloadRows(paths->config_dir / DATABASE_FILE);
    settings.downloads.record = download::DownloadRecord(paths->config_dir / download::DOWNLOAD_RECORD_FILE);
    // Local guide files are read where the page may read files itself.
    settings.guide.file_readable = [&files](const std::string& resolved) { return files.admits_resolved(resolved); };
    // Films saved before the host kept its own record of them stay deletable,
    // and what a download killed with the program left goes, its row telling
    // why it failed. Both run on the database's own thread ahead of the page's
    // first statement, so the window need not wait for them and the page
    // never reads a row they are about to change.
    sql_service->before_page_statements(shell::DATABASE_NAME, [downloads = settings.downloads] {
        download::adopt_earlier_downloads(downloads);
        download::clean_interrupted_downloads(downloads);
    });
    CommandDispatcher dispatcher(host_commands(app.window_control(), settings), app.events());
    app.set_command_handler([&dispatcher](std::string_view name, Json& args, Reply& reply) {
        return dispatcher.knows(name) && dispatcher.dispatch(name, CallPayload(std::move(args)), reply);
    });
    const config::CapabilityTable& capabilities = context.capabilities;
    // A statement may read a fetched body only where the page may read it itself.
    sql_service->set_bodies(shell::sql_bodies(*http_service, [&capabilities](std::string_view window_label) {
        return config::check_access(capabilities, "plugin:http|fetch_read_body", window_label, window_label,
                                    config::CallOrigin{})
            .refusal;
    }));
    app.set_capability_check([&capabilities](std::string_view key, std::string_view window_label) {
        // The bridge exists only in the app's own top-level page and every
        // call carries its token, so an admitted caller is local.
        auto access = config::check_access(capabilities, key, window_label, window_label, config::CallOrigin{});
        return access.refusal;
    });

    const int status = app.run();
    // A download ends with the program and leaves nothing behind: each one
    // removes its partial file and reserved name once it sees its flag.
    download::ActiveDownloads::instance().cancel_all_and_wait(DOWNLOAD_STOP_LIMIT);
    // The page's transaction went with its connection, so what a film's end
    // wrote behind it lands now. Here, not with the writer's last copy: a
    // download's own thread may drop that after the process has ended.
    settings.downloads.rows.finish_writes(ROW_WRITE_LIMIT);
    return status;
}

} // namespace

int run(int argc, char** argv) {
    const auto paths = shell::AppPaths::from_environment();
    return guarded_start([&] { return run_or_throw(argc, argv); }, std::cerr, show_startup_failure,
                         startup_language(), paths ? paths->config_dir : std::filesystem::path());
}

} // namespace corvane
