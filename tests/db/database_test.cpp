#include "catalogue/catalogue_schema.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "db/dialect.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QProcess>

using namespace tavrin;
using namespace tavrin::db;

namespace {

// A catalogue file with the collection 文学图书馆 holding `books` books,
// class I21 for even and I22 for odd numbers, years 1990 + n % 20.
struct SmallCatalogue {
    test::TempDir dir;
    std::filesystem::path path = dir / "class.mdb";

    explicit SmallCatalogue(int books = 45)
    {
        createDatabaseFile(path);
        Connection c(sqliteFile(path));
        catalogue::createCatalogueTables(c);
        catalogue::createCatalogueIndexes(c);
        Transaction t(c);
        for (int n = 0; n < books; ++n)
            c.execute(Statement("insert into 文学图书馆 values (?, ?, ?, ?, '100', ?, ?, '0', '文学图书馆')",
                                {"书" + std::to_string(n), n % 3 ? Value("作者") : Value(std::string()),
                                 std::to_string(1990 + n % 20) + "-01", std::int64_t(1990 + n % 20),
                                 "KX" + std::to_string(100000 + n), std::string(n % 2 ? "I22" : "I21")}));
        c.execute(Statement("update 文学图书馆 set 作者 = null where KX号 = 'KX100000'"));
        t.commit();
    }
    ConnectionSettings connectionSettings() const { return sqliteFile(path); }
};

} // namespace

// A settings value carries the file and the password as they are (no
// quoting, nothing parsed back), and describes itself without the password.
TEST(ConnectionSettings, CarryFileAndPasswordAsTheyAreAndNeverDescribeThePassword)
{
    const ConnectionSettings s = sqliteFile("/data/a;b \"c\".mdb", "Qx;\"1 '");
    EXPECT_EQ(s.engine, Engine::Sqlite);
    EXPECT_EQ(s.file, std::filesystem::path("/data/a;b \"c\".mdb"));
    EXPECT_EQ(s.password, "Qx;\"1 '");
    EXPECT_EQ(s.journal, Journal::Wal);
    EXPECT_EQ(s.describe().find("Qx"), std::string::npos);
    EXPECT_TRUE(sqliteFile("/r.mdb").password.empty());
    EXPECT_EQ(withRollbackJournal(s).journal, Journal::Rollback);
    EXPECT_EQ(withRollbackJournal(s).password, s.password);
}

TEST(Connection, MissingFileFailsWithItsNameAndCreatesNothing)
{
    test::TempDir dir;
    Connection c(sqliteFile(dir / "class.mdb", ""));
    try {
        c.open();
        FAIL();
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("class.mdb"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "class.mdb"));
}

TEST(Connection, NotADatabaseFails)
{
    test::TempDir dir;
    test::writeBytes(dir / "x.mdb", std::string(4096, 'x'));
    Connection c(sqliteFile(dir / "x.mdb"));
    EXPECT_THROW(c.open(), DbError);
}

TEST(Connection, OpensInWalModeAndReopensOnUse)
{
    SmallCatalogue cat(3);
    Connection c(cat.connectionSettings());
    Query q(c);
    q.setSql("PRAGMA journal_mode");
    q.open();
    EXPECT_EQ(q.text("journal_mode"), "wal");
    q.setSql("PRAGMA synchronous");
    q.open();
    EXPECT_EQ(q.integer("synchronous"), 2); // FULL: a returned commit is on disk
    c.close();
    EXPECT_FALSE(c.isOpen());
    q.setStatement(Statement("select count(*) as n from 文学图书馆"));
    q.open();
    EXPECT_TRUE(c.isOpen());
    EXPECT_EQ(q.integer("n"), 3);
}

TEST(Query, KeyedResultPagesWithExactCountAndStableMembership)
{
    SmallCatalogue cat(45);
    Connection c(cat.connectionSettings());
    Query q(c);
    q.setStatement(selectRows("文学图书馆", "where 分类号 like ?", {std::string("i2%")}, "order by KX号 DESC"));
    q.open();
    ASSERT_EQ(q.recordCount(), 45);
    EXPECT_EQ(q.text("KX号"), "KX100044");
    q.moveBy(20);
    EXPECT_EQ(q.position(), 20);
    EXPECT_EQ(q.text("KX号"), "KX100024");
    q.previous();
    EXPECT_EQ(q.text("KX号"), "KX100025");
    q.moveTo(44);
    EXPECT_EQ(q.text("KX号"), "KX100000");
    EXPECT_EQ(q.text("作者"), "");   // null reads as empty text
    EXPECT_TRUE(q.isNull("作者"));
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.text("KX号"), DbError);

    // Another connection adds a book; the open result keeps its rows, and a
    // flag changed meanwhile is read fresh when the row is visited.
    Connection other(cat.connectionSettings());
    other.execute(Statement("insert into 文学图书馆 (KX号, 分类号) values ('KX200000', 'I21')"));
    other.execute(Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = 'KX100044'"));
    q.first();
    EXPECT_EQ(q.recordCount(), 45);
    EXPECT_EQ(q.text("选中标志"), "1");
    q.open();
    EXPECT_EQ(q.recordCount(), 46);
}

