#include "catalogue/table_names.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"

#include <algorithm>
#include <iterator>

namespace tavrin {

bool isKnownTable(std::string_view table)
{
    static const std::string_view own[] = {schema::kCollectionsTable, schema::kClassTable, schema::kHoldingsTable,
                                           schema::kResultTable, schema::kSavedListTable,
                                           schema::kOfferRecordTable, schema::kHoldingsMatchTable};
    return isCollectionTable(table) || std::find(std::begin(own), std::end(own), table) != std::end(own);
}

std::string quoteTable(std::string_view table)
{
    if (!isKnownTable(table))
        throw db::DbError("The table '" + std::string(table) + "' is not a table of the catalogue.");
    return db::quoteIdentifier(table);
}

db::Statement selectRows(std::string_view table, std::string where, std::vector<db::Value> params, std::string order)
{
    return db::keyedSelect(quoteTable(table), std::move(where), std::move(params), std::move(order));
}

db::Statement selectRows(std::string_view table, std::string where, std::vector<db::Value> params,
                         const db::NumberOrder &order)
{
    return db::keyedSelect(quoteTable(table), std::move(where), std::move(params), order);
}

} // namespace tavrin
