// The commands "duplicates" and "budget": their lines, exact to the byte.
#include "core/gbk.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "transfer/catalogue_transfer.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";

class DupesToolOnEngine : public test::EngineTest {};

// The catalogue a command is given on the engine: the file, or the same
// catalogue pushed to a database of its own on the server.
std::string target(test::TestCatalogue &catalogue, std::optional<test::ServerDatabase> &server, db::Engine engine)
{
    if (engine != db::Engine::Postgres)
        return catalogue.path().string();
    server.emplace();
    transfer::pushCatalogue(catalogue.connection(), server->conninfo());
    return server->conninfo();
}

// The marks left by "duplicates", one line each, in book order.
std::string marks(const db::ConnectionSettings &settings)
{
    db::Connection c(settings);
    db::Prepared q(c, "select 表名, 行号, KX号, \"ISBN\", 规则 from 馆藏查重 order by 表名, 行号");
    std::string text;
    while (q.step())
        text += std::string(q.text(0)) + ' ' + std::to_string(q.integer(1)) + ' ' + std::string(q.text(2)) + ' ' +
                std::string(q.text(3)) + ' ' + std::string(q.text(4)) + '\n';
    return text;
}

} // namespace

// The same lines and marks from a catalogue file and from the same catalogue
// on the server, which carries the marks of an earlier run on the file.
TEST_P(DupesToolOnEngine, DuplicatesPrintsEachMarkedBookAndTheCount)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "少年小树之歌", .author = "卡特", .flag = "0", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "三体", .author = "刘慈欣", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "重庆出版社", .price = 23.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "三体", .author = "刘慈欣", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "作家出版社", .price = 23.0});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX4", .title = "编译原理", .author = "陈火旺", .flag = "0", .classNumber = "TP314", .isbn = "", .publisher = "国防工业出版社", .price = 30.0});
    // The 学校馆藏 of a SQLite file: 编译原理 by title, first author and publisher.
    const auto held = dir.path() / "馆藏.db";
    {
        db::createDatabaseFile(held);
        db::Connection h(db::sqliteFile(held));
        h.executeScript("CREATE TABLE 学校馆藏 (KX号 TEXT, ISBN TEXT, 书名 TEXT, 作者 TEXT, 出版社 TEXT);"
                        "INSERT INTO 学校馆藏 VALUES ('A1', '', '编译原理', '陈火旺', '国防工业出版社')");
    }
    const auto offer = std::filesystem::path(TAVRIN_FIXTURES_DIR) / "offers";
    // An earlier run on the file leaves marks that the next run replaces.
    ASSERT_EQ(test::runTool({"duplicates", catalogue.path().string(), held.string()}, {}, "pw").out,
              "工业技术图书馆\tKX4\t\t书名作者出版社\nmatched 1\n");
    std::optional<test::ServerDatabase> server;
    const std::string on = target(catalogue, server, GetParam());
    catalogue.connection().close();

    const test::ToolRun run = test::runTool(
        {"duplicates", on, (offer / "offer_utf8.mrc").string(), (offer / "offer_utf8.csv").string(), held.string()},
        {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\tKX1\t9787533918453\tISBN\n"
                       "文学图书馆\tKX2\t\t书名作者出版社\n"
                       "工业技术图书馆\tKX4\t\t书名作者出版社\n"
                       "matched 3\n");
    const db::ConnectionSettings settings =
        server ? db::serverDatabase(server->conninfo(), "pw") : catalogue.connectionSettings();
    EXPECT_EQ(marks(settings), "工业技术图书馆 1 KX4  书名作者出版社\n"
                               "文学图书馆 1 KX1 9787533918453 ISBN\n"
                               "文学图书馆 2 KX2  书名作者出版社\n");
    const test::ToolRun missing = test::runTool({"duplicates", on, (dir / "nothing.mrc").string()}, {}, "pw");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("nothing.mrc"), std::string::npos) << missing.err;
}

TEST_P(DupesToolOnEngine, PickDuplicatesPrintsEachDuplicatePickAndTheCount)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "少年小树之歌", .author = "卡特", .flag = "1", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX2", .title = "少年小树之歌", .author = "卡特", .flag = "1", .classNumber = "TP3", .isbn = "7533918452", .publisher = "浙江文艺出版社", .price = 18.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "围城", .author = "钱锺书", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "人民文学出版社", .price = 19.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "边城", .author = "沈从文", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "译林出版社", .price = 15.0});
    std::optional<test::ServerDatabase> server;
    const std::string on = target(catalogue, server, GetParam());
    catalogue.connection().close();
    // A colleague's text result: KX号 | 分类号 | 作者 | 出版日期 | 书名, GBK.
    const auto result = dir.path() / "colleague.txt";
    test::writeBytes(result, toGbk("KX3   |   I247   |   钱锺书   |   2001   |   围城") + "\r\r\n");
    const test::ToolRun run = test::runTool({"pick-duplicates", on, result.string()}, {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\tKX1\t9787533918453\tISBN\t工业技术图书馆\tKX2\n"
                       "文学图书馆\tKX3\t\tKX号\tcolleague.txt\tKX3\n"
                       "工业技术图书馆\tKX2\t7533918452\tISBN\t文学图书馆\tKX1\n"
                       "duplicates 3\n");
    const test::ToolRun missing =
        test::runTool({"pick-duplicates", on, (dir.path() / "nothing.txt").string()}, {}, "pw");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("nothing.txt"), std::string::npos) << missing.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, DupesToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         test::engineName);

namespace {

class BudgetToolOnEngine : public test::EngineTest {};

} // namespace

// The same lines from a catalogue file and from the same catalogue on the
// server: fen rounded half away from zero (0.125 yuan is 13 fen, 12.345
// yuan 1235), not to the even neighbour.
TEST_P(BudgetToolOnEngine, BudgetPrintsEachCollectionWithPicksAndTheTotal)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "甲", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = 0.1});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "乙", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = 0.2});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "丙", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = std::nullopt});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "丁", .author = "", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "", .price = 99.0});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX5", .title = "戊", .author = "", .flag = "1", .classNumber = "TP301", .isbn = "", .publisher = "", .price = 12345.5});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX6", .title = "己", .author = "", .flag = "1", .classNumber = "TP301", .isbn = "", .publisher = "", .price = 0.125});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX7", .title = "庚", .author = "", .flag = "1", .classNumber = "TP301", .isbn = "", .publisher = "", .price = 12.345});
    std::optional<test::ServerDatabase> server;
    std::string target = catalogue.path().string();
    if (GetParam() == db::Engine::Postgres) {
        server.emplace();
        transfer::pushCatalogue(catalogue.connection(), server->conninfo());
        target = server->conninfo();
    }
    catalogue.connection().close();
    const test::ToolRun run = test::runTool({"budget", target}, {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\t0.30\t3\t1\n"
                       "工业技术图书馆\t12357.98\t3\t0\n"
                       "total\t12358.28\t6\t1\n");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Engines, BudgetToolOnEngine, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         test::engineName);
