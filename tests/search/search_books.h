#pragma once
// The selection state of the books of a search test's catalogue.

#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "tests/support/test_catalogue.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tavrin::test {

// Every book's table, number and flag ("<null>" for null): the selection
// state of the books.
using FlagRows = std::vector<std::tuple<std::string, std::string, std::string>>;
inline FlagRows bookFlags(TestCatalogue &cat)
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
inline std::vector<std::string> touchedCollections(TestCatalogue &cat)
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
inline long long selectedBooks(TestCatalogue &cat)
{
    long long n = 0;
    for (const auto &c : collections())
        n += cat.count("select count(*) from " + quoteTable(c.table) + " where 选中标志 = '1'");
    return n;
}

} // namespace tavrin::test
