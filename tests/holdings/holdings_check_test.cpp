// The check against the library's holdings: books matched by ISBN or by
// title, first author and publisher, from holdings in each format, marked
// (never deleted) and the marks replaced by each check.
#include "holdings/holdings_check.h"

#include "catalogue/schema.h"
#include "db/database.h"
#include "holdings/holdings_source.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

using namespace tavrin;
using namespace tavrin::holdings;
namespace fs = std::filesystem;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";

// Six books that look alike two by two.
void addBooks(test::TestCatalogue &c)
{
    c.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "少年小树之歌", .author = "(美)佛瑞斯特·卡特著", .flag = "0", .classNumber = "I247", .isbn = "9787533918453", .publisher = "浙江文艺出版社", .price = 18.0});
    c.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "三体III：死神永生", .author = "刘慈欣著", .flag = "0", .classNumber = "I247", .isbn = "9787229030933", .publisher = "重庆出版社", .price = 38.0});
    // Another edition of 活着: a valid ISBN of its own.
    c.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "活着", .author = "余华著", .flag = "0", .classNumber = "I247", .isbn = "9787020024759", .publisher = "作家出版社", .price = 20.0});
    // No ISBN: matches by its texts, and only with the same publisher.
    c.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "三体", .author = "刘慈欣", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "重庆出版社", .price = 23.0});
    c.addBook({.table = kLiterature, .bookNumber = "KX5", .title = "三体", .author = "刘慈欣", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "作家出版社", .price = 23.0});
    // A mistyped ISBN never matches by number, so by its texts.
    c.addBook({.table = kIndustry, .bookNumber = "KX6", .title = "算法导论(原书第3版)", .author = "科尔曼 等著", .flag = "0", .classNumber = "TP301", .isbn = "978-7-111-40701-1", .publisher = "机械工业出版社", .price = 128.0});
}

std::set<std::string> markedRows(db::Connection &c)
{
    std::set<std::string> rows;
    db::Prepared q(c, "select 表名, KX号, 规则 from 馆藏查重");
    while (q.step())
        rows.insert(std::string(q.text(0)) + "|" + std::string(q.text(1)) + "|" + std::string(q.text(2)));
    return rows;
}

std::int64_t bookCount(db::Connection &c)
{
    db::Prepared q(c, "select (select count(*) from 文学图书馆) + (select count(*) from 工业技术图书馆)");
    return q.step() ? q.integer(0) : -1;
}

fs::path offerFixture(const char *name) { return fs::path(TAVRIN_FIXTURES_DIR) / "offers" / name; }

// A SQLite holdings file with the named columns of 学校馆藏.
fs::path sqliteHoldings(const fs::path &dir)
{
    const fs::path file = dir / "holdings.db";
    db::createDatabaseFile(file);
    db::Connection h(db::sqliteFile(file));
    h.executeScript("create table 学校馆藏 (KX号 text, 书名 text, 作者 text, 出版社 text, isbn text, 入藏日期 text)");
    // 活着 without an ISBN: the edition KX3 matches it by its texts.
    h.execute(db::Statement("insert into 学校馆藏 values ('H1', '活着', '余华', '作家出版社', '', '2019-01-01')"));
    // 少年小树之歌 by its ten-digit ISBN.
    h.execute(db::Statement("insert into 学校馆藏 values ('H2', '少年', '', '', '7-5339-1845-2', '2019-01-01')"));
    h.close();
    return file;
}

} // namespace

TEST(HoldingsCheck, MarksTheHeldBooksOfEachKindOfHoldingsFile)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    addBooks(catalogue);
    const fs::path sqlite = sqliteHoldings(dir.path());

    const std::string lit = kLiterature;
    const std::string ind = kIndustry;
    const struct {
        fs::path file;
        std::set<std::string> marked;
    } cases[] = {
        {offerFixture("offer.xlsx"),
         {lit + "|KX1|ISBN", lit + "|KX2|ISBN", lit + "|KX4|书名作者出版社", ind + "|KX6|书名作者出版社"}},
        {offerFixture("offer.xls"), {lit + "|KX1|ISBN", lit + "|KX2|ISBN", ind + "|KX6|书名作者出版社"}},
        {offerFixture("offer_utf8.csv"), {lit + "|KX1|ISBN", lit + "|KX2|ISBN", lit + "|KX4|书名作者出版社"}},
        {offerFixture("offer_utf8.mrc"), {lit + "|KX1|ISBN", lit + "|KX2|ISBN"}},
        // Only the other edition of 活着: nothing.
        {offerFixture("offer_gb18030.csv"), {}},
        {sqlite, {lit + "|KX1|ISBN", lit + "|KX3|书名作者出版社"}},
    };
    for (const auto &c : cases) {
        HoldingsIndex index;
        addHoldingsFile(index, c.file, catalogue.connection());
        const auto held = markHeldBooks(catalogue.connection(), index);
        std::set<std::string> returned;
        for (const auto &book : held)
            returned.insert(book.table + "|" + book.bookNumber + "|" + std::string(matchRuleName(book.rule)));
        EXPECT_EQ(returned, c.marked) << c.file;
        // Each check replaces the marks of the one before, and deletes nothing.
        EXPECT_EQ(markedRows(catalogue.connection()), c.marked) << c.file;
        EXPECT_EQ(countMarkedBooks(catalogue.connection()), static_cast<std::int64_t>(c.marked.size()));
        EXPECT_EQ(bookCount(catalogue.connection()), 6);
    }
}

TEST(HoldingsCheck, SeveralFilesMakeOneIndexAndTheLineCarriesTheCatalogueIsbn)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    addBooks(catalogue);
    HoldingsIndex index;
    addHoldingsFile(index, offerFixture("offer_utf8.mrc"), catalogue.connection());
    addHoldingsFile(index, sqliteHoldings(dir.path()), catalogue.connection());
    std::vector<std::string> lines;
    for (const auto &book : markHeldBooks(catalogue.connection(), index))
        lines.push_back(heldBookLine(book));
    EXPECT_EQ(lines, (std::vector<std::string>{"文学图书馆\tKX1\t9787533918453\tISBN",
                                               "文学图书馆\tKX2\t9787229030933\tISBN",
                                               "文学图书馆\tKX3\t9787020024759\t书名作者出版社"}));
}

TEST(HoldingsCheck, RefusesFilesThatHoldNoHoldings)
{
    test::TempDir dir;
    test::TestCatalogue catalogue({.directory = dir.path(), .offerColumns = true});
    const fs::path noTable = dir / "other.db";
    db::createDatabaseFile(noTable);
    {
        db::Connection h(db::sqliteFile(noTable));
        h.executeScript("create table 其他 (KX号 text)");
    }
    for (const fs::path &file : {dir / "missing.xlsx", noTable, catalogue.path()}) {
        HoldingsIndex index;
        EXPECT_THROW(addHoldingsFile(index, file, catalogue.connection()), HoldingsError) << file;
    }
    // A refused file leaves no marks table behind.
    EXPECT_FALSE(hasHoldingsMarks(catalogue.connection()));
}
