// The one writer of selections: by a condition or by row ids, selecting or
// releasing, it writes exactly the rows whose flag changes, hands back their
// row ids, sets the collection's flag in the same transaction, and changes
// nothing when it fails; the same on a SQLite file and on a catalogue on the
// PostgreSQL server (skipped when no server is given).

#include "selection/selection_ops.h"

#include "catalogue/table_names.h"
#include "db/pg_connection.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace tavrin;
using namespace tavrin::test;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kEconomy = "经济图书馆";

using Flags = std::map<std::int64_t, std::optional<std::string>>; // row id -> 选中标志

// Books of every flag a catalogue may hold: row ids 1 to 6 of 文学图书馆, and
// one unselected book of 经济图书馆.
void addBooks(TestCatalogue &cat)
{
    const struct {
        const char *number;
        const char *classNumber;
        std::optional<std::string> flag;
    } books[] = {
        {"KX1", "I2", "0"}, {"KX2", "I2", "1"}, {"KX3", "I2", std::nullopt},
        {"KX4", "I2", "2"}, {"KX5", "I2", ""},  {"KX6", "I3", "0"},
    };
    for (const auto &b : books)
        cat.connection().execute(db::Statement(
            "insert into 文学图书馆 (KX号, 分类号, 图书馆代码, 选中标志) values (?, ?, '文学图书馆', " +
                std::string(b.flag ? "?" : "null") + ")",
            b.flag ? std::vector<db::Value>{b.number, b.classNumber, *b.flag}
                   : std::vector<db::Value>{b.number, b.classNumber}));
    cat.connection().execute(db::Statement("insert into 经济图书馆 (KX号, 分类号, 选中标志) values ('KX7', 'F1', '0')"));
}

Flags flags(db::Connection &connection, const std::string &table)
{
    Flags out;
    db::Prepared q(connection, "select rowid, 选中标志 from " + quoteTable(table));
    while (q.step())
        out[q.integer(0)] = q.isNull(1) ? std::nullopt : std::optional<std::string>(std::string(q.text(1)));
    return out;
}

// Every row the engine updates in 文学图书馆, changed or not, is noted in a
// table of the database.
void noteUpdatedRows(db::Connection &connection)
{
    if (connection.engine() == db::Engine::Postgres)
        connection.executeScript("create table updated (id bigint);"
                                 "create function note_update() returns trigger language plpgsql as $$ begin "
                                 "insert into updated values (new.rowid); return new; end $$;"
                                 "create trigger note_update after update on 文学图书馆 for each row "
                                 "execute function note_update();");
    else
        connection.executeScript("create temp table updated (id integer);"
                                 "create temp trigger note_update after update on main.文学图书馆 "
                                 "begin insert into updated values (new.rowid); end;");
}

std::vector<std::int64_t> updatedRows(db::Connection &connection)
{
    std::vector<std::int64_t> rows;
    db::Prepared q(connection, "select id from updated order by id");
    while (q.step())
        rows.push_back(q.integer(0));
    return rows;
}

// Every write of 图书馆表 fails.
void refuseCollectionFlags(db::Connection &connection)
{
    if (connection.engine() == db::Engine::Postgres)
        connection.executeScript("create function refuse() returns trigger language plpgsql as $$ begin "
                                 "raise exception 'refused'; end $$;"
                                 "create trigger refuse before update on 图书馆表 for each row "
                                 "execute function refuse();");
    else
        connection.executeScript("create temp trigger refuse before update on main.图书馆表 "
                                 "begin select raise(abort, 'refused'); end;");
}

