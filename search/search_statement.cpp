#include "search/search_statement.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "textindex/text_index.h"

namespace tavrin::search {
namespace {

namespace ti = textindex;

// " and <condition>" for a filter that has one.
std::string filterSql(FlagFilter filter)
{
    const std::string_view condition = flagFilterCondition(filter);
    return condition.empty() ? std::string() : " and " + std::string(condition);
}

void requireCollection(std::string_view table)
{
    if (!isCollectionTable(table))
        throw db::DbError("'" + std::string(table) + "' is not a collection of the catalogue.");
}

} // namespace

db::Statement collectionSearchStatement(db::Engine engine, std::string_view table, const SearchCondition &condition)
{
    requireCollection(table);
    const std::string match =
        db::likeWithWildcards(engine, fieldColumn(condition.field), condition.op == SearchOperator::NotContains);
    // The flag is compared as the display filters compare it, so that a
    // book counts as selected exactly when "显示已选择" lists it; as a whole
    // number, which a server gives where it would give a truth value.
    return db::Statement("select " + std::string(db::rowIdColumn()) + ", case when " +
                             std::string(flagFilterCondition(FlagFilter::Selected)) + " then 1 else 0 end from " +
                             quoteTable(table) + " where " + match + filterSql(condition.filter) +
                             " order by " + std::string(db::rowIdColumn()),
                         filterBindsTable(condition.filter)
                             ? std::vector<db::Value>{likePattern(condition.keyword), std::string(table)}
                             : std::vector<db::Value>{likePattern(condition.keyword)});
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
                               condition.filter);
}

db::Statement selectedBooksStatement(std::string_view table)
{
    requireCollection(table);
    const std::string rowId(db::rowIdColumn());
    return db::Statement("select " + rowId + " from " + quoteTable(table) + " where " +
                         std::string(flagFilterCondition(FlagFilter::Selected)) + " order by " + rowId);
}

} // namespace tavrin::search
