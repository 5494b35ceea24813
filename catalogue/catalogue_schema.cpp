#include "catalogue/catalogue_schema.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"

namespace tavrin::catalogue {
namespace {

// The lookups of 分类表: a category by class number, and the categories a
// category contains.
const char *classTableIndexesSql()
{
    return "CREATE INDEX IF NOT EXISTS 分类表_分类号 ON 分类表 (分类号);\n"
           "CREATE INDEX IF NOT EXISTS 分类表_包含于 ON 分类表 (图书馆代码, 级别, 包含于);\n";
}

} // namespace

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
