#include "tests/support/offer_catalogue.h"

#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/table_names.h"

namespace tavrin::test {

OfferCatalogue::OfferCatalogue(const std::filesystem::path &directory)
    : path_(directory / "class.mdb"), connection_(db::sqliteFile(path_))
{
    db::createDatabaseFile(path_);
    catalogue::createOfferCatalogueTables(connection_);
    for (const auto &c : collections())
        connection_.execute(db::Statement("insert into 图书馆表 (编号, 图书馆代码, 分类号, 选择标志) values (?, ?, '', '0')",
                                          {std::int64_t{c.number}, std::string(c.table)}));
}

std::int64_t OfferCatalogue::add(const OfferBook &b)
{
    db::Prepared insert(connection_, "insert into " + quoteTable(b.table) +
                                         " (书名, 作者, 出版日期, 出版日期范围, 页数, KX号, 分类号, 选中标志, 图书馆代码, ISBN, "
                                         "出版社, 定价, 复本数) values (?, ?, '2020', 2020, '', ?, ?, ?, ?, ?, ?, ?, 1) "
                                         "returning rowid");
    insert.bind(0, b.title);
    insert.bind(1, b.author);
    insert.bind(2, b.bookNumber);
    insert.bind(3, b.classNumber);
    insert.bind(4, std::string_view(b.selected ? "1" : "0"));
    insert.bind(5, b.table);
    insert.bind(6, b.isbn);
    insert.bind(7, b.publisher);
    if (b.price) {
        // Through a number text: the column's REAL affinity stores it as a number.
        insert.bind(8, std::to_string(*b.price));
    } else {
        insert.bindNull(8);
    }
    std::int64_t rowid = 0;
    if (insert.step())
        rowid = insert.integer(0);
    insert.reset();
    return rowid;
}

} // namespace tavrin::test
