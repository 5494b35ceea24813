// Sub-category statistics on a small real catalogue.

#include "categories/sub_category_stats.h"
#include "catalogue/catalogue_database.h"

#include "core/gbk.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using test::TestCatalogue;
using test::readBytes;

constexpr const char *kLiterature = "文学图书馆";

using Counts = std::array<std::int32_t, kStatsIntervals>;

class StatsTest : public ::testing::Test {
protected:
    TestCatalogue cat;
    Logs logs{cat.directory()};

    // 文学图书馆 (I1) with the level-2 categories given, in this order.
    void categories(const std::vector<std::string> &classNos)
    {
        cat.addCategory(kLiterature, "I1", "文学", "1", "");
        for (const auto &c : classNos)
            cat.addCategory(kLiterature, c, "类" + c, "2", "I1");
    }
    void book(const std::string &classNo, int year = 2000) { cat.addBooks(kLiterature, classNo, 1, year); }

    StatsResult countCollection()
    {
        const auto scope = categoryScopeOf(cat.connection(), kLiterature, "I1");
        EXPECT_TRUE(scope);
        const auto request = statsRequestFor(*scope);
        EXPECT_TRUE(request);
        return SearchChild(cat.connection(), *request, logs);
    }
    std::string operationLog() const { return readBytes(logs.operationLogPath()); }
};

// Name, class number and total of each row.
std::vector<std::tuple<std::string, std::string, int>> summary(const StatsResult &r)
{
    std::vector<std::tuple<std::string, std::string, int>> out;
    for (const auto &row : r.rows)
        out.emplace_back(row.name, row.classNo, row.total);
    return out;
}

TEST(StatsInterval, EveryRangeIncludesItsLastYear)
{
    const std::pair<int, int> cases[] = {{1900, 1}, {1989, 1}, {1990, 2}, {1994, 2}, {1995, 3}, {1999, 3}, {2000, 4},
                                         {2002, 6}, {2004, 8}, {2005, 9}, {2010, 9}, {2026, 9}};
    for (const auto &[year, interval] : cases)
        EXPECT_EQ(statsInterval(year) + 1, interval) << year;
    EXPECT_EQ(statsIntervalCaptions().front(), std::string("1990年前"));
    EXPECT_EQ(statsIntervalCaptions().back(), std::string("2005年后"));
}

TEST_F(StatsTest, BooksLandInTheIntervalOfTheirYear)
{
    categories({"I11"});
    for (const int year : {1989, 1990, 1994, 1999, 2004, 2005, 2010})
        book("I111", year);
    const StatsResult r = countCollection();
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].counts, (Counts{1, 2, 1, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(r.rows[0].total, 7);
    EXPECT_EQ(r.rows[1], (tagCTGData{{}, 0, 2, "I1", "其他"})) << "nothing is left over for 其他";
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(r.failure.empty());
}

// A book counts for the first listed category whose class number begins its
// own (ASCII letters without case, as the book list matches them); one
// whose class number only contains a category's counts under 其他.
TEST_F(StatsTest, FirstListedCategoryThatBeginsTheClassNumberTakesTheBook)
{
    categories({"I12", "I121", "I13"});
    book("I1215");  // begins I12 and I121: the first listed takes it
    book("I121");   // the same
    book("i131");   // lower case still begins I13
    book("I1I12");  // contains I12 but does not begin with it
    book("I14");    // no category
    const StatsResult r = countCollection();
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"类I12", "I12", 2}, {"类I121", "I121", 0}, {"类I13", "I13", 1}, {"其他", "I1", 2}};
    EXPECT_EQ(summary(r), expected);
    EXPECT_EQ(r.rows[1].codeLength, 4);
}

TEST_F(StatsTest, ListedInTheOtherOrderTheLongerClassNumberTakesItsBooks)
{
    categories({"I121", "I12"});
    book("I1215");
    book("I122");
    const StatsResult r = countCollection();
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"类I121", "I121", 1}, {"类I12", "I12", 1}, {"其他", "I1", 0}};
    EXPECT_EQ(summary(r), expected);
}

TEST_F(StatsTest, CategoryWithoutSubCategoriesCountsItselfAlone)
{
    categories({"I11", "I12"});
    book("I11", 1999);
    book("I11", 2003);
    book("I12", 2003); // outside the category
    const auto scope = categoryScopeOf(cat.connection(), kLiterature, "I11");
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->level, "2");
    EXPECT_EQ(scope->childCount, 0);
    const auto request = statsRequestFor(*scope);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->withOther);
    EXPECT_EQ(request->level, 2);
    const StatsResult r = SearchChild(cat.connection(), *request, logs);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0], (tagCTGData{{0, 0, 1, 0, 0, 0, 1, 0, 0}, 2, 3, "I11", "类I11"}));
}

