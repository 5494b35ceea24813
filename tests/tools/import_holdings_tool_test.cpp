// tavrin-catalogue import-holdings on a catalogue file and on the same
// catalogue on the server: the same books deleted, matched without regard to
// the case of their letters, blanks and a leftover 学校馆藏 matching nothing;
// and the whole-catalogue jobs (import-holdings, clear) one at a time.

#include "catalogue/table_names.h"
#include "db/job_lock.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

class ImportHoldingsToolOnEngine : public EngineTest {};

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

TEST_P(ImportHoldingsToolOnEngine, DeletesTheSameHeldBooksFromEitherEngine)
{
    TestCatalogue cat({.accessRows = fixture("access/catalogue.mdb")});
    // A number in lower case, a number with many letters, a blank number,
    // a leftover table of an interrupted import whose rows must not count.
    const std::vector<std::string> books = arrangeHeldBooks(cat.connection());

    TempDir dir;
    const fs::path holdings = dir / "馆藏 'x'.db";
    {
        db::createDatabaseFile(holdings);
        db::Connection h(db::withRollbackJournal(db::sqliteFile(holdings)));
        h.executeScript("CREATE TABLE 学校馆藏 (KX号 TEXT, 书名 TEXT)");
        for (const std::optional<std::string> &n :
             {std::optional<std::string>(books[0]), std::optional<std::string>(lower(books[1])),
              std::optional<std::string>("Kx" + books[2].substr(2)),
              std::optional<std::string>("abcdefg-" + lower(books[3])), std::optional<std::string>(""),
              std::optional<std::string>("  "), std::optional<std::string>(), std::optional<std::string>("KX999999"),
              std::optional<std::string>(books[0])}) {
            db::Prepared insert(h, "INSERT INTO 学校馆藏 (KX号) VALUES (?)");
            if (n)
                insert.bind(0, *n);
            else
                insert.bindNull(0);
            insert.run();
        }
    }
    EngineCatalogue on(cat, GetParam());
    const bool server = GetParam() == db::Engine::Postgres;
    const std::string catalogue = server ? on.settings().conninfo : cat.path().string();
    const long long before = on.count("select count(*) from 文学图书馆") + on.count("select count(*) from 工业技术图书馆");

    const ToolRun run = runTool({"import-holdings", catalogue, holdings.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n文学图书馆\t3\t2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n工业技术图书馆\t1\t0\n"), std::string::npos) << run.out;
    const std::string total = "\ntotal\t4\t2\nbackup\t";
    ASSERT_NE(run.out.find(total), std::string::npos) << run.out;
    const std::string backup = run.out.substr(run.out.find(total) + total.size());
    if (server)
        EXPECT_EQ(backup, "none: one transaction on the server\n");
    else
        EXPECT_EQ(backup.rfind((cat.directory() / "class-导入前备份-").string(), 0), 0u) << backup;

    EXPECT_EQ(on.count("select count(*) from 文学图书馆") + on.count("select count(*) from 工业技术图书馆"), before - 4);
    for (const char *table : {"文学图书馆", "工业技术图书馆"})
        EXPECT_EQ(on.count("select count(*) from " + quoteTable(table) + " where 选中标志 = '2'"), 0) << table;
    const std::string remaining = "select count(*) from 工业技术图书馆 where KX号 = '" ;
    EXPECT_EQ(on.count(remaining + "'"), 1);             // a blank held number deletes no book
    EXPECT_EQ(on.count(remaining + books[5] + "'"), 1);  // nor does the leftover table
    EXPECT_EQ(on.count(remaining + "ABCDEFG-" + books[3] + "'"), 0);

    // Nothing is held any more: nothing changes.
    const ToolRun again = runTool({"import-holdings", catalogue, holdings.string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("\ntotal\t0\t0\n"), std::string::npos) << again.out;
}

// Another desk's job holds the lock: import and clearing change nothing and
// say why, while single books are still selected at once.
TEST_P(ImportHoldingsToolOnEngine, AJobOfAnotherDeskKeepsImportAndClearingOutButNotTicks)
{
    TestCatalogue cat;
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX1", .title = "红楼梦", .author = "曹雪芹", .flag = "1", .classNumber = "I12"});
    cat.addBook({.table = "文学图书馆", .bookNumber = "KX2", .title = "水浒传", .author = "施耐庵", .flag = "0", .classNumber = "I12"});
    TempDir dir;
    const fs::path holdings = dir / "holdings.db";
    {
        db::createDatabaseFile(holdings);
        db::Connection h(db::withRollbackJournal(db::sqliteFile(holdings)));
        h.executeScript("CREATE TABLE 学校馆藏 (KX号 TEXT); INSERT INTO 学校馆藏 VALUES ('KX1')");
    }
    EngineCatalogue on(cat, GetParam());
    const std::string catalogue = GetParam() == db::Engine::Postgres ? on.settings().conninfo : cat.path().string();
    const std::vector<std::string> import = {"import-holdings", catalogue, holdings.string()};
    const std::vector<std::string> clear = {"clear", catalogue};
    {
        db::Connection desk(on.settings());
        const db::ExclusiveJobLock lock(desk);
        ASSERT_TRUE(lock.held());
        {
            db::Connection another(on.settings());
            EXPECT_FALSE(db::ExclusiveJobLock(another).held());
        }
        for (const auto &args : {import, clear}) {
            const ToolRun run = runTool(args);
            EXPECT_EQ(run.exitCode, 1) << args[0];
            EXPECT_EQ(run.err, "tavrin-catalogue: " + std::string(db::kAnotherJobRunning) + "\n") << args[0];
            EXPECT_EQ(run.out, "") << args[0];
        }
        const ToolRun tick = runTool({"select", catalogue, "文学图书馆", "KX2"});
        EXPECT_EQ(tick.out, "文学图书馆\tKX2\nchanged 1\n") << tick.err;
        EXPECT_EQ(on.count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 2);
        EXPECT_EQ(on.count("select count(*) from 文学图书馆"), 2);
    }
    // Let go: the next job runs.
    const ToolRun imported = runTool(import);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.out.find("\ntotal\t1\t1\n"), std::string::npos) << imported.out;
    const ToolRun cleared = runTool(clear);
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "文学图书馆\t1\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportHoldingsToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         engineName);
