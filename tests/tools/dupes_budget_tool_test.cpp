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

} // namespace

TEST(DupesBudgetTool, DuplicatesPrintsEachMarkedBookAndTheCount)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "少年小树之歌", .author = "卡特", .flag = "0", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "三体", .author = "刘慈欣", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "重庆出版社", .price = 23.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "三体", .author = "刘慈欣", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "作家出版社", .price = 23.0});
    catalogue.connection().close();
    const auto offer = std::filesystem::path(TAVRIN_FIXTURES_DIR) / "offers";
    const test::ToolRun run = test::runTool(
        {"duplicates", catalogue.path().string(), (offer / "offer_utf8.mrc").string(), (offer / "offer_utf8.csv").string()},
        {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\tKX1\t9787533918453\tISBN\n"
                       "文学图书馆\tKX2\t\t书名作者出版社\n"
                       "matched 2\n");
    const test::ToolRun missing =
        test::runTool({"duplicates", catalogue.path().string(), (dir / "nothing.mrc").string()}, {}, "pw");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("nothing.mrc"), std::string::npos) << missing.err;
}

TEST(DupesBudgetTool, PickDuplicatesPrintsEachDuplicatePickAndTheCount)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "少年小树之歌", .author = "卡特", .flag = "1", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX2", .title = "少年小树之歌", .author = "卡特", .flag = "1", .classNumber = "TP3", .isbn = "7533918452", .publisher = "浙江文艺出版社", .price = 18.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "围城", .author = "钱锺书", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "人民文学出版社", .price = 19.0});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "边城", .author = "沈从文", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "译林出版社", .price = 15.0});
    catalogue.connection().close();
    // A colleague's text result: KX号 | 分类号 | 作者 | 出版日期 | 书名, GBK.
    const auto result = dir.path() / "colleague.txt";
    test::writeBytes(result, toGbk("KX3   |   I247   |   钱锺书   |   2001   |   围城") + "\r\r\n");
    const test::ToolRun run =
        test::runTool({"pick-duplicates", catalogue.path().string(), result.string()}, {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\tKX1\t9787533918453\tISBN\t工业技术图书馆\tKX2\n"
                       "文学图书馆\tKX3\t\tKX号\tcolleague.txt\tKX3\n"
                       "工业技术图书馆\tKX2\t7533918452\tISBN\t文学图书馆\tKX1\n"
                       "duplicates 3\n");
    const test::ToolRun missing =
        test::runTool({"pick-duplicates", catalogue.path().string(), (dir.path() / "nothing.txt").string()}, {}, "pw");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("nothing.txt"), std::string::npos) << missing.err;
}

class BudgetToolOnEngine : public test::EngineTest {};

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
