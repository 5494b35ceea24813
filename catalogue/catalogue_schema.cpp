#include "catalogue/catalogue_schema.h"
#include "catalogue/table_names.h"
#include "db/access_snapshot.h"
#include "db/dialect.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"

#include <algorithm>

namespace tavrin::catalogue {
namespace {

// The lookups of 分类表: a category by class number, and the categories a
// category contains.
const char *classTableIndexesSql()
{
    return "CREATE INDEX IF NOT EXISTS 分类表_分类号 ON 分类表 (分类号);\n"
           "CREATE INDEX IF NOT EXISTS 分类表_包含于 ON 分类表 (图书馆代码, 级别, 包含于);\n";
}

enum class TableKind { Collection, Collections, Classes, Other };

TableKind kindOf(std::string_view table)
{
    if (isCollectionTable(table))
        return TableKind::Collection;
    if (table == schema::kCollectionsTable)
        return TableKind::Collections;
    if (table == schema::kClassTable)
        return TableKind::Classes;
    return TableKind::Other;
}

// A snapshot of an Access file declares its columns as a conversion does.
[[maybe_unused]] const bool kSnapshotsTypedAsConverted = (db::setAccessColumnTypes(&accessColumnType), true);

} // namespace

std::vector<std::string_view> programColumns(std::string_view table)
{
    using namespace schema;
    switch (kindOf(table)) {
    case TableKind::Collection:
        return {kTitle, kAuthor, kPublished, kYear, kPages, kBookNumber, kClassNumber, kSelected, kCollectionCode};
    case TableKind::Collections:
        return {kNumber, kCollectionCode, kClassNumber, kCollectionFlag};
    case TableKind::Classes:
        return {kClassNumber, kClassName, kLevel, kContainedIn, kCollectionCode};
    case TableKind::Other:
        break;
    }
    return {};
}

std::string accessColumnType(std::string_view table, std::string_view column, bool accessInteger)
{
    using namespace schema;
    switch (kindOf(table)) {
    case TableKind::Collection:
        if (column == kYear)
            return "INTEGER";
        if (column == kClassNumber)
            return std::string(db::caseInsensitiveText());
        break;
    case TableKind::Collections:
        if (column == kNumber)
            return "INTEGER";
        break;
    case TableKind::Classes:
        if (column == kClassNumber)
            return std::string(db::caseInsensitiveText());
        break;
    case TableKind::Other:
        return db::accessKindType(table, column, accessInteger);
    }
    const auto own = programColumns(table);
    if (std::find(own.begin(), own.end(), column) != own.end())
        return "TEXT";
    return db::accessKindType(table, column, accessInteger);
}

std::string collectionColumnsSql()
{
    return "(书名 TEXT, 作者 TEXT, 出版日期 TEXT, 出版日期范围 INTEGER, 页数 TEXT, KX号 TEXT, 分类号 " +
           std::string(db::caseInsensitiveText()) + ", 选中标志 TEXT, 图书馆代码 TEXT)";
}

void createCatalogueTables(db::Connection &connection)
{
    std::string sql;
    for (const auto &c : collections())
        sql += "CREATE TABLE " + quoteTable(c.table) + " " + collectionColumnsSql() + ";\n";
    sql += "CREATE TABLE 图书馆表 (编号 INTEGER PRIMARY KEY, 图书馆代码 TEXT, 分类号 TEXT, 选择标志 TEXT);\n";
    sql += "CREATE TABLE 分类表 (分类号 " + std::string(db::caseInsensitiveText()) +
           ", 分类名称 TEXT, 级别 TEXT, 包含于 TEXT, 图书馆代码 TEXT);\n";
    sql += classTableIndexesSql();
    connection.executeScript(sql);
}

void createCatalogueIndexes(db::Connection &connection)
{
    std::string sql;
    for (const auto &c : collections()) {
        const std::string name(c.table);
        const std::string t = quoteTable(c.table);
        sql += "CREATE INDEX IF NOT EXISTS \"" + name + "_分类号\" ON " + t + " (分类号, 出版日期范围, 选中标志);\n";
        sql += "CREATE INDEX IF NOT EXISTS \"" + name + "_年\" ON " + t + " (出版日期范围);\n";
        sql += "CREATE INDEX IF NOT EXISTS \"" + name + "_KX号\" ON " + t + " (KX号);\n";
        sql += "CREATE INDEX IF NOT EXISTS \"" + name + "_已选\" ON " + t + " (选中标志) WHERE 选中标志 = '1';\n";
    }
    sql += classTableIndexesSql();
    connection.executeScript(sql);
}

void createResultTable(db::Connection &connection)
{
    connection.executeScript(
        "CREATE TABLE 挑书结果 (KX号 TEXT, 书名 TEXT, 作者 TEXT, 出版日期 TEXT, 分类号 TEXT)");
}

} // namespace tavrin::catalogue