std::vector<std::int64_t> sorted(std::vector<std::int64_t> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

class SelectionOps : public EngineTest {};

TEST_P(SelectionOps, WritesOnlyTheRowsWhoseFlagChangesAndReturnsThem)
{
    const std::vector<std::int64_t> listed{1, 2, 3, 5, 99}; // 99 is no book
    const struct {
        const char *what;
        ChosenBooks books;
        bool select;
        std::vector<std::int64_t> changed;
    } cases[] = {
        {"category, select", Condition{"分类号 = ?", {std::string("I2")}}, true, {1, 3, 4, 5}},
        {"category, release", Condition{"分类号 = ?", {std::string("I2")}}, false, {2}},
        {"whole collection, select", Condition{}, true, {1, 3, 4, 5, 6}},
        {"a condition with or", Condition{"KX号 = ? or KX号 = ?", {std::string("KX1"), std::string("KX2")}}, false,
         {2}},
        {"one book already selected", Condition{"KX号 = ?", {std::string("KX2")}}, true, {}},
        {"one book already released", Condition{"KX号 = ?", {std::string("KX1")}}, false, {}},
        {"row ids, select", std::span<const std::int64_t>(listed), true, {1, 3, 5}},
        {"row ids, release", std::span<const std::int64_t>(listed), false, {2}},
        {"no row ids", std::span<const std::int64_t>(), true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestCatalogue cat;
        addBooks(cat);
        EngineCatalogue on(cat, GetParam());
        db::Connection &connection = on.connection();
        Flags expected = flags(connection, kLiterature);
        const Flags economy = flags(connection, kEconomy);
        noteUpdatedRows(connection);

        const SelectionChange change = setBooksSelected(connection, kLiterature, c.books, c.select);
        EXPECT_EQ(sorted(change.rowids), c.changed);
        EXPECT_EQ(change.count(), static_cast<std::int64_t>(c.changed.size()));
        // The engine updated no other row, and the rows returned hold the
        // new flag; every other book is as it was.
        EXPECT_EQ(updatedRows(connection), c.changed);
        for (const std::int64_t rowid : c.changed)
            expected[rowid] = c.select ? "1" : "0";
        EXPECT_EQ(flags(connection, kLiterature), expected);
        EXPECT_EQ(flags(connection, kEconomy), economy);
        // The collection's flag, and no other, says it was worked on, even
        // when nothing changed.
        EXPECT_EQ(on.collectionFlag(kLiterature), "1");
        EXPECT_EQ(on.collectionFlag(kEconomy), "0");
    }
}

TEST_P(SelectionOps, AFailureChangesNothing)
{
    const std::vector<std::int64_t> rows{1, 3};
    const struct {
        const char *what;
        const char *table;
        ChosenBooks books;
        bool failFlag; // the collection's flag cannot be written
    } cases[] = {
        {"condition, flag fails", kLiterature, Condition{"分类号 = ?", {std::string("I2")}}, true},
        {"row ids, flag fails", kLiterature, std::span<const std::int64_t>(rows), true},
        {"not a collection", "分类表", Condition{}, false},
        {"a name that is no table", "文学图书馆\"; drop table 图书馆表; --", Condition{}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestCatalogue cat;
        addBooks(cat);
        EngineCatalogue on(cat, GetParam());
        db::Connection &connection = on.connection();
        const Flags before = flags(connection, kLiterature);
        if (c.failFlag)
            refuseCollectionFlags(connection);
        for (const bool select : {true, false})
            EXPECT_THROW(setBooksSelected(connection, c.table, c.books, select), db::DbError);
        EXPECT_EQ(flags(connection, kLiterature), before);
        EXPECT_EQ(on.collectionFlag(kLiterature), "0");
        EXPECT_FALSE(connection.inTransaction());
        EXPECT_EQ(on.count("select count(*) from 图书馆表"), 22);
    }
}

// The main window's two conditions go through the same writer.
TEST_P(SelectionOps, ABookAndACategoryOfTheMainWindow)
{
    TestCatalogue cat;
    addBooks(cat);
    EngineCatalogue on(cat, GetParam());
    db::Connection &connection = on.connection();
    EXPECT_EQ(setBookSelected(connection, kLiterature, "KX1", "I2", true).rowids, std::vector<std::int64_t>{1});
    EXPECT_EQ(setBookSelected(connection, kLiterature, "KX1", "I3", true).count(), 0); // another class
    const CategoryScope leaf{kLiterature, "I2", "2", 0};
    EXPECT_EQ(sorted(setScopeSelected(connection, leaf, {"KX号 <> ?", {std::string("KX4")}}, true).rowids),
              (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(sorted(setScopeSelected(connection, leaf, {}, false).rowids), (std::vector<std::int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(on.flagOf(kLiterature, "KX4"), "2");
}

INSTANTIATE_TEST_SUITE_P(Engines, SelectionOps, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);

// Desks ticking books of one collection do not queue on its row of
// 图书馆表 once its flag is set: a write leaves that row alone when it
// already says "1", so a row lock another desk holds there (until its commit
// reaches the disk) holds up nobody.
TEST(SelectionOpsOnServer, ATickLeavesTheCollectionRowAloneWhenItsFlagIsSet)
{
    SKIP_WITHOUT_SERVER();
    TestCatalogue cat;
    addBooks(cat);
    EngineCatalogue on(cat, db::Engine::Postgres);
    db::Connection &connection = on.connection();
    setBooksSelected(connection, kLiterature, std::span<const std::int64_t>(std::vector<std::int64_t>{1}), true);
    ASSERT_EQ(on.collectionFlag(kLiterature), "1");

    pg::PgConnection otherDesk(on.conninfo());
    otherDesk.execScript("begin; select 1 from 图书馆表 where 图书馆代码 = '文学图书馆' for share");
    connection.executeScript("set lock_timeout = '2s'");
    const std::vector<std::int64_t> rows{3};
    EXPECT_EQ(setBooksSelected(connection, kLiterature, std::span<const std::int64_t>(rows), true).rowids, rows);
    EXPECT_EQ(setBooksSelected(connection, kLiterature, std::span<const std::int64_t>(rows), false).rowids, rows);
    otherDesk.execScript("rollback");
    EXPECT_EQ(on.collectionFlag(kLiterature), "1");
}

// On the server a write that conflicts with another (a serialization
// failure, a deadlock) runs again from the start; after a few attempts, and
// at once for any other error, the error goes to the caller with nothing
// changed. The server here fails the first writes of the books on purpose.
TEST(SelectionOpsOnServer, AConflictingWriteRunsAgainAndOtherErrorsDoNot)
{
    SKIP_WITHOUT_SERVER();
    const struct {
        const char *what;
        const char *sqlstate;
        int failures;
        std::optional<db::ErrorCode> error; // none: the write succeeds
        std::int64_t attempts;
    } cases[] = {
        {"serialization failures", "40001", 2, std::nullopt, 3},
        {"deadlocks", "40P01", 4, std::nullopt, 5},
        {"conflicts that go on", "40001", 100, db::ErrorCode::SerializationFailure, 5},
        {"another error", "23505", 1, db::ErrorCode::Constraint, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestCatalogue cat;
        addBooks(cat);
        EngineCatalogue on(cat, db::Engine::Postgres);
        db::Connection &connection = on.connection();
        const Flags before = flags(connection, kLiterature);
        connection.executeScript(std::string("create sequence attempts;"
                                             "create function fail_first() returns trigger language plpgsql as $$ "
                                             "begin if nextval('attempts') <= ") +
                                 std::to_string(c.failures) + " then raise exception 'conflict' using errcode = '" +
                                 c.sqlstate + "'; end if; return new; end $$;"
                                 "create trigger fail_first before update on 文学图书馆 for each statement "
                                 "execute function fail_first();");
        const std::vector<std::int64_t> rows{1, 3};
        if (c.error) {
            try {
                setBooksSelected(connection, kLiterature, std::span<const std::int64_t>(rows), true);
                ADD_FAILURE() << "no error";
            } catch (const db::DbError &e) {
                EXPECT_EQ(e.code(), *c.error);
            }
            EXPECT_EQ(flags(connection, kLiterature), before);
            EXPECT_EQ(on.collectionFlag(kLiterature), "0");
        } else {
            EXPECT_EQ(sorted(setBooksSelected(connection, kLiterature, std::span<const std::int64_t>(rows), true).rowids),
                      rows);
            EXPECT_EQ(on.flagOf(kLiterature, "KX3"), "1");
            EXPECT_EQ(on.collectionFlag(kLiterature), "1");
        }
        EXPECT_EQ(on.count("select last_value from attempts"), c.attempts);
        EXPECT_FALSE(connection.inTransaction());
    }
}