TEST(Query, PlainResultReadsValuesByNameAndAsIntegers)
{
    SmallCatalogue cat(10);
    Connection c(cat.connectionSettings());
    Query q(c);
    q.setStatement(Statement("select 出版日期范围, count(*) as dcount from 文学图书馆 where 分类号 = ? group by 1 "
                             "order by 1",
                             {std::string("I21")}));
    q.open();
    EXPECT_EQ(q.recordCount(), 5);
    EXPECT_EQ(q.integer("出版日期范围"), 1990);
    EXPECT_EQ(q.integer("DCOUNT"), 1); // column names ignore case
    EXPECT_THROW(q.text("nothing"), DbError);
    q.close();
    EXPECT_THROW(q.recordCount(), DbError);
}

TEST(Query, BoundValuesNeverChangeTheStatement)
{
    SmallCatalogue cat(5);
    Connection c(cat.connectionSettings());
    c.execute(Statement("update 文学图书馆 set 书名 = ? where KX号 = 'KX100001'", {std::string("O'Brien%")}));
    Query q(c);
    q.setSql("select * from 文学图书馆 where 书名 = ?");
    q.bind("O'Brien%");
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    q.setSql("select * from 文学图书馆 where 书名 = ?");
    q.bind("x' or '1'='1");
    q.open();
    EXPECT_EQ(q.recordCount(), 0);

    EXPECT_THROW(quoteTable("文学图书馆\"; drop table 文学图书馆; --"), DbError);
    EXPECT_THROW(selectRows("sqlite_master"), DbError);
    EXPECT_EQ(quoteTable("文学图书馆"), "\"文学图书馆\"");
    EXPECT_EQ(quoteTable("图书馆表"), "\"图书馆表\"");
}

TEST(Query, ErrorsCarryTheEngineMessage)
{
    SmallCatalogue cat(1);
    Connection c(cat.connectionSettings());
    Query q(c);
    q.setSql("select nosuchcolumn from 文学图书馆");
    try {
        q.open();
        FAIL();
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("nosuchcolumn"), std::string::npos);
    }
    EXPECT_FALSE(q.isOpen());
    q.setSql("update 文学图书馆 set 选中标志 = '1'");
    q.setParamCheck(false);
    EXPECT_EQ(q.execute(), 1);
}

TEST(Transaction, RollsBackUnlessCommitted)
{
    SmallCatalogue cat(2);
    Connection c(cat.connectionSettings());
    {
        Transaction t(c);
        c.execute(Statement("update 文学图书馆 set 选中标志 = '1'"));
    }
    Query q(c);
    q.setSql("select count(*) as n from 文学图书馆 where 选中标志 = '1'");
    q.open();
    EXPECT_EQ(q.integer("n"), 0);
    {
        Transaction t(c);
        c.execute(Statement("update 文学图书馆 set 选中标志 = '1'"));
        t.commit();
    }
    Connection other(cat.connectionSettings());
    Query q2(other);
    q2.setSql("select count(*) as n from 文学图书馆 where 选中标志 = '1'");
    q2.open();
    EXPECT_EQ(q2.integer("n"), 2);
}

TEST(Connection, AccessFileOpensReadOnlyThroughTheSameQueries)
{
    Connection c(sqliteFile(test::fixture("access/holdings.accdb"), "any password"));
    Query q(c);
    q.setStatement(Statement("select * from 学校馆藏 where KX号 = ?", {std::string("KX999001")}));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.text("书名"), "馆藏独有的书");
    EXPECT_TRUE(c.isReadOnly());
    q.setSql("select count(*) as n from 学校馆藏");
    q.open();
    EXPECT_EQ(q.integer("n"), 60);
    // Writes fail instead of vanishing with the in-memory copy.
    EXPECT_THROW(c.execute(Statement("delete from 学校馆藏")), DbError);
}

namespace {

// Runs the sqlite3 command-line shell on a file in another process.
std::string sqliteShell(const std::filesystem::path &file, const std::string &sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QString::fromStdString(file.string()), QString::fromStdString(sql)});
    EXPECT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return shell.readAllStandardOutput().toStdString();
}

} // namespace

