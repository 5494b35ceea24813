// Duplicates among the picks: picks of the catalogue that are the same book
// (by ISBN, or by title, first author and publisher), and picks that
// colleagues' result files of each kind already hold.
#include "holdings/pick_duplicates.h"

#include "core/file_io.h"
#include "core/gbk.h"
#include "db/database.h"
#include "holdings/holdings_source.h"
#include "results/result_files.h"
#include "results/result_kind.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace tavrin;
using namespace tavrin::holdings;
namespace fs = std::filesystem;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";

class PickDuplicatesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::TestCatalogue cat{{.directory = dir.path(), .offerColumns = true}};

    void SetUp() override
    {
        // The same ISBN in two collections, one written with hyphens.
        cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "少年小树之歌", .author = "佛瑞斯特·卡特著", .flag = "1", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
        cat.addBook({.table = kIndustry, .bookNumber = "KX11", .title = "少年小树之歌", .author = "卡特", .flag = "1", .classNumber = "TP3", .isbn = "978-7-5339-1845-3", .publisher = "浙江文艺出版社", .price = 18.0});
        // Not picked: the same ISBN again counts for nothing.
        cat.addBook({.table = kLiterature, .bookNumber = "KX8", .title = "少年小树之歌", .author = "卡特", .flag = "0", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
        // One with an ISBN, one without: the same by title, author, publisher.
        cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "三体III：死神永生", .author = "刘慈欣著", .flag = "1", .classNumber = "I247", .isbn = "9787229030933", .publisher = "重庆出版社", .price = 38.0});
        cat.addBook({.table = kLiterature, .bookNumber = "KX12", .title = "三体Ⅲ 死神永生", .author = "刘慈欣", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "重庆出版社", .price = 38.0});
        // Two editions, each with a valid ISBN: not duplicates.
        cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "活着", .author = "余华著", .flag = "1", .classNumber = "I247", .isbn = "9787020024759", .publisher = "作家出版社", .price = 20.0});
        cat.addBook({.table = kLiterature, .bookNumber = "KX13", .title = "活着", .author = "余华", .flag = "1", .classNumber = "I247", .isbn = "9787506365437", .publisher = "作家出版社", .price = 20.0});
        // Picks only the result files hold.
        cat.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "百年孤独", .author = "马尔克斯", .flag = "1", .classNumber = "I247", .isbn = "9787544253994", .publisher = "南海出版公司", .price = 39.5});
        cat.addBook({.table = kLiterature, .bookNumber = "KX5", .title = "围城", .author = "钱锺书", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "人民文学出版社", .price = 19.0});
        cat.addBook({.table = kLiterature, .bookNumber = "KX6", .title = "边城", .author = "沈从文", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "译林出版社", .price = 15.0});
        cat.addBook({.table = kLiterature, .bookNumber = "KX7", .title = "呐喊", .author = "鲁迅", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "人民文学出版社", .price = 12.0});
        cat.addBook({.table = kLiterature, .bookNumber = "KX9", .title = "家", .author = "巴金", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "人民文学出版社", .price = 22.0});
    }

    fs::path textResult(const std::string &name, const std::vector<std::string> &lines, const char *separator,
                        const char *lineEnd)
    {
        std::string bytes;
        for (const std::string &line : lines) {
            std::string joined = line;
            for (std::size_t at = 0; (at = joined.find('|', at)) != std::string::npos;) {
                joined.replace(at, 1, separator);
                at += std::string_view(separator).size();
            }
            bytes += toGbk(joined) + lineEnd;
        }
        const fs::path file = dir.path() / name;
        test::writeBytes(file, bytes);
        return file;
    }

    fs::path databaseResult(const std::string &name, const std::vector<std::array<std::string, 3>> &rows)
    {
        const fs::path file = dir.path() / name;
        db::createDatabaseFile(file);
        db::Connection c(db::sqliteFile(file));
        c.open();
        c.executeScript("create table 挑书结果 (KX号 TEXT, 书名 TEXT, 作者 TEXT, 出版日期 TEXT, 分类号 TEXT)");
        db::Prepared add(c, "insert into 挑书结果 (KX号, 书名, 分类号) values (?, ?, ?)");
        for (const auto &r : rows) {
            for (int i = 0; i < 3; ++i)
                add.bind(i, r[static_cast<std::size_t>(i)]);
            add.run();
            add.reset();
        }
        return file;
    }

    fs::path excelResult(const std::string &name)
    {
        const fs::path file = dir.path() / name;
        auto writer = results::openResultWriter(results::ResultKind::Excel, file, {});
        results::Byline byline{"加西亚·马尔克斯著", "2011", "978-7-5442-5399-4", "南海出版公司"};
        writer->write({"V100", "百年孤独", "I775", std::make_shared<const results::Byline>(byline)});
        writer->commit();
        return file;
    }

    static std::map<std::string, std::string> byBook(const std::vector<PickDuplicate> &found)
    {
        std::map<std::string, std::string> out;
        for (const PickDuplicate &d : found)
            out[d.bookNumber] = std::string(matchRuleName(d.rule)) + " " + d.otherPlace + " " + d.otherBookNumber;
        return out;
    }
};

} // namespace

