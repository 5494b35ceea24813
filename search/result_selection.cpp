#include "search/result_selection.h"
#include "catalogue/table_names.h"

#include "catalogue/collections.h"

namespace tavrin::search {

std::int64_t setListedBooksSelected(db::Connection &catalogue, std::string_view table,
                                    std::span<const std::int64_t> rowids, bool select)
{
    if (!isCollectionTable(table))
        throw db::DbError("'" + std::string(table) + "' is not a collection of the catalogue.");
    // Select touches books not yet '1'; release only books that are '1'.
    const std::string sql = "update " + quoteTable(table) +
                            (select ? " set 选中标志 = '1' where rowid = ? and (选中标志 is null or 选中标志 <> '1')"
                                    : " set 选中标志 = '0' where rowid = ? and 选中标志 = '1'");
    db::Transaction transaction(catalogue);
    std::int64_t changed = 0;
    {
        db::Prepared update(catalogue, sql);
        for (const std::int64_t rowid : rowids) {
            update.bind(0, rowid);
            changed += update.run();
        }
    }
    catalogue.execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 图书馆代码 = ?", {std::string(table)}));
    transaction.commit();
    return changed;
}

BulkStep writeBulkCollection(db::Connection &catalogue, const BulkRequest &request, std::size_t index)
{
    const BulkCollection &c = request.collections.at(index);
    BulkStep step;
    step.generation = request.generation;
    step.select = request.select;
    step.begin = c.begin;
    step.end = c.end;
    const auto table = collectionTable(c.collection);
    step.table = table ? std::string(*table) : std::string();
    try {
        step.changed = setListedBooksSelected(catalogue, step.table, c.rowids, request.select);
    } catch (const db::DbError &) {
        step.ok = false;
    }
    return step;
}

} // namespace tavrin::search
