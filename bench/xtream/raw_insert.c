/* The floor for the library import: the same rows straight into SQLite from C.
 * Usage: raw_insert DB MIGRATIONS.sql ROWS.tsv
 * ROWS.tsv: a line "#list" starts a list (one transaction each); other lines hold the seven
 * values separated by tabs. Prints the insert time in milliseconds. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A full statement binds 100 * 7 = 700 parameters. */
#define ROWS 100
#define COLUMNS 7

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* Serves prepare and exec, which answer SQLITE_OK, as well as step, which answers SQLITE_DONE or
   SQLITE_ROW. Any other code prints the connection's message and ends the program. */
static void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        exit(1);
    }
}

static char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* One byte more than the file holds, for the closing zero that sqlite3_exec and strchr rely
       on. */
    char* text = malloc((size_t)n + 1);
    if (fread(text, 1, (size_t)n, f) != (size_t)n) {
        perror(path);
        exit(1);
    }
    text[n] = 0;
    fclose(f);
    *size = (size_t)n;
    return text;
}

static sqlite3_stmt* prepare_insert(sqlite3* db, int rows) {
    /* A later row adds 23 characters, so 24 per row is enough, and the 200 cover the opening text
       and the closing zero. */
    char* sql = malloc(200 + (size_t)rows * 24);
    strcpy(sql, "INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) VALUES ");
    for (int i = 0; i < rows; i++)
        strcat(sql, i ? ", (?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* stmt;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, NULL), db, "prepare");
    /* The prepared statement does not need the text any longer, as SQLite keeps what it requires
       of it. */
    free(sql);
    return stmt;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: raw_insert DB MIGRATIONS.sql ROWS.tsv\n");
        return 2;
    }
    sqlite3* db;
    check(sqlite3_open(argv[1], &db), db, "open");
    size_t size;
    char* migrations = read_file(argv[2], &size);
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", NULL, NULL, NULL), db, "pragmas");
    check(sqlite3_exec(db, migrations, NULL, NULL, NULL), db, "migrations");
    char* rows = read_file(argv[3], &size);

    /* Split into lines and fields up front: only the inserts are timed. */
    size_t lines = 0;
    for (size_t i = 0; i < size; i++)
        if (rows[i] == '\n')
            lines++;
    char** fields = malloc((lines + 1) * COLUMNS * sizeof(char*));
    /* A 1 at index k means that row k opens a new list; calloc leaves the others at 0. Markers in
       a row set the same flag, so an empty list makes no transaction. */
    int* starts = calloc(lines + 1, sizeof(int));
    size_t count = 0;
    char* line = rows;
    while (line < rows + size) {
        /* Only a line closed by a line feed is taken, in keeping with the count above. The line
           feed becomes a zero, so that searches for tabs stay within the line. */
        char* end = strchr(line, '\n');
        if (!end)
            break;
        *end = 0;
        if (line[0] == '#') {
            starts[count] = 1;
        } else {
            char* field = line;
            for (int c = 0; c < COLUMNS; c++) {
                /* The last column takes the rest of the line and looks for no tab. When a line has
                   too few tabs, the remaining fields point at its closing zero and are empty
                   strings. */
                char* tab = c < COLUMNS - 1 ? strchr(field, '\t') : NULL;
                if (tab)
                    *tab = 0;
                /* Fields point into the file's text instead of copying it, so rows must stay
                   allocated and unchanged until the inserts are done. */
                fields[count * COLUMNS + c] = field;
                field = tab ? tab + 1 : field + strlen(field);
            }
            count++;
        }
        line = end + 1;
    }

    /* The full-size statement is prepared before the clock starts; the smaller ones for the ends
       of lists are prepared within the timed part. */
    sqlite3_stmt* full = prepare_insert(db, ROWS);
    double begin = now_ms();
    size_t i = 0;
    while (i < count) {
        check(sqlite3_exec(db, "BEGIN", NULL, NULL, NULL), db, "begin");
        do {
            size_t n = 0;
            /* Takes up to 100 rows but stops before the next list. The n == 0 test lets a batch
               begin on a row that itself opens a list. A list of 250 rows goes in as 100, 100 and
               50. */
            while (i + n < count && n < ROWS && (n == 0 || !starts[i + n]))
                n++;
            sqlite3_stmt* stmt = n == ROWS ? full : prepare_insert(db, (int)n);
            for (size_t r = 0; r < n; r++)
                for (int c = 0; c < COLUMNS; c++) {
                    const char* v = fields[(i + r) * COLUMNS + c];
                    /* Parameters count from 1 across the whole statement: the first column of the
                       second row is 1 * 7 + 0 + 1 = 8. */
                    int index = (int)(r * COLUMNS + c + 1);
                    /* Columns 0 and 5 are category_id and xtream_id, the integer columns. The rest
                       are bound as text without a copy, since the fields outlive the statement. */
                    if (c == 0 || c == 5)
                        sqlite3_bind_int64(stmt, index, atoll(v));
                    else
                        sqlite3_bind_text(stmt, index, v, -1, SQLITE_STATIC);
                }
            check(sqlite3_step(stmt), db, "insert");
            /* A statement that has been stepped must be reset before values can be bound to it
               again, and full is used for many batches. */
            sqlite3_reset(stmt);
            if (stmt != full)
                sqlite3_finalize(stmt);
            /* Moves past the batch just written. The inner loop goes on until the rows end or a
               new list opens, so one transaction covers a whole list. */
            i += n;
        } while (i < count && !starts[i]);
        check(sqlite3_exec(db, "COMMIT", NULL, NULL, NULL), db, "commit");
    }
    double took = now_ms() - begin;
    printf("%zu %.1f\n", count, took);
    sqlite3_finalize(full);
    sqlite3_close(db);
    return 0;
}
