// The book list of a catalogue made from an offer shows ISBN, 出版社 and
// 定价; a delivered catalogue's list reads exactly the columns it always did.

#include "browse/book_list_pager.h"
#include "browse/book_list_statement.h"
#include "browse/book_sort.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/offer_columns.h"
#include "catalogue/table_names.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆";

// Joins all nine fields with bars, so one string comparison checks a whole row; an empty field
// shows as nothing between two bars and selected as 1 or 0.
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
    // The cases require two decimals with rounding ("1.999" becomes "2.00", "0.005" becomes
    // "0.01"), ".00" added to whole numbers, empty text kept empty and non-numeric text such as
    // "CNY18" passed through unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(priceText(c.stored), c.shown) << c.stored;
}

TEST(OfferColumnsBrowse, TheListReadsTheOfferColumnsWhereTheCatalogueHasThem)
{
    // A delivered catalogue: the rows are what they always were.
    test::TestCatalogue delivered;
    delivered.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "边城", .author = "沈从文", .classNumber = "I246", .year = 1934});
    db::Query legacyQuery(delivered.connection());
    BookListPager legacy(legacyQuery);
    // A leaf scope with no children reads only the books of its own class number.
    legacy.open(*categoryListStatement({kLiterature, "I246", "3", 0}, FlagFilter::All, db::Engine::Sqlite));
    const auto legacyPage = legacy.first();
    ASSERT_EQ(legacyPage.rows.size(), 1u);
    // The three trailing empty fields show that the delivered catalogue's row has no ISBN,
    // publisher or price.
    EXPECT_EQ(rowText(legacyPage.rows[0]), "边城|沈从文|KX1|1934-01|I246|0|||");

    test::TestCatalogue offerCatalogue({.offerColumns = true});
    offerCatalogue.addBook({.table = kLiterature,
                            .bookNumber = "KX9787506365437",
                            .title = "活着",
                            .author = "余华",
                            .flag = "1",
                            .classNumber = "I247",
                            .year = 2012,
                            .published = "2012",
                            .pages = "",
                            .isbn = "9787506365437",
                            .publisher = "作家出版社",
                            .price = 20,
                            .copies = 3});
    // A book without author, date or any of the offer's columns: nulls.
    db::Connection &offer = offerCatalogue.connection();
    // Only the required columns are given, so author, date and the offer columns stay null.
    offer.execute(db::Statement("insert into " + quoteTable(kLiterature) +
                                    " (书名, 出版日期范围, KX号, 分类号, 选中标志, 图书馆代码) values (?, 2000, ?, 'I247', '0', ?)",
                                {std::string("无价"), std::string("KXH1"), std::string(kLiterature)}));
    db::Query query(offer);
    BookListPager pager(query);
    pager.open(*categoryListStatement({kLiterature, "I247", "4", 0}, FlagFilter::All, db::Engine::Sqlite));
    const auto page = pager.first();
    ASSERT_EQ(page.rows.size(), 2u);
    // The stored price 20 shows as "20.00" and flag "1" as selected.
    EXPECT_EQ(rowText(page.rows[0]), "活着|余华|KX9787506365437|2012|I247|1|9787506365437|作家出版社|20.00");
    // Null columns come through as empty text, not as a failure.
    EXPECT_EQ(rowText(page.rows[1]), "无价||KXH1||I247|0|||");
    pager.reread();
    // After reread, page 1 starts with the same row as before, so rereading keeps the order.
    EXPECT_EQ(rowText(pager.jump(1)->rows[0]), rowText(page.rows[0]));
}

TEST(OfferColumnsBrowse, PricesSortAsNumbersIsbnAndPublisherAsTexts)
{
    // Fills only the fields that the sorts below compare.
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
    // Prices descend as numbers, 128.00, 23.00, 9.50, then the empty one. Compared as text, "9.50"
    // would come before "128.00".
    EXPECT_EQ(titles(), "乙丁甲丙");
    sortBookRows(rows, static_cast<int>(ListColumn::Isbn));
    // ISBNs descend as text: 9787536692930, 9787506365437, 9787111407010, then the empty one.
    EXPECT_EQ(titles(), "丁甲乙丙");
    sortBookRows(rows, static_cast<int>(ListColumn::Publisher)); // 重 D6D8, 作 D7F7, 机 BBFA
    // Publishers descend, so 作 comes first and the empty one last.
    EXPECT_EQ(titles(), "甲丁乙丙");
    sortBookRows(rows, kListColumnCount); // no such column: by title
    EXPECT_EQ(titles(), "丙丁甲乙");
}
