#include "search/search_statement.h"
#include "catalogue/table_names.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "textindex/text_index.h"

namespace tavrin::search {
namespace {

namespace ti = textindex;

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

ti::FlagFilter indexFilter(SearchFilter filter)
{
    switch (filter) {
    case SearchFilter::Unselected:
        return ti::FlagFilter::Unselected;
    case SearchFilter::Selected:
        return ti::FlagFilter::Selected;
    case SearchFilter::All:
        break;
    }
    return ti::FlagFilter::All;
}

void requireCollection(std::string_view table)
{
    if (!isCollectionTable(table))
        throw db::DbError("'" + std::string(table) + "' is not a collection of the catalogue.");
}

} // namespace

db::Statement collectionSearchStatement(std::string_view table, const SearchCondition &condition)
{
    requireCollection(table);
    const char *match = condition.op == SearchOperator::NotContains ? " not like ?" : " like ?";
    // The flag is compared as the display filters compare it, so that a
    // book counts as selected exactly when "显示已选择" lists it.
    return db::Statement(std::string("select rowid, 选中标志 = '1' from ") + quoteTable(table) + " where " +
                             fieldColumn(condition.field) + match + filterSql(condition.filter) + " order by rowid",
                         {likePattern(condition.keyword)});
}

std::optional<db::Statement> indexedSearchStatement(db::Connection &connection, std::string_view table,
                                                    const SearchCondition &condition)
{
    requireCollection(table);
    return ti::searchStatement(connection, table,
                               condition.field == SearchField::Author ? ti::Field::Author : ti::Field::Title,
                               condition.keyword,
                               condition.op == SearchOperator::NotContains ? ti::Match::DoesNotContain
                                                                           : ti::Match::Contains,
                               indexFilter(condition.filter));
}

db::Statement selectedBooksStatement(std::string_view table)
{
    requireCollection(table);
    return db::Statement("select rowid from " + quoteTable(table) + " where 选中标志 = '1' order by rowid");
}

} // namespace tavrin::search
