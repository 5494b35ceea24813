/*
 * Builds the SQL statement for a category's book list. The scope's condition, the extra condition
 * and the flag filter's condition are joined with "and" in that order, so the bound values follow
 * their placeholders. The rows come from the scope's table, ordered by 出版日期范围 when newestFirst is
 * set.
 */
#include "browse/book_list_statement.h"
#include "catalogue/table_names.h"

namespace tavrin {

FlagFilter displayFilterFromText(std::string_view text)
{
    if (text == kFilterSelected)
        return FlagFilter::Selected;
    if (text == kFilterUnselected)
        return FlagFilter::Unselected;
    if (text == kFilterHeld)
        return FlagFilter::Held;
    return FlagFilter::All;
}

db::Statement scopedListStatement(const CategoryScope &scope, const Condition &extra, FlagFilter filter,
                                  bool newestFirst, db::Engine engine)
{
    Condition where = scopeCondition(scope, engine);
    Condition flags{std::string(flagFilterCondition(filter)), {}};
    // The scope's table name is bound only for filters that filterBindsTable reports, so the flag
    // condition's values match its placeholders.
    if (filterBindsTable(filter))
        flags.params.push_back(scope.table);
    where.andAlso(extra).andAlso(flags);
    if (!newestFirst)
        return selectRows(scope.table, whereClause(where), where.params);
    return selectRows(scope.table, whereClause(where), where.params, db::NumberOrder{"出版日期范围", true});
}

std::optional<db::Statement> categoryListStatement(const CategoryScope &scope, FlagFilter filter, db::Engine engine)
{
    // A level-0 node with children stands above the collections and yields no statement.
    if (!scope.hasBooks())
        return std::nullopt;
    return scopedListStatement(scope, {}, filter, true, engine);
}

} // namespace tavrin