// The engine's locks are POSIX locks: had the second connection looked at the
// file through a descriptor of its own, closing it would drop the first
// connection's locks, another process would take itself for the last user,
// fold and delete the log, and the first connection's next commit would go
// to a log nobody reads.
TEST(Connection, ASecondConnectionAndAnotherProcessCostNoCommit)
{
    SmallCatalogue cat(5);
    Connection first(cat.connectionSettings());
    first.execute(Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = 'KX100001'"));
    Connection second(cat.connectionSettings());
    second.open();
    EXPECT_EQ(sqliteShell(cat.path, "select count(*) from 文学图书馆"), "5\n");
    first.execute(Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = 'KX100002'"));
    EXPECT_EQ(sqliteShell(cat.path, "select KX号 from 文学图书馆 where 选中标志 = '1' order by KX号"),
              "KX100001\nKX100002\n");
}

TEST(Connection, KnowsWhichFilesItHasOpenUnderAnyName)
{
    SmallCatalogue cat(1);
    const auto alias = cat.dir / "alias.mdb";
    std::filesystem::create_hard_link(cat.path, alias);
    EXPECT_FALSE(isOpenDatabase(cat.path));
    {
        Connection c(cat.connectionSettings());
        c.open();
        EXPECT_TRUE(isOpenDatabase(cat.path));
        EXPECT_TRUE(isOpenDatabase(alias));
        EXPECT_FALSE(isOpenDatabase(cat.dir / "missing.mdb"));
    }
    EXPECT_FALSE(isOpenDatabase(cat.path));
}

TEST(Connection, BackupIsAConsistentCopyMadeThroughTheEngine)
{
    SmallCatalogue cat(7);
    Connection c(cat.connectionSettings());
    c.execute(Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = 'KX100003'"));
    c.backupTo(cat.dir / "copy.mdb");
    EXPECT_THROW(c.backupTo(cat.dir / "copy.mdb"), DbError); // never over an existing file
    Connection copy(sqliteFile(cat.dir / "copy.mdb"));
    Query q(copy);
    q.setSql("select KX号 from 文学图书馆 where 选中标志 = '1'");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.text("KX号"), "KX100003");
}

TEST(Connection, AttachesAnotherFileByABoundPath)
{
    SmallCatalogue cat(2);
    const auto odd = cat.dir / "it's a \"holdings\" file.db";
    createDatabaseFile(odd);
    {
        Connection h(sqliteFile(odd));
        h.executeScript("create table 学校馆藏 (KX号 text); insert into 学校馆藏 values ('KX100001')");
    }
    Connection c(cat.connectionSettings());
    c.attach(odd, "holdings");
    Query q(c);
    q.setSql("select count(*) as n from holdings.学校馆藏");
    q.open();
    EXPECT_EQ(q.integer("n"), 1);
    c.detach("holdings");
    EXPECT_THROW(c.attach(odd, "x; drop table 文学图书馆"), DbError);
}

// Tables and their columns are asked for by bound names, in the database
// itself or in an attached one; a view counts, a quote in a name is a name.
TEST(Dialect, TablesAndColumnsOfTheDatabaseAndOfAnAttachedOne)
{
    test::TempDir dir;
    createDatabaseFile(dir / "main.db");
    createDatabaseFile(dir / "other.db");
    Connection(sqliteFile(dir / "other.db")).executeScript("create table 学校馆藏 (书号 text, 书名 text)");
    Connection c(sqliteFile(dir / "main.db"));
    c.executeScript("create table t (a integer, \"it's\" text); create view v as select a from t");
    c.attach(dir / "other.db", "holdings");

    struct Case {
        const char *table;
        const char *schema;
        bool has;
        std::vector<std::string> columns;
    };
    const Case cases[] = {
        {"t", "main", true, {"a", "it's"}},
        {"v", "main", true, {"a"}},
        {"学校馆藏", "main", false, {}},
        {"学校馆藏", "holdings", true, {"书号", "书名"}},
        {"t' or '1'='1", "main", false, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.schema) + "." + k.table);
        EXPECT_EQ(hasTable(c, k.table, k.schema), k.has);
        EXPECT_EQ(columnsOf(c, k.table, k.schema), k.columns);
    }
}

// A LIKE built with likeEscaped matches the escaped text literally: its
// wildcards and the escape character are plain characters.
TEST(Dialect, EscapedLikeMatchesWildcardsLiterally)
{
    test::TempDir dir;
    createDatabaseFile(dir / "a.db");
    Connection c(sqliteFile(dir / "a.db"));
    c.executeScript("create table t (s text); insert into t values ('a%b'), ('axb'), ('a_b'), ('a\\b'), ('A%B')");
    const auto matches = [&](const std::string &prefix) {
        Query q(c);
        q.setStatement(Statement("select s from t where " + likeEscaped("s") + " order by " +
                                     std::string(rowIdColumn()),
                                 {escapeLike(prefix) + "%"}));
        q.open();
        std::vector<std::string> found;
        for (; !q.eof(); q.next())
            found.push_back(q.text("s"));
        return found;
    };
    EXPECT_EQ(matches("a%"), (std::vector<std::string>{"a%b", "A%B"}));
    EXPECT_EQ(matches("a_"), (std::vector<std::string>{"a_b"}));
    EXPECT_EQ(matches("a\\"), (std::vector<std::string>{"a\\b"}));
}
