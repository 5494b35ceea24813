// The commands "duplicates" and "budget": their lines, exact to the byte.
#include "core/gbk.h"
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
