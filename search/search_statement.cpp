#include "search/search_statement.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"

namespace tavrin::search {
namespace {

const char *filterSql(SearchFilter filter)
{
    switch (filter) {
    case SearchFilter::Unselected:
        return " and 选中标志 = '0'";
    case SearchFilter::Selected:
        return " and 选中标志 = '1'";
    case SearchFilter::All:
        break;
    }
    return "";
}

} // namespace

db::Statement collectionSearchStatement(std::string_view table, const SearchCondition &condition)
{
    if (!isCollectionTable(table))
        throw db::DbError("'" + std::string(table) + "' is not a collection of the catalogue.");
    const char *match = condition.op == SearchOperator::NotContains ? " not like ?" : " like ?";
    return db::Statement(std::string("select rowid, 选中标志 from ") + db::quoteTable(table) + " where " +
                             fieldColumn(condition.field) + match + filterSql(condition.filter),
                         {likePattern(condition.keyword)});
}

} // namespace tavrin::search
