// The commands "duplicates" and "budget": their lines, exact to the byte.
#include "core/gbk.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/offer_catalogue.h"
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
    test::OfferCatalogue catalogue(dir.path());
    catalogue.add({kLiterature, "KX1", "9787533918453", "少年小树之歌", "卡特", "浙江文艺出版社", 18.0});
    catalogue.add({kLiterature, "KX2", "", "三体", "刘慈欣", "重庆出版社", 23.0});
    catalogue.add({kLiterature, "KX3", "", "三体", "刘慈欣", "作家出版社", 23.0});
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
    test::OfferCatalogue catalogue(dir.path());
    catalogue.add({kLiterature, "KX1", "9787533918453", "少年小树之歌", "卡特", "浙江文艺出版社", 18.0, true});
    catalogue.add({kIndustry, "KX2", "7533918452", "少年小树之歌", "卡特", "浙江文艺出版社", 18.0, true, "TP3"});
    catalogue.add({kLiterature, "KX3", "", "围城", "钱锺书", "人民文学出版社", 19.0, true});
    catalogue.add({kLiterature, "KX4", "", "边城", "沈从文", "译林出版社", 15.0, false});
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
    test::OfferCatalogue catalogue(dir.path());
    catalogue.add({kLiterature, "KX1", "", "甲", "", "", 0.1, true});
    catalogue.add({kLiterature, "KX2", "", "乙", "", "", 0.2, true});
    catalogue.add({kLiterature, "KX3", "", "丙", "", "", std::nullopt, true});
    catalogue.add({kLiterature, "KX4", "", "丁", "", "", 99.0, false});
    catalogue.add({kIndustry, "KX5", "", "戊", "", "", 12345.5, true, "TP301"});
    catalogue.add({kIndustry, "KX6", "", "己", "", "", 0.125, true, "TP301"});
    catalogue.add({kIndustry, "KX7", "", "庚", "", "", 12.345, true, "TP301"});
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
