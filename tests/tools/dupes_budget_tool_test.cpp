// The commands "duplicates" and "budget": their lines, exact to the byte.
#include "tests/support/test_catalogue.h"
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

TEST(DupesBudgetTool, BudgetPrintsEachCollectionWithPicksAndTheTotal)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "甲", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = 0.1});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "乙", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = 0.2});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "丙", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = std::nullopt});
    catalogue.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "丁", .author = "", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "", .price = 99.0});
    catalogue.addBook({.table = kIndustry, .bookNumber = "KX5", .title = "戊", .author = "", .flag = "1", .classNumber = "TP301", .isbn = "", .publisher = "", .price = 12345.5});
    catalogue.connection().close();
    const test::ToolRun run = test::runTool({"budget", catalogue.path().string()}, {}, "pw");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "文学图书馆\t0.30\t3\t1\n"
                       "工业技术图书馆\t12345.50\t1\t0\n"
                       "total\t12345.80\t4\t1\n");
}
