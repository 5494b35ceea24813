#include "tests/support/catalogue_fixture.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "db/password.h"
#include "core/settings.h"
#include "tools/tree_builder.h"

namespace tavrin::test {

CatalogueFixture::CatalogueFixture(const std::string &password) : password_(password)
{
    db::createDatabaseFile(path());
    connection_.setSettings(connectionSettings());
    if (!password.empty())
        db::setDatabasePassword(connection_, password);
    catalogue::createCatalogueTables(connection_);
    catalogue::createCatalogueIndexes(connection_);
    for (const auto &c : collections()) {
        const std::string prefix = c.number == 10 ? "TP" : std::string(1, static_cast<char>('A' + c.number - 1)) + "1";
        connection_.execute(db::Statement("insert into 图书馆表 values (?, ?, ?, '0')",
                                          {std::int64_t(c.number), std::string(c.table), prefix}));
    }
    writeBytes(dir_ / "tavrin.ini", Settings::fileText(password));
}

db::ConnectionSettings CatalogueFixture::connectionSettings() const { return catalogueDatabase(path(), password_); }

void CatalogueFixture::addCategory(const std::string &table, const std::string &classNo, const std::string &name,
                                   const std::string &level, const std::string &parent)
{
    connection_.execute(db::Statement("insert into 分类表 values (?, ?, ?, ?, ?)", {classNo, name, level, parent, table}));
}

void CatalogueFixture::addBook(const std::string &table, const TestBook &book)
{
    connection_.execute(db::Statement("insert into " + quoteTable(table) +
                                          " values (?, ?, ?, ?, '100', ?, ?, ?, ?)",
                                      {book.title, book.author, std::to_string(book.year) + "-01",
                                       std::int64_t(book.year), book.bookNumber, book.classNumber, book.flag, table}));
}

void CatalogueFixture::addBooks(const std::string &table, const std::string &classNo, int n, int year,
                                const std::string &flag)
{
    db::Transaction t(connection_);
    for (int i = 0; i < n; ++i) {
        const int number = nextNumber_++;
        addBook(table, {"书" + std::to_string(number), "作者" + std::to_string(number % 7), year,
                        "KX" + std::to_string(number), classNo, flag});
    }
    t.commit();
}

void CatalogueFixture::writeTree()
{
    writeTreeFile(dir_ / "testlevel.bin", tools::buildCategoryTree(connection_));
}

void CatalogueFixture::writeYears(const std::string &text) { writeBytes(dir_ / "years.ini", text); }

long long CatalogueFixture::count(const std::string &sql)
{
    db::Query q(connection_);
    q.setSql(sql);
    q.open();
    return q.recordCount() ? q.integer(q.columnNames().front()) : 0;
}

std::string CatalogueFixture::flagOf(const std::string &table, const std::string &bookNumber)
{
    db::Query q(connection_);
    q.setStatement(db::Statement("select 选中标志 from " + quoteTable(table) + " where KX号 = ?", {bookNumber}));
    q.open();
    return q.recordCount() ? q.text("选中标志") : "<none>";
}

std::string CatalogueFixture::collectionFlag(const std::string &table)
{
    db::Query q(connection_);
    q.setStatement(db::Statement("select 选择标志 from 图书馆表 where 图书馆代码 = ?", {table}));
    q.open();
    return q.text("选择标志");
}

} // namespace tavrin::test
