#include "browse/book_list_statement.h"
#include "catalogue/table_names.h"

namespace tavrin {

FlagFilter displayFilterFromText(std::string_view text)
{
    if (text == kFilterSelected)
        return FlagFilter::Selected;
    if (text == kFilterUnselected)
        return FlagFilter::Unselected;
    return FlagFilter::All;
}

db::Statement scopedListStatement(const CategoryScope &scope, const Condition &extra, FlagFilter filter,
                                  bool newestFirst)
{
    Condition where = scopeCondition(scope);
    where.andAlso(extra).andAlso({std::string(flagFilterCondition(filter)), {}});
    return selectRows(scope.table, whereClause(where), where.params,
                          newestFirst ? "order by 出版日期范围 DESC" : "");
}

std::optional<db::Statement> categoryListStatement(const CategoryScope &scope, FlagFilter filter)
{
    if (!scope.hasBooks())
        return std::nullopt;
    return scopedListStatement(scope, {}, filter, true);
}

} // namespace tavrin
