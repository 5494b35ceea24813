#include "db/pg_connection.h"
#include "tests/server/server_database.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using db::ErrorCode;

TEST(PgErrors, SqlstatesGiveTheLayersCodes)
{
    const struct {
        const char *state;
        ErrorCode code;
    } cases[] = {
        {"40001", ErrorCode::SerializationFailure}, {"40P01", ErrorCode::Deadlock},
        {"08006", ErrorCode::ConnectionLost},       {"57P01", ErrorCode::ConnectionLost},
        {"23505", ErrorCode::Constraint},           {"23502", ErrorCode::Constraint},
        {"28P01", ErrorCode::WrongPassword},        {"25006", ErrorCode::ReadOnly},
        {"53100", ErrorCode::Full},                 {"55P03", ErrorCode::Busy},
        {"42P01", ErrorCode::Other},                {"", ErrorCode::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pg::errorCodeOfSqlstate(c.state), c.code) << c.state;
}

TEST(PgCopyText, FieldsComeBackAsTheyWent)
{
    const std::vector<std::optional<std::string>> fields = {
        std::string("红楼梦"), std::nullopt, std::string(""), std::string("a\tb\nc\rd\\e"), std::string("\\N"),
        std::string("末尾\\")};
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        pg::appendCopyField(line, fields[i] ? std::optional<std::string_view>(*fields[i]) : std::nullopt);
    }
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(pg::splitCopyLine(line), fields);
}

TEST(PgConnectionTest, ValuesAreBoundAndCopiesGoBothWays)
{
    SKIP_WITHOUT_SERVER();
    test::ServerDatabase database;
    pg::PgConnection c(database.conninfo());
    c.execScript("create table t (k bigint primary key, v text)");
    // A value that would end the statement if it were pasted into it.
    const std::string tricky = "x'); drop table t; --";
    c.exec("insert into t values ($1, $2)", {std::string("1"), tricky});
    EXPECT_EQ(c.exec("select v from t where k = $1", {std::string("1")}).text(0, 0), tricky);

    std::vector<std::string> pieces = {"2\t第二\n3\t\\N\n", "4\ta\\tb\n"};
    std::size_t next = 0;
    EXPECT_EQ(c.copyIn("copy t from stdin",
                       [&](std::string &piece) {
                           if (next == pieces.size())
                               return false;
                           piece = pieces[next++];
                           return true;
                       }),
              3);
    std::vector<std::string> lines;
    c.copyOut("copy (select * from t order by k) to stdout", [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"1\t" + tricky, "2\t第二", "3\t\\N", "4\ta\\tb"}));
}

TEST(PgConnectionTest, AProducerThatFailsLeavesNoRowAndTheConnectionUsable)
{
    SKIP_WITHOUT_SERVER();
    test::ServerDatabase database;
    pg::PgConnection c(database.conninfo());
    c.execScript("create table t (k bigint)");
    int calls = 0;
    EXPECT_THROW(c.copyIn("copy t from stdin",
                          [&](std::string &piece) -> bool {
                              if (++calls == 3)
                                  throw std::runtime_error("the source broke");
                              piece = std::to_string(calls) + "\n";
                              return true;
                          }),
                 std::runtime_error);
    EXPECT_EQ(c.exec("select count(*) from t").integer(0, 0), 0);
}

TEST(PgConnectionTest, ServerErrorsCarryTheirCode)
{
    SKIP_WITHOUT_SERVER();
    test::ServerDatabase database;
    pg::PgConnection c(database.conninfo());
    c.execScript("create table t (k bigint primary key)");
    c.execScript("insert into t values (1)");
    try {
        c.execScript("insert into t values (1)");
        FAIL() << "a second row with the same key was taken";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.code(), ErrorCode::Constraint);
    }
    try {
        pg::PgConnection nowhere(test::testServer() + " dbname=tavrin_no_such_database");
        FAIL() << "connected to a database that does not exist";
    } catch (const db::DbError &e) {
        EXPECT_EQ(e.code(), ErrorCode::CannotOpen);
    }
}

} // namespace
} // namespace tavrin
