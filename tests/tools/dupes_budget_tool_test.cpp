// The commands "duplicates" and "budget": their lines, exact to the byte.
#include "tests/support/offer_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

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

TEST(DupesBudgetTool, BudgetPrintsEachCollectionWithPicksAndTheTotal)
{
    test::TempDir dir;
    test::OfferCatalogue catalogue(dir.path());
    catalogue.add({kLiterature, "KX1", "", "甲", "", "", 0.1, true});
    catalogue.add({kLiterature, "KX2", "", "乙", "", "", 0.2, true});
    catalogue.add({kLiterature, "KX3", "", "丙", "", "", std::nullopt, true});
    catalogue.add({kLiterature, "KX4", "", "丁", "", "", 99.0, false});
    catalogue.add({kIndustry, "KX5", "", "戊", "", "", 12345.5, true, "TP301"});
    catalogue.connection().close();
    const test::ToolRun run = test::runTool({"budget", catalogue.path().string()}, {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\t0.30\t3\t1\n"
                       "工业技术图书馆\t12345.50\t1\t0\n"
                       "total\t12345.80\t4\t1\n");
}
