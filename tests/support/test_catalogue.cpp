#include "tests/support/test_catalogue.h"

#include "access/access_reader.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/schema.h"
#include "catalogue/table_names.h"
#include "core/settings.h"
#include "db/password.h"
#include "tools/tree_builder.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::test {
namespace {

// The columns the catalogue's tables may have; a column of an Access file
// outside this list is a fault of the file.
bool knownColumn(const std::string &name)
{
    using namespace schema;
    static const std::string known[] = {kTitle,          kAuthor, kPublished,       kYear,        kPages,
                                        kBookNumber,     kClassNumber, kSelected,   kCollectionCode, kNumber,
                                        kCollectionFlag, kClassName,   kLevel,      kContainedIn};
    return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

// Every row of the Access file's tables into the tables of the same names.
void copyAccessRows(db::Connection &connection, const std::filesystem::path &accessFile)
{
    const access::AccessFile file(accessFile);
    for (const std::string &name : file.tableNames()) {
        const access::Table table = file.readTable(name);
        std::string columns;
        std::string marks;
        for (const auto &column : table.columns) {
            if (!knownColumn(column.name))
                throw std::runtime_error("unexpected column " + column.name + " in " + name);
            columns += (columns.empty() ? "" : ", ") + column.name;
            marks += marks.empty() ? "?" : ", ?";
        }
        db::Prepared insert(connection,
                            "INSERT INTO " + quoteTable(name) + " (" + columns + ") VALUES (" + marks + ")");
        for (const auto &row : table.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i])
                    insert.bind(static_cast<int>(i), *row[i]);
                else
                    insert.bindNull(static_cast<int>(i));
            }
            insert.run();
        }
    }
}

void bindText(db::Prepared &statement, int index, const std::optional<std::string> &value)
{
    if (value)
        statement.bind(index, *value);
    else
        statement.bindNull(index);
}

const char *kRowColumns = "KX号, 书名, 作者, 出版日期, 出版日期范围, 页数, 分类号, 选中标志, 图书馆代码";

} // namespace

TestCatalogue::TestCatalogue(CatalogueOptions options) : options_(std::move(options))
{
    if (options_.directory) {
        directory_ = *options_.directory;
    } else {
        ownDirectory_.emplace();
        directory_ = ownDirectory_->path();
        writeBytes(directory_ / "tavrin.ini", Settings::fileText(options_.password));
    }
    path_ = directory_ / "class.mdb";
    db::createDatabaseFile(path_);
    connection_.setSettings(connectionSettings());
    if (!options_.password.empty())
        db::setDatabasePassword(connection_, options_.password);
    if (options_.offerColumns) {
        catalogue::createOfferCatalogueTables(connection_);
    } else {
        catalogue::createCatalogueTables(connection_);
        catalogue::createCatalogueIndexes(connection_);
    }
    db::Transaction t(connection_);
    if (options_.accessRows) {
        copyAccessRows(connection_, *options_.accessRows);
    } else {
        for (const auto &c : collections()) {
            const std::string prefix =
                c.number == 10 ? "TP" : std::string(1, static_cast<char>('A' + c.number - 1)) + "1";
            connection_.execute(db::Statement("insert into 图书馆表 (编号, 图书馆代码, 分类号, 选择标志) values (?, ?, ?, '0')",
                                              {std::int64_t(c.number), std::string(c.table), prefix}));
        }
    }
    t.commit();
}

db::ConnectionSettings TestCatalogue::connectionSettings() const
{
    return catalogueDatabase(path_, options_.password);
}

std::int64_t TestCatalogue::addBook(const Book &book) { return insertBook(connection_, book, options_.offerColumns); }

void TestCatalogue::addBooks(const std::vector<Book> &books)
{
    for (const Book &book : books)
        addBook(book);
}

void TestCatalogue::addSelected(const std::string &table, int count, const std::string &prefix)
{
    db::Transaction t(connection_);
    for (int i = 0; i < count; ++i)
        addBook({.table = table,
                 .bookNumber = prefix + std::to_string(i),
                 .title = "书" + std::to_string(i),
                 .author = "作者",
                 .flag = "1",
                 .classNumber = "I2",
                 .published = "2001-01"});
    t.commit();
}

void TestCatalogue::addCategory(const std::string &table, const std::string &classNo, const std::string &name,
                                const std::string &level, const std::string &parent)
{
    connection_.execute(db::Statement("insert into 分类表 values (?, ?, ?, ?, ?)", {classNo, name, level, parent, table}));
}

void TestCatalogue::setFlag(int number, bool on)
{
    connection_.execute(db::Statement("update 图书馆表 set 选择标志 = ? where 编号 = ?",
                                      {std::string(on ? "1" : "0"), std::int64_t(number)}));
}

void TestCatalogue::writeTree()
{
    writeTreeFile(directory_ / "testlevel.bin", tools::buildCategoryTree(connection_));
}

void TestCatalogue::writeYears(const std::string &text) { writeBytes(directory_ / "years.ini", text); }

