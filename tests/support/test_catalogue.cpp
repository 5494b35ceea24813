#include "tests/support/test_catalogue.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"

namespace tavrin::test {

TestCatalogue::TestCatalogue(const std::filesystem::path &directory)
    : path_(directory / "class.mdb"), connection_(catalogueDatabase(path_, ""))
{
    db::createDatabaseFile(path_);
    catalogue::createCatalogueTables(connection_);
    catalogue::createCatalogueIndexes(connection_);
    db::Transaction t(connection_);
    for (const auto &c : collections())
        connection_.execute(db::Statement("insert into 图书馆表 values (?, ?, ?, '0')",
                                          {std::int64_t(c.number), std::string(c.table),
                                           "P" + std::to_string(c.number)}));
    t.commit();
}

void TestCatalogue::setFlag(int number, bool on)
{
    connection_.execute(
        db::Statement("update 图书馆表 set 选择标志 = ? where 编号 = ?", {std::string(on ? "1" : "0"), std::int64_t(number)}));
}

void TestCatalogue::add(const Book &b)
{
    connection_.execute(db::Statement(
        "insert into " + quoteTable(b.table) +
            " (书名, 作者, 出版日期, 出版日期范围, 页数, KX号, 分类号, 选中标志, 图书馆代码) values (?, ?, ?, 2000, '100', ?, ?, ?, ?)",
        {b.title, b.author, b.published, b.bookNumber, b.classNumber, std::string(b.selected ? "1" : "0"), b.table}));
}

void TestCatalogue::addSelected(const std::string &table, int count, const std::string &prefix)
{
    db::Transaction t(connection_);
    for (int i = 0; i < count; ++i)
        add({table, prefix + std::to_string(i), "I2", "作者", "2001-01", "书" + std::to_string(i)});
    t.commit();
}

void makeTemplate(const std::filesystem::path &path, const std::string &createSql)
{
    db::createDatabaseFile(path);
    db::Connection c(db::sqliteFile(path));
    if (createSql.empty())
        catalogue::createResultTable(c);
    else
        c.executeScript(createSql);
}

} // namespace tavrin::test
