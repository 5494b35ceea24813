/*
 * Builds the where-clause conditions that select a category's books, joins them, and checks a
 * class number in hand by the same prefix rule.
 */
#include "browse/category_scope.h"

#include "catalogue/schema.h"

namespace tavrin {

Condition &Condition::andAlso(const Condition &other)
{
    if (other.sql.empty())
        return *this;
    // Values are appended after the existing ones, matching the order of the joined placeholders.
    sql = sql.empty() ? other.sql : sql + " and " + other.sql;
    params.insert(params.end(), other.params.begin(), other.params.end());
    return *this;
}

Condition scopeCondition(const CategoryScope &scope, db::Engine engine)
{
    // A level-1 node with children takes its whole table, so there is no condition.
    if (scope.childCount > 0 && scope.level == "1")
        return {};
    if (scope.childCount > 0)
        return {db::likeEscapedIgnoringCase(engine, "分类号"), {escapeLike(scope.classNo) + "%"}};
    // A leaf matches its exact class number within the library code equal to the table name.
    return {db::equalsIgnoringCase(engine, "分类号") + " and 图书馆代码 = ?", {scope.classNo, scope.table}};
}

bool classNumberBeginsWith(std::string_view bookClassNo, std::string_view categoryClassNo)
{
    if (categoryClassNo.size() > bookClassNo.size())
        return false;
    for (std::size_t i = 0; i < categoryClassNo.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(bookClassNo[i]) != fold(categoryClassNo[i]))
            return false;
    }
    return true;
}

std::string whereClause(const Condition &condition)
{
    return condition.sql.empty() ? std::string() : "where " + condition.sql;
}

} // namespace tavrin