void TestCatalogue::addOfferColumns()
{
    for (const auto &c : collections())
        for (const char *column : {"ISBN TEXT", "出版社 TEXT", "定价 REAL", "复本数 INTEGER"})
            connection_.executeScript("alter table " + quoteTable(c.table) + " add column " + column);
    options_.offerColumns = true;
}

long long TestCatalogue::count(const std::string &sql)
{
    db::Query q(connection_);
    q.setSql(sql);
    q.open();
    return q.recordCount() ? q.integer(q.columnNames().front()) : 0;
}

std::string TestCatalogue::flagOf(const std::string &table, const std::string &bookNumber)
{
    db::Query q(connection_);
    q.setStatement(db::Statement("select 选中标志 from " + quoteTable(table) + " where KX号 = ?", {bookNumber}));
    q.open();
    return q.recordCount() ? q.text("选中标志") : "<none>";
}

std::string TestCatalogue::collectionFlag(const std::string &table)
{
    db::Query q(connection_);
    q.setStatement(db::Statement("select 选择标志 from 图书馆表 where 图书馆代码 = ?", {table}));
    q.open();
    return q.text("选择标志");
}

std::int64_t insertBook(db::Connection &connection, const Book &book, bool offerColumns)
{
    std::string sql = "insert into " + quoteTable(book.table) +
                      " (书名, 作者, 出版日期, 出版日期范围, 页数, KX号, 分类号, 选中标志, 图书馆代码";
    sql += offerColumns ? ", ISBN, 出版社, 定价, 复本数) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                 : ") values (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    db::Prepared insert(connection, sql + " returning rowid");
    bindText(insert, 0, book.title);
    bindText(insert, 1, book.author);
    insert.bind(2, book.published ? *book.published : std::to_string(book.year) + "-01");
    insert.bind(3, std::int64_t{book.year});
    bindText(insert, 4, book.pages);
    insert.bind(5, book.bookNumber);
    insert.bind(6, book.classNumber);
    bindText(insert, 7, book.flag);
    insert.bind(8, book.table);
    if (offerColumns) {
        insert.bind(9, book.isbn);
        insert.bind(10, book.publisher);
        // Through a number text: the column's REAL affinity stores it as a number.
        bindText(insert, 11, book.price ? std::optional(std::to_string(*book.price)) : std::nullopt);
        insert.bind(12, std::int64_t{book.copies});
    }
    std::int64_t rowid = 0;
    if (insert.step())
        rowid = insert.integer(0);
    insert.reset();
    return rowid;
}

void TestCatalogue::addBooks(const std::string &table, const std::string &classNo, int n, int year,
                             const std::string &flag)
{
    db::Transaction t(connection_);
    for (int i = 0; i < n; ++i) {
        const int number = nextNumber_++;
        addBook({.table = table,
                 .bookNumber = "KX" + std::to_string(number),
                 .title = "书" + std::to_string(number),
                 .author = "作者" + std::to_string(number % 7),
                 .flag = flag,
                 .classNumber = classNo,
                 .year = year});
    }
    t.commit();
}

std::multiset<std::string> tableRows(db::Connection &catalogue, const std::string &table)
{
    db::Prepared rows(catalogue, std::string("SELECT ") + kRowColumns + " FROM " + quoteTable(table));
    std::multiset<std::string> lines;
    while (rows.step()) {
        std::string line;
        for (int i = 0; i < rows.columnCount(); ++i)
            line += (i ? "|" : "") + (rows.isNull(i) ? std::string("<null>") : std::string(rows.text(i)));
        lines.insert(line);
    }
    return lines;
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

std::vector<std::string> arrangeHeldBooks(db::Connection &c)
{
    std::vector<std::string> books;
    for (const char *table : {"文学图书馆", "工业技术图书馆"}) {
        db::Prepared q(c, std::string("select KX号 from ") + quoteTable(table) + " order by KX号 limit 3");
        while (q.step())
            books.emplace_back(q.text(0));
    }
    if (books.size() != 6)
        throw std::runtime_error("arrangeHeldBooks: the catalogue lacks three books of each collection");
    const auto set = [&](const std::string &sql, std::vector<db::Value> values) {
        c.execute(db::Statement(sql, std::move(values)));
    };
    set("update 文学图书馆 set KX号 = lower(KX号), 选中标志 = '1' where KX号 = ?", {books[0]});
    set("update 文学图书馆 set 选中标志 = '1' where KX号 = ?", {books[1]});
    set("update 文学图书馆 set 选中标志 = '0' where KX号 = ?", {books[2]});
    set("update 工业技术图书馆 set KX号 = ?, 选中标志 = '0' where KX号 = ?", {"ABCDEFG-" + books[3], books[3]});
    set("update 工业技术图书馆 set KX号 = '' where KX号 = ?", {books[4]});
    c.executeScript("CREATE TABLE 学校馆藏 (KX号 TEXT, 备注 TEXT)");
    set("INSERT INTO 学校馆藏 VALUES (?, 'left over')", {books[5]});
    return books;
}

} // namespace tavrin::test