// A category without books still lists its sub-categories, with zeros, so
// that an empty table never stands for "nothing found".
TEST_F(StatsTest, CategoryWithoutBooksListsItsSubCategoriesWithZeros)
{
    categories({"I11", "I12"});
    const StatsResult r = countCollection();
    EXPECT_EQ(summary(r), (std::vector<std::tuple<std::string, std::string, int>>{
                              {"类I11", "I11", 0}, {"类I12", "I12", 0}, {"其他", "I1", 0}}));
    EXPECT_TRUE(r.message.empty());
}

TEST_F(StatsTest, NoCategoriesGiveTheMessageAndNoRows)
{
    // A tree that gives I1 sub-categories which 分类表 does not hold.
    categories({});
    book("I11");
    const auto request = statsRequestFor(CategoryScope{kLiterature, "I1", "1", 2});
    ASSERT_TRUE(request);
    const StatsResult r = SearchChild(cat.connection(), *request, logs);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.message, kNoCategoriesMessage);
    EXPECT_TRUE(r.failure.empty());

    // Above the collections there is no book list to count.
    EXPECT_FALSE(statsRequestFor(CategoryScope{"", "", "0", 22}));
    EXPECT_FALSE(categoryScopeOf(cat.connection(), kLiterature, "I9"));
}

// A book whose year cannot be read is counted nowhere and leaves its record
// in err.txt: CR LF, its own class number, " || ", " || ", "0".
TEST_F(StatsTest, UnreadableYearWritesTheErrorRecord)
{
    categories({"I11", "I12"});
    book("I11", 2001);
    for (const char *year : {"NULL", "'19x9'"})
        cat.connection().execute(db::Statement(std::string("insert into 文学图书馆 (KX号, 分类号, 出版日期范围, 选中标志, "
                                                           "图书馆代码) values ('KX9', 'I12', ") +
                                               year + ", '0', '文学图书馆')"));
    const StatsResult r = countCollection();
    EXPECT_EQ(r.unreadableBooks, 2);
    EXPECT_EQ(summary(r), (std::vector<std::tuple<std::string, std::string, int>>{
                              {"类I11", "I11", 1}, {"类I12", "I12", 0}, {"其他", "I1", 0}}));
    EXPECT_EQ(readBytes(logs.statisticsErrorLogPath()), "\r\nI12 ||  || 0\r\nI12 ||  || 0");
}

TEST_F(StatsTest, FailuresAreLoggedAndLeaveNoRows)
{
    categories({"I11"});
    book("I11");
    // A catalogue that cannot be opened: both records, in this order.
    {
        const auto missing = cat.directory() / "missing.mdb";
        db::Connection nowhere(catalogueDatabase(missing, ""));
        const auto request = statsRequestFor(CategoryScope{kLiterature, "I1", "1", 1});
        const StatsResult r = SearchChild(nowhere, *request, logs);
        EXPECT_TRUE(r.rows.empty());
        EXPECT_FALSE(r.failure.empty());
        EXPECT_EQ(operationLog(), "Open Database failer: Could not find file '" + missing.string() +
                                      "'.\r\n" + toGbk("insert出错") + "\r\n");
    }
    // A book statement that fails (the collection table is gone).
    std::filesystem::remove(logs.operationLogPath());
    cat.connection().executeScript("drop table 文学图书馆");
    const StatsResult r = countCollection();
    EXPECT_TRUE(r.rows.empty());
    EXPECT_NE(r.failure.find("文学图书馆"), std::string::npos) << r.failure;
    EXPECT_EQ(operationLog(), toGbk("insert出错\r\n"));
}

TEST(StatsTable, HeaderRowsAndTotalLineTabSeparated)
{
    const std::vector<tagCTGData> rows = {{{1, 0, 0, 0, 0, 0, 0, 0, 2}, 3, 3, "I11", "小说"},
                                          {{0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 2, "I1", "其他"}};
    EXPECT_EQ(tabSeparated(statsTable(rows), "\r\n"),
              "名称\t分类号\t1990年前\t1990-1994\t1995-1999\t2000\t2001\t2002\t2003\t2004\t2005年后\t总计\r\n"
              "小说\tI11\t1\t0\t0\t0\t0\t0\t0\t0\t2\t3\r\n"
              "其他\tI1\t0\t1\t0\t0\t0\t0\t0\t0\t0\t1\r\n"
              "合计\t\t1\t1\t0\t0\t0\t0\t0\t0\t2\t4\r\n");
    EXPECT_EQ(tabSeparated({{"a\tb", "c\nd"}}, "\n"), "a b\tc d\n");
}

} // namespace
} // namespace tavrin
