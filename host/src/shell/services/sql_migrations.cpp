/*
 * Brings a database's schema up to the program's list of migrations and records each one in a
 * bookkeeping table. migrate creates that table when missing, refuses a history with a row marked
 * unsuccessful, and loads the applied versions with their checksums into a map. It then refuses
 * versions the list does not have, and last walks the list, comparing checksums for what was
 * applied and handing the rest to apply_migration. A DatabaseError caught on the way is rethrown
 * as a StartupError, with a cause drawn from SQLite's code where that says something.
 */
#include "shell/services/sql_migrations.hpp"

#include "shell/services/sql_error.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace corvane::shell::sql {

namespace {

// Returns the 48 raw bytes of the digest, not hex digits: they are stored as a blob and compared
// byte for byte. Changing a single space in a migration's text changes them.
std::string sha384(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha384(), nullptr) != 1)
        throw StartupError("while executing migrations: SHA-384 is not available");
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

constexpr const char* CREATE_BOOKKEEPING = "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
                                           "    version BIGINT PRIMARY KEY,\n"
                                           "    description TEXT NOT NULL,\n"
                                           "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                                           "    success BOOLEAN NOT NULL,\n"
                                           "    checksum BLOB NOT NULL,\n"
                                           "    execution_time BIGINT NOT NULL\n"
                                           ");";

// A failure of the bookkeeping, on a file the program made, means another
// program changed it, unless SQLite's code says more.
StartupError migrations_error(const DatabaseError& e) {
    return StartupError(std::string("while executing migrations: ") + e.what(),
                        startup_cause(e.code(), StartupCause::changed));
}

// The migration's SQL and its bookkeeping row share one transaction, so a stop leaves both or
// neither. The SQL must therefore not begin or commit a transaction itself: a nested BEGIN fails,
// and an early COMMIT would separate the two.
void apply_migration(sqlite3* db, const Migration& migration, const std::string& checksum) {
    const auto version = std::to_string(migration.version);
    try {
        exec(db, "BEGIN");
    } catch (const DatabaseError& e) {
        throw migrations_error(e);
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        exec(db, migration.sql.c_str());
    } catch (const DatabaseError& e) {
        // Called directly, with its result ignored: SQLite rolls back by itself on some errors,
        // this ROLLBACK then fails, and throwing that failure would hide the first one.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StartupError("while executing migration " + version + ": " + e.what(),
                           startup_cause(e.code(), StartupCause::changed));
    }
    try {
        // The time goes in as -1 because it is known only after the COMMIT.
        auto insert = prepare(db, "INSERT INTO schema_migrations (version, description, success, checksum, "
                                  "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
        sqlite3_bind_int64(insert.get(), 1, migration.version);
        sqlite3_bind_text(insert.get(), 2, migration.description.data(), static_cast<int>(migration.description.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert.get(), 3, checksum.data(), static_cast<int>(checksum.size()), SQLITE_TRANSIENT);
        step_done(db, insert.get());
        exec(db, "COMMIT");
    } catch (const DatabaseError& e) {
        // A failed COMMIT may leave the transaction open; end it either way.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw migrations_error(e);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // Runs after the transaction has ended. If it fails, the start stops but the migration stays
    // applied with a time of -1, and the next start does not run it again.
    try {
        auto update = prepare(db, "UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2");
        sqlite3_bind_int64(update.get(), 1, static_cast<sqlite3_int64>(elapsed));
        sqlite3_bind_int64(update.get(), 2, migration.version);
        step_done(db, update.get());
    } catch (const DatabaseError& e) {
        throw migrations_error(e);
    }
}

} // namespace

void migrate(sqlite3* db, const std::vector<Migration>& migrations) {
    std::map<std::int64_t, std::string> applied;
    try {
        exec(db, CREATE_BOOKKEEPING);
        auto partial =
            prepare(db, "SELECT version FROM schema_migrations WHERE success = false ORDER BY version LIMIT 1");
        if (sqlite3_step(partial.get()) == SQLITE_ROW)
            throw StartupError("migration " + std::to_string(sqlite3_column_int64(partial.get(), 0)) +
                               " is partially applied; fix and remove row from `schema_migrations` table",
                               StartupCause::changed);
        auto rows = prepare(db, "SELECT version, checksum FROM schema_migrations ORDER BY version");
        int rc;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows.get(), 1));
            // Asked after sqlite3_column_blob, as fetching the blob may convert the value and
            // change its size.
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1));
            // SQLite returns a null pointer for an empty blob, from which no std::string may be
            // built. The empty string put in its place equals no SHA-384 digest, so such a row is
            // reported as modified.
            applied[sqlite3_column_int64(rows.get(), 0)] = bytes ? std::string(bytes, size) : std::string();
        }
        if (rc != SQLITE_DONE)
            throw last_error(db);
    } catch (const DatabaseError& e) {
        throw migrations_error(e);
    }

    // With 1, 2 and 4 in the list, a recorded 5 is above the latest and counts as newer, while a
    // recorded 3 counts as changed. An empty list leaves 0, so a recorded version above 0 is
    // newer.
    std::int64_t latest = 0;
    for (const auto& m : migrations)
        latest = std::max(latest, m.version);
    for (const auto& [version, checksum] : applied) {
        bool known = false;
        for (const auto& m : migrations)
            known = known || m.version == version;
        // One past the program's last was made by a later version; one in
        // between by no version of it.
        if (!known)
            throw StartupError("migration " + std::to_string(version) +
                                   " was previously applied but is missing in the resolved migrations",
                               version > latest ? StartupCause::newer : StartupCause::changed);
    }

    // Checks and applications interleave in list order: what committed before
    // a stop stays committed.
    for (const auto& migration : migrations) {
        const auto checksum = sha384(migration.sql);
        // A gap in the history is filled even below versions already applied: with 1 and 3
        // recorded and 1, 2, 3 listed, 2 runs now. The map is not extended here, so the list must
        // name each version once; a repeat would run again and could not insert its row under the
        // same primary key.
        auto stored = applied.find(migration.version);
        if (stored == applied.end()) {
            apply_migration(db, migration, checksum);
        } else if (stored->second != checksum) {
            throw StartupError("migration " + std::to_string(migration.version) +
                                   " was previously applied but has been modified",
                               StartupCause::changed);
        }
    }
}
} // namespace corvane::shell::sql
