#include "catalogue/offer_columns.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include <algorithm>

namespace tavrin::catalogue {

std::string offerCollectionColumnsSql()
{
    // The delivered columns first, in their order, then the offer's.
    std::string sql = collectionColumnsSql();
    sql.pop_back(); // the closing parenthesis
    sql += std::string(", ") + schema::kIsbn + " TEXT, " + schema::kPublisher + " TEXT, " + schema::kPrice +
           " REAL, " + schema::kCopies + " INTEGER)";
    return sql;
}

void createOfferCatalogueTables(db::Connection &connection)
{
    std::string sql;
    const std::string columns = offerCollectionColumnsSql();
    for (const auto &c : collections())
        sql += "CREATE TABLE " + quoteTable(c.table) + " " + columns + ";\n";
    sql += "CREATE TABLE " + quoteTable(schema::kCollectionsTable) +
           " (编号 INTEGER PRIMARY KEY, 图书馆代码 TEXT, 分类号 TEXT, 选择标志 TEXT);\n";
    sql += "CREATE TABLE " + quoteTable(schema::kClassTable) +
           " (分类号 TEXT COLLATE NOCASE, 分类名称 TEXT, 级别 TEXT, 包含于 TEXT, 图书馆代码 TEXT);\n";
    sql += "CREATE TABLE " + quoteTable(schema::kOfferRecordTable) + " (" + schema::kBookNumber +
           " TEXT PRIMARY KEY, " + schema::kCollectionCode + " TEXT, " + schema::kSourceFile + " TEXT, " +
           schema::kSourcePlace + " TEXT, " + schema::kRawRecord + " TEXT);\n";
    connection.executeScript(sql);
}

bool hasOfferColumns(db::Connection &catalogue)
{
    try {
        for (const auto &c : collections()) {
            const std::vector<std::string> columns = db::columnsOf(catalogue, c.table);
            const auto has = [&](std::string_view name) {
                return std::find(columns.begin(), columns.end(), name) != columns.end();
            };
            if (has(schema::kIsbn) && has(schema::kPublisher) && has(schema::kPrice))
                return true;
        }
    } catch (const db::DbError &) {
    }
    return false;
}

} // namespace tavrin::catalogue
