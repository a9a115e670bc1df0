/*
 * Defines the database schema as a series of numbered SQL steps, which migrations() pairs with
 * their descriptions. Later steps build on earlier ones: the progress and watched tables refer to
 * playlists, and the title index reads from content. With foreign keys switched on, deleting a
 * playlist also removes its categories, their content, and the views, favourites and progress that
 * hang on them. The downloads table declares no foreign key, so its rows stay when their playlist
 * goes. Because the tables are created with IF NOT EXISTS, changing a column in an old text would
 * not alter a table that is already there; that takes a step of its own.
 */
#include "app/migrations.hpp"

namespace corvane {

namespace {

// Each text is its own file format: the leading line feed, the indents and
// the trailing line of eight spaces are all part of the stored checksum.

// Version 1.
constexpr const char* INITIAL_TABLES_SQL =
    "\n"
    "            CREATE TABLE IF NOT EXISTS playlists (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                name TEXT NOT NULL,\n"
    "                serverUrl TEXT,\n"
    "                username TEXT,\n"
    "                password TEXT,\n"
    "                date_created DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                last_updated DATETIME,\n"
    "                type TEXT NOT NULL CHECK (type IN ('xtream', 'stalker', 'm3u-file', 'm3u-text', 'm3u-url')),\n"
    "                userAgent TEXT,\n"
    "                origin TEXT,\n"
    "                referrer TEXT,\n"
    "                filePath TEXT,\n"
    "                autoRefresh BOOLEAN DEFAULT 0,\n"
    "                macAddress TEXT,\n"
    "                url TEXT,\n"
    "                last_usage DATETIME\n"
    "            );\n"
    "            \n"
    "            CREATE TABLE IF NOT EXISTS categories (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                playlist_id TEXT NOT NULL,\n"
    "                name TEXT NOT NULL,\n"
    "                type TEXT NOT NULL CHECK (type IN ('live', 'movies', 'series')),\n"
    "                xtream_id INTEGER NOT NULL,\n"
    "                FOREIGN KEY (playlist_id) REFERENCES playlists (id) ON DELETE CASCADE\n"
    "            );\n"
    "            \n"
    "            CREATE TABLE IF NOT EXISTS content (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                category_id INTEGER NOT NULL,\n"
    "                title TEXT NOT NULL,\n"
    "                rating TEXT,\n"
    "                added TEXT,\n"
    "                poster_url TEXT,\n"
    "                xtream_id INTEGER NOT NULL,\n"
    "                type TEXT NOT NULL CHECK (type IN ('live', 'movie', 'series')),\n"
    "                FOREIGN KEY (category_id) REFERENCES categories (id) ON DELETE CASCADE\n"
    "            );\n"
    "\n"
    "            CREATE TABLE IF NOT EXISTS recently_viewed (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                content_id INTEGER NOT NULL,\n"
    "                playlist_id TEXT NOT NULL,\n"
    "                viewed_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                FOREIGN KEY (content_id) REFERENCES content (id) ON DELETE CASCADE,\n"
    "                FOREIGN KEY (playlist_id) REFERENCES playlists (id) ON DELETE CASCADE\n"
    "            );\n"
    "\n"
    "            CREATE TABLE IF NOT EXISTS favorites (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                content_id INTEGER NOT NULL,\n"
    "                playlist_id TEXT NOT NULL,\n"
    "                added_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                FOREIGN KEY (content_id) REFERENCES content(id) ON DELETE CASCADE,\n"
    "                FOREIGN KEY (playlist_id) REFERENCES playlists(id) ON DELETE CASCADE\n"
    "            );\n"
    "\n"
    "            -- Create indexes for better query performance\n"
    "            CREATE INDEX IF NOT EXISTS idx_content_type ON content(type);\n"
    "            CREATE INDEX IF NOT EXISTS idx_content_category ON content(category_id);\n"
    "            CREATE INDEX IF NOT EXISTS idx_categories_playlist ON categories(playlist_id);\n"
    "            CREATE INDEX IF NOT EXISTS idx_content_title ON content(title);\n"
    "            CREATE INDEX IF NOT EXISTS idx_content_xtream ON content(xtream_id);\n"
    "            CREATE INDEX IF NOT EXISTS idx_categories_type ON categories(type);\n"
    "        ";

// Version 3.
constexpr const char* EPISODE_PROGRESS_SQL =
    "\n"
    "            CREATE TABLE IF NOT EXISTS episode_progress (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                playlist_id TEXT NOT NULL,\n"
    "                series_id INTEGER NOT NULL,\n"
    "                season TEXT NOT NULL,\n"
    "                episode_num INTEGER NOT NULL,\n"
    "                current_time REAL NOT NULL DEFAULT 0,\n"
    "                duration REAL NOT NULL DEFAULT 0,\n"
    "                last_updated DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                FOREIGN KEY (playlist_id) REFERENCES playlists (id) ON DELETE CASCADE,\n"
    "                UNIQUE(playlist_id, series_id, season, episode_num)\n"
    "            );\n"
    "\n"
    "            CREATE INDEX IF NOT EXISTS idx_episode_progress_playlist_series ON episode_progress(playlist_id, "
    "series_id);\n"
    "        ";

// Version 4.
constexpr const char* WATCHED_EPISODES_SQL =
    "\n"
    "            CREATE TABLE IF NOT EXISTS watched_episodes (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                playlist_id TEXT NOT NULL,\n"
    "                series_id INTEGER NOT NULL,\n"
    "                season TEXT NOT NULL,\n"
    "                episode_num INTEGER NOT NULL,\n"
    "                watched_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                FOREIGN KEY (playlist_id) REFERENCES playlists (id) ON DELETE CASCADE,\n"
    "                UNIQUE(playlist_id, series_id, season, episode_num)\n"
    "            );\n"
    "\n"
    "            CREATE INDEX IF NOT EXISTS idx_watched_episodes_playlist_series ON watched_episodes(playlist_id, "
    "series_id);\n"
    "        ";

// Version 5.
constexpr const char* MOVIE_PROGRESS_SQL =
    "\n"
    "            CREATE TABLE IF NOT EXISTS movie_progress (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                playlist_id TEXT NOT NULL,\n"
    "                movie_id INTEGER NOT NULL,\n"
    "                current_time REAL NOT NULL DEFAULT 0,\n"
    "                duration REAL NOT NULL DEFAULT 0,\n"
    "                last_updated DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                FOREIGN KEY (playlist_id) REFERENCES playlists (id) ON DELETE CASCADE,\n"
    "                UNIQUE(playlist_id, movie_id)\n"
    "            );\n"
    "\n"
    "            CREATE INDEX IF NOT EXISTS idx_movie_progress_playlist_movie ON movie_progress(playlist_id, "
    "movie_id);\n"
    "        ";

// Version 6.
constexpr const char* DOWNLOADS_SQL =
    "\n"
    "            CREATE TABLE IF NOT EXISTS downloads (\n"
    "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                download_id TEXT NOT NULL UNIQUE,\n"
    "                playlist_id TEXT,\n"
    "                content_title TEXT NOT NULL,\n"
    "                content_type TEXT NOT NULL CHECK (content_type IN ('movie', 'episode')),\n"
    "                poster_url TEXT,\n"
    "                file_path TEXT,\n"
    "                status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'downloading', 'completed', "
    "'failed', 'cancelled')),\n"
    "                progress REAL NOT NULL DEFAULT 0,\n"
    "                downloaded_bytes INTEGER NOT NULL DEFAULT 0,\n"
    "                total_bytes INTEGER,\n"
    "                error_message TEXT,\n"
    "                created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "                updated_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    "            );\n"
    "\n"
    "            CREATE INDEX IF NOT EXISTS idx_downloads_status ON downloads(status);\n"
    "            CREATE INDEX IF NOT EXISTS idx_downloads_playlist ON downloads(playlist_id);\n"
    "        ";

// Version 7. Title search answers substring terms of three letters or more from
// a trigram index that folds case for every letter; the rebuild fills it for
// libraries that already exist. Its triggers cannot run on the program's
// connection (an untrusted schema may not write a virtual table), so version 8
// drops them; the text stays as databases that ran it hold it.
constexpr const char* CONTENT_SEARCH_SQL =
    "\n"
    "            CREATE VIRTUAL TABLE IF NOT EXISTS content_search USING fts5(title, content='content', "
    "content_rowid='id', tokenize='trigram', columnsize=0);\n"
    "\n"
    "            CREATE TRIGGER IF NOT EXISTS content_search_insert AFTER INSERT ON content BEGIN\n"
    "                INSERT INTO content_search(rowid, title) VALUES (new.id, new.title);\n"
    "            END;\n"
    "\n"
    "            CREATE TRIGGER IF NOT EXISTS content_search_delete AFTER DELETE ON content BEGIN\n"
    "                INSERT INTO content_search(content_search, rowid, title) VALUES ('delete', old.id, old.title);\n"
    "            END;\n"
    "\n"
    "            CREATE TRIGGER IF NOT EXISTS content_search_update AFTER UPDATE OF id, title ON content BEGIN\n"
    "                INSERT INTO content_search(content_search, rowid, title) VALUES ('delete', old.id, old.title);\n"
    "                INSERT INTO content_search(rowid, title) VALUES (new.id, new.title);\n"
    "            END;\n"
    "\n"
    "            INSERT INTO content_search(content_search) VALUES ('rebuild');\n"
    "        ";

// Version 8. The program keeps the title index in step itself, in the
// transactions that write `content`.
constexpr const char* CONTENT_SEARCH_TRIGGERS_SQL = "\n"
                                                    "            DROP TRIGGER IF EXISTS content_search_insert;\n"
                                                    "            DROP TRIGGER IF EXISTS content_search_delete;\n"
                                                    "            DROP TRIGGER IF EXISTS content_search_update;\n"
                                                    "        ";

} // namespace

// Returns a new list on each call, in ascending order of version. The version is a number of its
// own and not a position: there is no version 2, so the entry at index 1 is version 3 and the
// last, at index 6, is version 8. Code that walks the list must therefore go by the stored number.
// Running the texts from first to last on an empty database builds the whole schema, which needs
// no other order than this one.
std::vector<shell::Migration> migrations() {
    // The order matters most for the last two steps. On a library at version 6, step 7 creates the
    // index and its triggers, and its rebuild reads the titles already in content; step 8 then
    // drops the triggers but leaves the filled index. From then on a write to content no longer
    // reaches content_search by itself, so code that inserts, renames or deletes titles has to
    // update both. The index refers to content for its text, so removing an entry takes the old
    // title as well as the id. A further step belongs at the end, with a number above 8.
    return {
        {1, "Create initial tables for playlist data", INITIAL_TABLES_SQL},
        {3, "Add episode_progress table for tracking playback progress", EPISODE_PROGRESS_SQL},
        {4, "Add watched_episodes table for tracking watched episodes", WATCHED_EPISODES_SQL},
        {5, "Add movie_progress table for tracking movie playback progress", MOVIE_PROGRESS_SQL},
        {6, "Add downloads table for tracking downloaded content", DOWNLOADS_SQL},
        {7, "Add content_search index for title search", CONTENT_SEARCH_SQL},
        {8, "Drop content_search triggers", CONTENT_SEARCH_TRIGGERS_SQL},
    };
}

} // namespace corvane
