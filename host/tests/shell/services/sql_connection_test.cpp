/*
 * Checks the layer that runs SQL texts on one SQLite connection and keeps prepared statements
 * between calls. The fixture opens a database in a temporary folder and turns each run into one
 * comparable text, so a test is a sequence of calls whose order matters: later answers depend on
 * tables and rows left by earlier ones. The last test goes one level up, to the connection that
 * takes jobs, runs them elsewhere and can be renewed. Its jobs are handed a `Statements` by the
 * connection and pass answers back through promises.
 */
#include "shell/services/sql_connection.hpp"
#include "support/temp_dir.hpp"

#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

using corvane::Json;
using corvane::shell::sql::Statements;

namespace {

// Holds the database that each test wraps in a `Statements` of its own, so a test can choose the
// capacity or put two of them on the same connection.
class StatementsTest : public ::testing::Test {
protected:
    StatementsTest() : m_db(corvane::shell::sql::open_connection(m_dir.path() / "test.db", {})) {}

    // The answer as the page gets it: rows, or the outcome, or the rejection text.
    std::string run(Statements& statements, const std::string& sql, Json values = Json::array(),
                    std::uint64_t answer_limit = 1 << 20) {
        try {
            auto outcome = statements.run(sql, values, true, answer_limit);
            // An answer without rows is the text "[]", so a select that finds nothing is reported
            // as "changed N", just like a write.
            if (outcome.rows != "[]")
                return outcome.rows;
            return "changed " + std::to_string(outcome.rows_affected);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Prepared statements alive on the connection.
    int prepared() const {
        // Walks SQLite's own list of the connection's statements, which also shows one that was
        // dropped from the kept set without being finalized.
        int n = 0;
        for (auto* s = sqlite3_next_stmt(m_db.get(), nullptr); s; s = sqlite3_next_stmt(m_db.get(), s))
            ++n;
        return n;
    }

    // Declared before the connection, because the constructor opens a file in it; in turn the
    // connection is closed before the folder is removed.
    corvane::test::TempDir m_dir;
    corvane::shell::sql::ConnectionPtr m_db;
};

TEST_F(StatementsTest, AKeptStatementTakesEachCallsValues) {
    Statements statements(m_db.get());
    ASSERT_EQ(run(statements, "CREATE TABLE t (a, b)"), "changed 0");
    const char* insert = "INSERT INTO t VALUES (?, ?)";
    // A text, then values of other types in the same places: nothing of the
    // earlier call may stay bound.
    EXPECT_EQ(run(statements, insert, Json::array({"first", 1})), "changed 1");
    EXPECT_EQ(run(statements, insert, Json::array({nullptr, 2.5})), "changed 1");
    // An array is bound as a blob with one byte per element, and the select below gives it back as
    // the array [1,2].
    EXPECT_EQ(run(statements, insert, Json::array({Json::array({1, 2}), "last"})), "changed 1");
    EXPECT_EQ(run(statements, "SELECT a, b FROM t"),
              R"([{"a":"first","b":1},{"a":null,"b":2.5},{"a":[1,2],"b":"last"}])");
    EXPECT_EQ(run(statements, "SELECT a, b FROM t WHERE b = ?", Json::array({"last"})), R"([{"a":[1,2],"b":"last"}])");
    // Four different texts were run: the create, the insert and two selects. The insert ran three
    // times but is kept once.
    EXPECT_EQ(statements.kept(), 4u);
}

TEST_F(StatementsTest, SchemaChangesReachKeptStatements) {
    Statements statements(m_db.get());
    // With a capacity of 0 it keeps nothing, so each run prepares its text anew; that is the
    // yardstick for what a kept statement must answer.
    Statements first_use(m_db.get(), 0);
    run(statements, "CREATE TABLE t (a)");
    run(statements, "INSERT INTO t VALUES (1)");
    const char* all = "SELECT * FROM t";
    EXPECT_EQ(run(statements, all), R"([{"a":1}])");

    run(statements, "ALTER TABLE t ADD COLUMN b DEFAULT 'x'");
    // The kept `SELECT *` was prepared when the table had one column. It must be compiled again to
    // show the new one, filled with its default.
    EXPECT_EQ(run(statements, all), R"([{"a":1,"b":"x"}])");

    // Gone: the same text as a statement prepared for the first time.
    run(statements, "DROP TABLE t");
    EXPECT_EQ(run(statements, all), "error returned from database: (code: 1) no such table: t");
    EXPECT_EQ(run(statements, all), run(first_use, all));

    run(statements, "CREATE TABLE t (c)");
    run(statements, "INSERT INTO t VALUES ('new')");
    EXPECT_EQ(run(statements, all), R"([{"c":"new"}])");
}

// One list of steps on one table: each failure is followed by calls that would go wrong if it had
// left a statement half run or values bound.
TEST_F(StatementsTest, FailuresKeepTheirTextsAndLeaveNothingOpen) {
    Statements statements(m_db.get());
    run(statements, "CREATE TABLE u (v UNIQUE)");
    struct Step {
        const char* sql;
        Json values;
        std::string answer;
    };
    // The order counts. The row 'a' must exist for the duplicate to fail, and 'b' must go in after
    // the call with too many values, which shows that the refused call stored nothing. The syntax
    // error is repeated because a text that failed to prepare must fail the same way again.
    const Step steps[] = {
        {"SELEC 1", Json::array(), "error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"SELEC 1", Json::array(), "error returned from database: (code: 1) near \"SELEC\": syntax error"},
        {"INSERT INTO u VALUES (?)", Json::array({"a"}), "changed 1"},
        {"INSERT INTO u VALUES (?)", Json::array({"a"}),
         "error returned from database: (code: 2067) UNIQUE constraint failed: u.v"},
        {"INSERT INTO u VALUES (?)", Json::array({"a", "b"}), "the statement expects 1 values but 2 were given"},
        {"INSERT INTO u VALUES (?)", Json::array({"b"}), "changed 1"},
        // Stops on its second row.
        {"SELECT CASE WHEN v = 'b' THEN json('{') ELSE v END AS w FROM u ORDER BY v", Json::array(),
         "error returned from database: (code: 1) malformed JSON"},
        {"SELECT v FROM u ORDER BY v", Json::array(), R"([{"v":"a"},{"v":"b"}])"},
        // Would fail while any statement of the connection still had a read open.
        {"VACUUM", Json::array(), "changed 0"},
        {"DROP TABLE u", Json::array(), "changed 0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sql);
        EXPECT_EQ(run(statements, step.sql, step.values), step.answer);
    }
}

TEST_F(StatementsTest, TextsOfSeveralStatementsRunWholeEveryTime) {
    Statements statements(m_db.get());
    run(statements, "CREATE TABLE t (a, b); INSERT INTO t VALUES (0, 0)");
    // Each round changes one row in each of the two updates, hence "changed 2"; three rounds add 3
    // to `a` and 30 to `b`. The values are dealt out in order across the statements.
    const char* both = "UPDATE t SET a = a + ?; UPDATE t SET b = b + ?;";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run(statements, both, Json::array({1, 10})), "changed 2");
    EXPECT_EQ(run(statements, "SELECT a, b FROM t"), R"([{"a":3,"b":30}])");
    // The first statement uses up the single value, so the message is about the second one, which
    // expects 1 and finds 0 left.
    EXPECT_EQ(run(statements, "SELECT ?; SELECT ?", Json::array({1})),
              "the statement expects 1 values but 0 were given");
}

TEST_F(StatementsTest, WhatIsKeptStaysWithinItsCapacity) {
    Statements statements(m_db.get(), 2);
    const int before = prepared();
    // Four texts go round in a set of two, so by the time a text comes up again it has been pushed
    // out and must be prepared anew.
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < 4; ++n) {
            const auto sql = "SELECT " + std::to_string(n) + " AS n";
            EXPECT_EQ(run(statements, sql), "[{\"n\":" + std::to_string(n) + "}]");
        }
    }
    EXPECT_EQ(statements.kept(), 2u);
    // Taken as a difference, so that statements prepared on the connection by anyone else do not
    // count.
    EXPECT_EQ(prepared() - before, 2);
}

// Which texts a gone page's queued select may be dropped for: reads only.
TEST_F(StatementsTest, OnlyReadsTellsReadsFromEverythingElse) {
    Statements statements(m_db.get());
    run(statements, "CREATE TABLE t (a)");
    // A text counts as reading if all its statements do. One that cannot be prepared, and the
    // empty one, are not taken for reads.
    const std::pair<const char*, bool> cases[] = {
        {"SELECT a FROM t", true},
        {"SELECT 1; SELECT 2", true},
        {"WITH c(x) AS (SELECT 1) SELECT x FROM c", true},
        {"PRAGMA foreign_keys", true},
        {"SELECT 1; INSERT INTO t VALUES (1)", false},
        {"INSERT INTO t VALUES (1) RETURNING a", false},
        {"COMMIT", false},
        {"PRAGMA query_only = 1", false},
        {"SELECT nothing FROM nowhere", false},
        {"", false},
    };
    for (const auto& [sql, reads] : cases) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(statements.only_reads(sql), reads);
    }
    // The two inserts in the list were judged without being run.
    EXPECT_EQ(run(statements, "SELECT count(*) AS n FROM t"), R"([{"n":0}])");
}

