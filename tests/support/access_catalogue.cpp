#include "tests/support/access_catalogue.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "access/access_reader.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "catalogue/schema.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::test {
namespace {

// The columns the catalogue's tables may have; a column of the Access file
// outside this list is a fault of the fixture.
bool knownColumn(const std::string &name)
{
    using namespace schema;
    static const std::string known[] = {kTitle,          kAuthor, kPublished,       kYear,        kPages,
                                        kBookNumber,     kClassNumber, kSelected,   kCollectionCode, kNumber,
                                        kCollectionFlag, kClassName,   kLevel,      kContainedIn};
    return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

const char *kRowColumns = "KX号, 书名, 作者, 出版日期, 出版日期范围, 页数, 分类号, 选中标志, 图书馆代码";

} // namespace

void convertAccessCatalogue(const std::filesystem::path &accessFile, const std::filesystem::path &target)
{
    db::createDatabaseFile(target);
    db::Connection connection(catalogueDatabase(target, ""));
    catalogue::createCatalogueTables(connection);
    catalogue::createCatalogueIndexes(connection);
    const access::AccessFile file(accessFile);
    db::Transaction transaction(connection);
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
    transaction.commit();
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

} // namespace tavrin::test
