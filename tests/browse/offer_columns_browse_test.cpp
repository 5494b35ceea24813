// The book list of a catalogue made from an offer shows ISBN, 出版社 and
// 定价; a delivered catalogue's list reads exactly the columns it always did.

#include "browse/book_list_pager.h"
#include "browse/book_list_statement.h"
#include "browse/book_sort.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/offer_columns.h"
#include "catalogue/table_names.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆";

std::string rowText(const BookRow &r)
{
    return r.title + "|" + r.author + "|" + r.bookNumber + "|" + r.published + "|" + r.classNumber + "|" +
           (r.selected ? "1" : "0") + "|" + r.isbn + "|" + r.publisher + "|" + r.price;
}

} // namespace

TEST(OfferColumnsBrowse, PricesShowWithTwoDecimals)
{
    const struct {
        const char *stored;
        const char *shown;
    } cases[] = {
        {"18.0", "18.00"}, {"0.38", "0.38"}, {"128.0", "128.00"}, {"23.5", "23.50"}, {"18", "18.00"},
        {"0.005", "0.01"}, {"", ""},         {"CNY18", "CNY18"},  {"-1.5", "-1.50"}, {"1.999", "2.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(priceText(c.stored), c.shown) << c.stored;
}

TEST(OfferColumnsBrowse, TheListReadsTheOfferColumnsWhereTheCatalogueHasThem)
{
    // A delivered catalogue: the rows are what they always were.
    test::CatalogueFixture delivered;
    delivered.addBook(kLiterature, {"边城", "沈从文", 1934, "KX1", "I246"});
    db::Query legacyQuery(delivered.connection());
    BookListPager legacy(legacyQuery);
    legacy.open(*categoryListStatement({kLiterature, "I246", "3", 0}, FlagFilter::All));
    const auto legacyPage = legacy.first();
    ASSERT_EQ(legacyPage.rows.size(), 1u);
    EXPECT_EQ(rowText(legacyPage.rows[0]), "边城|沈从文|KX1|1934-01|I246|0|||");

    test::TempDir dir;
    db::createDatabaseFile(dir / "class.mdb");
    db::Connection offer(db::sqliteFile(dir / "class.mdb"));
    catalogue::createOfferCatalogueTables(offer);
    const std::string insert = "insert into " + quoteTable(kLiterature) +
                               " (书名, 作者, 出版日期, 出版日期范围, 页数, KX号, 分类号, 选中标志, 图书馆代码, ISBN, 出版社, "
                               "定价, 复本数) values (?, ?, ?, ?, '', ?, 'I247', ?, ?, ?, ?, ?, ?)";
    offer.execute(db::Statement(insert, {std::string("活着"), std::string("余华"), std::string("2012"), std::int64_t{2012},
                                         std::string("KX9787506365437"), std::string("1"), std::string(kLiterature),
                                         std::string("9787506365437"), std::string("作家出版社"), std::string("20"),
                                         std::int64_t{3}}));
    offer.execute(db::Statement("insert into " + quoteTable(kLiterature) +
                                    " (书名, 出版日期范围, KX号, 分类号, 选中标志, 图书馆代码) values (?, 2000, ?, 'I247', '0', ?)",
                                {std::string("无价"), std::string("KXH1"), std::string(kLiterature)}));
    db::Query query(offer);
    BookListPager pager(query);
    pager.open(*categoryListStatement({kLiterature, "I247", "4", 0}, FlagFilter::All));
    const auto page = pager.first();
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(rowText(page.rows[0]), "活着|余华|KX9787506365437|2012|I247|1|9787506365437|作家出版社|20.00");
    EXPECT_EQ(rowText(page.rows[1]), "无价||KXH1||I247|0|||");
    pager.reread();
    EXPECT_EQ(rowText(pager.jump(1)->rows[0]), rowText(page.rows[0]));
}

TEST(OfferColumnsBrowse, PricesSortAsNumbersIsbnAndPublisherAsTexts)
{
    auto book = [](const char *title, const char *isbn, const char *publisher, const char *price) {
        BookRow r;
        r.title = title;
        r.isbn = isbn;
        r.publisher = publisher;
        r.price = price;
        return r;
    };
    std::vector<BookRow> rows = {book("甲", "9787506365437", "作家出版社", "9.50"),
                                 book("乙", "9787111407010", "机械工业出版社", "128.00"),
                                 book("丙", "", "", ""), book("丁", "9787536692930", "重庆出版社", "23.00")};
    auto titles = [&] {
        std::string out;
        for (const BookRow &r : rows)
            out += r.title;
        return out;
    };
    sortBookRows(rows, static_cast<int>(ListColumn::Price));
    EXPECT_EQ(titles(), "乙丁甲丙");
    sortBookRows(rows, static_cast<int>(ListColumn::Isbn));
    EXPECT_EQ(titles(), "丁甲乙丙");
    sortBookRows(rows, static_cast<int>(ListColumn::Publisher)); // 重 D6D8, 作 D7F7, 机 BBFA
    EXPECT_EQ(titles(), "甲丁乙丙");
    sortBookRows(rows, kListColumnCount); // no such column: by title
    EXPECT_EQ(titles(), "丙丁甲乙");
}
