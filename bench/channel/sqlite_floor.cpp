// The SQLite floor of the channel benchmark: the page's film inserts (same
// schema, same statements, same values) made straight through SQLite.
// Usage: channel_sqlite_floor DB_FILE ROWS ROWS_PER_STATEMENT [each]
// The statement is prepared once and reset between uses, as the SQL service
// keeps it; with "each" it is prepared again for every statement.
// Prints one JSON line: {"ms": <BEGIN to COMMIT>, "rows": <rows inserted>}.
#include "app/migrations.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace {

struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

[[noreturn]] void die(sqlite3* db, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "cannot open");
    std::exit(1);
}

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        die(db, sql.substr(0, 60).c_str());
}

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s DB_FILE ROWS ROWS_PER_STATEMENT [each]\n", argv[0]);
        return 2;
    }
    const long rows = std::atol(argv[2]);
    const long per_statement = std::atol(argv[3]);
    const bool each = argc == 5 && std::string(argv[4]) == "each";
    if (rows <= 0 || per_statement <= 0 || rows % per_statement != 0) {
        std::fprintf(stderr, "ROWS must be a positive multiple of ROWS_PER_STATEMENT\n");
        return 2;
    }

    sqlite3* raw = nullptr;
    sqlite3_open_v2(argv[1], &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, Close> db(raw);
    if (!db)
        die(nullptr, "open");
    // As the host's SQL service opens a database it creates.
    exec(db.get(), "PRAGMA journal_mode = WAL");
    exec(db.get(), "PRAGMA foreign_keys = ON");
    for (const auto& migration : corvane::migrations())
        exec(db.get(), migration.sql);
    exec(db.get(), "INSERT INTO playlists (id, name, type) VALUES ('bench', 'Bench', 'xtream')");
    exec(db.get(),
         "INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES ('bench', 'Films', 'movies', 1)");

    std::string sql = "INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) VALUES ";
    for (long i = 0; i < per_statement; ++i)
        sql += i ? ", (?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?)";

    // The values exist before the clock starts, as the page's rows do.
    struct Row {
        std::string title, rating, added, poster;
    };
    std::vector<Row> values(static_cast<std::size_t>(rows));
    for (long i = 0; i < rows; ++i)
        values[static_cast<std::size_t>(i)] = {
            "Film " + std::to_string(i) + " \xE2\x80\x94 A\xC3\xA7\xC3\xA3o " + std::to_string(i % 97),
            std::to_string(i % 10) + "." + std::to_string(i % 7), std::to_string(1600000000 + i),
            "http://127.0.0.1:8080/posters/" + std::to_string(i) + ".jpg"};

    const auto start = std::chrono::steady_clock::now();
    exec(db.get(), "BEGIN");
    long done = 0;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt;
    while (done < rows) {
        if (!stmt || each) {
            sqlite3_stmt* stmt_raw = nullptr;
            if (sqlite3_prepare_v2(db.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt_raw, nullptr) !=
                SQLITE_OK)
                die(db.get(), "prepare");
            stmt.reset(stmt_raw);
        } else {
            sqlite3_reset(stmt.get());
        }
        for (long r = 0; r < per_statement; ++r, ++done) {
            // The same values as the page makes (run.mjs, filmRow).
            const auto& row = values[static_cast<std::size_t>(done)];
            const int base = static_cast<int>(r * 7);
            sqlite3_bind_int64(stmt.get(), base + 1, 1);
            bind_text(stmt.get(), base + 2, row.title);
            bind_text(stmt.get(), base + 3, row.rating);
            bind_text(stmt.get(), base + 4, row.added);
            bind_text(stmt.get(), base + 5, row.poster);
            sqlite3_bind_int64(stmt.get(), base + 6, done + 1);
            bind_text(stmt.get(), base + 7, "movie");
        }
        if (sqlite3_step(stmt.get()) != SQLITE_DONE)
            die(db.get(), "step");
    }
    exec(db.get(), "COMMIT");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"ms\": %.3f, \"rows\": %ld}\n", ms, done);
    return 0;
}