TEST_F(PickDuplicatesTest, PicksOfTheCatalogueMeetByIsbnOrByTheirTexts)
{
    const auto found = findPickDuplicates(cat.connection(), {});
    const std::map<std::string, std::string> expected = {
        {"KX1", "ISBN 工业技术图书馆 KX11"},
        {"KX11", "ISBN 文学图书馆 KX1"},
        {"KX2", "书名作者出版社 文学图书馆 KX12"},
        {"KX12", "书名作者出版社 文学图书馆 KX2"},
    };
    EXPECT_EQ(byBook(found), expected);
    // In collection order (文学 before 工业技术), then row order.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].bookNumber, "KX1");
    EXPECT_EQ(found[3].table, kIndustry);
    EXPECT_EQ(pickDuplicateLine(found[3]), "工业技术图书馆\tKX11\t978-7-5339-1845-3\tISBN\t文学图书馆\tKX1");
    EXPECT_FALSE(found[0].otherInFile);
}

TEST_F(PickDuplicatesTest, ResultFilesOfEachKindHoldPicksByWhatTheyCarry)
{
    // A text result of the same catalogue: KX5 by its number, class and
    // title; 边城 by title and author under another number; KX7's number
    // with another title is another book.
    const fs::path text = textResult("同事.txt",
                                     {"KX5|I247|钱锺书|2001|围城", "Q77|I200|沈从文著|1999|边城",
                                      "KX7|I247|鲁迅|2001|彷徨"},
                                     "   |   ", "\r\r\n");
    const fs::path tab = textResult("同事.xls", {"KX9|i247|巴金|2001|家"}, "\t", "\r\n");
    // A database result names KX1 (already a duplicate in the catalogue:
    // the catalogue's copy is told) and KX3 with its title.
    const fs::path mdb = databaseResult("同事.mdb", {{{"KX1", "少年小树之歌", "I247"}}, {{"KX3", "活着", "I247"}}});
    const fs::path xlsx = excelResult("同事.xlsx");

    const auto found = findPickDuplicates(cat.connection(), {text, tab, mdb, xlsx});
    const std::map<std::string, std::string> expected = {
        {"KX1", "ISBN 工业技术图书馆 KX11"},
        {"KX11", "ISBN 文学图书馆 KX1"},
        {"KX2", "书名作者出版社 文学图书馆 KX12"},
        {"KX12", "书名作者出版社 文学图书馆 KX2"},
        {"KX3", "KX号 同事.mdb KX3"},
        {"KX4", "ISBN 同事.xlsx V100"},
        {"KX5", "KX号 同事.txt KX5"},
        {"KX6", "书名作者 同事.txt Q77"},
        {"KX9", "KX号 同事.xls KX9"},
    };
    EXPECT_EQ(byBook(found), expected);
    for (const PickDuplicate &d : found)
        EXPECT_EQ(d.otherInFile, d.otherPlace.find("同事") == 0) << d.bookNumber;
}

TEST_F(PickDuplicatesTest, AFileThatIsNoResultOrCannotBeReadIsReported)
{
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"同事.csv", "不是结果文件"},
        {"missing.txt", "找不到结果文件"},
        {"broken.xlsx", "无法读取结果文件"},
    };
    test::writeBytes(dir.path() / "同事.csv", "KX1,I247\n");
    test::writeBytes(dir.path() / "broken.xlsx", "not a workbook");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            findPickDuplicates(cat.connection(), {dir.path() / c.name});
            ADD_FAILURE() << "no error";
        } catch (const HoldingsError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(PickDuplicatesTest, AStopAtAnyStepReturnsNothing)
{
    const fs::path text = textResult("同事.txt", {"KX5|I247|钱锺书|2001|围城"}, "   |   ", "\r\r\n");
    std::vector<std::string> steps;
    bool stopped = false;
    const auto found = findPickDuplicates(
        cat.connection(), {text}, {},
        [&](std::string_view step, int done, int total) {
            EXPECT_EQ(total, 23);
            steps.emplace_back(step);
            return done < 22;
        },
        &stopped);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(stopped);
    ASSERT_EQ(steps.size(), 23u);
    EXPECT_EQ(steps.back(), "同事.txt");
}
