#include "search/result_selection.h"

#include "catalogue/collections.h"
#include "selection/selection_ops.h"

namespace tavrin::search {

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
        const std::span<const std::int64_t> rowids(c.rowids);
        step.change = setBooksSelected(catalogue, step.table, rowids, request.select);
        step.changed = step.change.count();
    } catch (const db::DbError &) {
        step.ok = false;
    }
    return step;
}

BudgetSum sumToSelect(db::Connection &catalogue, const BulkRequest &request)
{
    BudgetSum total;
    for (const BulkCollection &c : request.collections)
        if (const auto table = collectionTable(c.collection))
            total += sumToSelectRows(catalogue, *table, c.rowids);
    return total;
}

} // namespace tavrin::search