// A file that cannot be opened again fails the next page's statements with a
// text, and a later statement opens it once it can.
TEST_F(StatementsTest, AConnectionThatCannotOpenAgainSaysSoAndHealsLater) {
    const auto file = m_dir.path() / "renewed.db";
    int opens = 0;
    // The first connection is handed over already open; the callback serves the renewals. Its
    // first two calls fail and the third succeeds, so the refused answer falls within the failures
    // and the next statement gets a new connection.
    corvane::shell::sql::Connection connection(corvane::shell::sql::open_connection(file, {}), [&] {
        if (++opens <= 2)
            throw std::runtime_error("no room");
        return corvane::shell::sql::reopen_connection(file);
    });
    // Waits for the job's result before returning, so the references the job captured stay valid
    // while it runs.
    const auto answer = [&](const char* sql) {
        std::promise<std::string> done;
        connection.post([&](Statements& statements) { done.set_value(run(statements, sql)); });
        return done.get_future().get();
    };
    EXPECT_EQ(answer("CREATE TEMP TABLE t (a)"), "changed 0");
    connection.abandon_all_and_renew("page\n");
    EXPECT_EQ(answer("SELECT 1 AS n"), "the database could not be opened again: no room");
    // The temporary table belonged to the old connection; that it is missing proves the connection
    // is a new one.
    EXPECT_EQ(answer("SELECT count(*) AS n FROM t"), "error returned from database: (code: 1) no such table: t");
    EXPECT_EQ(opens, 3);
}

} // namespace
