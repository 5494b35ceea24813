#pragma once
// Books for the search tests, added straight into a test catalogue: any of
// title, author and flag may be null.

#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "tests/support/catalogue_fixture.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrin::test {

struct SearchBook {
    std::string table;
    std::string bookNumber;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> flag = std::string("0");
    std::string classNumber = "X1";
};

inline void addSearchBook(CatalogueFixture &cat, const SearchBook &book)
{
    std::vector<db::Value> values;
    std::string placeholders;
    for (const auto *value : {&book.title, &book.author, &book.flag}) {
        placeholders += value->has_value() ? "?, " : "null, ";
        if (value->has_value())
            values.emplace_back(**value);
    }
    values.emplace_back(book.bookNumber);
    values.emplace_back(book.classNumber);
    values.emplace_back(book.table);
    cat.connection().execute(db::Statement("insert into " + quoteTable(book.table) +
                                               " (书名, 作者, 选中标志, KX号, 分类号, 图书馆代码, 出版日期, 出版日期范围) values (" +
                                               placeholders + "?, ?, ?, '2001-01', 2001)",
                                           values));
}

inline void addSearchBooks(CatalogueFixture &cat, const std::vector<SearchBook> &books)
{
    for (const SearchBook &book : books)
        addSearchBook(cat, book);
}

// Every book's table, number and flag ("<null>" for null): the selection
// state of the books.
using FlagRows = std::vector<std::tuple<std::string, std::string, std::string>>;
inline FlagRows bookFlags(CatalogueFixture &cat)
{
    FlagRows rows;
    db::Query q(cat.connection());
    for (const auto &c : collections()) {
        q.setSql("select KX号, 选中标志 from " + quoteTable(c.table) + " order by rowid");
        q.open();
        for (; !q.eof(); q.next())
            rows.emplace_back(std::string(c.table), q.text("KX号"), q.isNull("选中标志") ? "<null>" : q.text("选中标志"));
    }
    return rows;
}

// The collections whose flag in 图书馆表 is '1'.
inline std::vector<std::string> touchedCollections(CatalogueFixture &cat)
{
    std::vector<std::string> tables;
    db::Query q(cat.connection());
    q.setSql("select 图书馆代码 from 图书馆表 where 选择标志 = '1' order by 编号");
    q.open();
    for (; !q.eof(); q.next())
        tables.push_back(q.text("图书馆代码"));
    return tables;
}

// Books whose flag is '1', over every collection.
inline long long selectedBooks(CatalogueFixture &cat)
{
    long long n = 0;
    for (const auto &c : collections())
        n += cat.count("select count(*) from " + quoteTable(c.table) + " where 选中标志 = '1'");
    return n;
}

} // namespace tavrin::test
