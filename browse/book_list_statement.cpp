#include "browse/book_list_statement.h"
#include "catalogue/table_names.h"

namespace tavrin {

DisplayFilter displayFilterFromText(std::string_view text)
{
    if (text == kFilterSelected)
        return DisplayFilter::Selected;
    if (text == kFilterUnselected)
        return DisplayFilter::Unselected;
    return DisplayFilter::All;
}

Condition filterCondition(DisplayFilter filter)
{
    switch (filter) {
    case DisplayFilter::Selected:
        return {"选中标志='1'", {}};
    case DisplayFilter::Unselected:
        return {"选中标志='0'", {}};
    case DisplayFilter::All:
        break;
    }
    return {};
}

db::Statement scopedListStatement(const CategoryScope &scope, const Condition &extra, DisplayFilter filter,
                                  bool newestFirst)
{
    Condition where = scopeCondition(scope);
    where.andAlso(extra).andAlso(filterCondition(filter));
    return selectRows(scope.table, whereClause(where), where.params,
                          newestFirst ? "order by 出版日期范围 DESC" : "");
}

std::optional<db::Statement> categoryListStatement(const CategoryScope &scope, DisplayFilter filter)
{
    if (!scope.hasBooks())
        return std::nullopt;
    return scopedListStatement(scope, {}, filter, true);
}

} // namespace tavrin
