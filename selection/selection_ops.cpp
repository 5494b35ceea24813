#include "selection/selection_ops.h"
#include "catalogue/table_names.h"

namespace tavrin {
namespace {

// Select touches books not yet '1'; release only books that are '1'.
Condition changingRows(bool select)
{
    return select ? Condition{"(选中标志 is null or 选中标志 <> '1')", {}} : Condition{"选中标志 = '1'", {}};
}

int updateWithFlag(db::Connection &catalogue, const std::string &table, const Condition &where, bool select)
{
    const std::string sql = "update " + quoteTable(table) + " set 选中标志 = '" + (select ? "1" : "0") + "' " +
                            whereClause(where);
    db::Transaction transaction(catalogue);
    const auto changed = catalogue.execute(db::Statement(sql, where.params));
    catalogue.execute(collectionFlagStatement(table));
    transaction.commit();
    return static_cast<int>(changed);
}

} // namespace

db::Statement collectionFlagStatement(const std::string &table)
{
    return db::Statement("update 图书馆表 set 选择标志 = '1' where 图书馆代码 = ?", {table});
}

int setBookSelected(db::Connection &catalogue, const std::string &table, const std::string &bookNumber,
                    const std::string &classNumber, bool select)
{
    Condition where{"KX号 = ? and 分类号 = ?", {bookNumber, classNumber}};
    where.andAlso(changingRows(select));
    return updateWithFlag(catalogue, table, where, select);
}

int setScopeSelected(db::Connection &catalogue, const CategoryScope &scope, const Condition &extra, bool select)
{
    Condition where = scopeCondition(scope);
    where.andAlso(extra).andAlso(changingRows(select));
    return updateWithFlag(catalogue, scope.table, where, select);
}

} // namespace tavrin
