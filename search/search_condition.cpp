#include "search/search_condition.h"

#include "catalogue/collections.h"
#include "catalogue/schema.h"

#include <stdexcept>

namespace tavrin::search {

const char *fieldColumn(SearchField field)
{
    return field == SearchField::Author ? schema::kAuthor : schema::kTitle;
}

std::optional<SearchField> fieldFromText(std::string_view text)
{
    if (text == kFieldTexts[0])
        return SearchField::Title;
    if (text == kFieldTexts[1])
        return SearchField::Author;
    return std::nullopt;
}

std::string likePattern(std::string_view keyword) { return "%" + std::string(keyword) + "%"; }

std::optional<std::string> inputProblem(const SearchCondition &condition)
{
    if (!condition.keyword.empty())
        return std::nullopt;
    return condition.field == SearchField::Author ? "作者不能为空" : "书名不能为空";
}

std::vector<std::string> searchTables(const SearchCondition &condition)
{
    if (!condition.allCollections()) {
        if (!isCollectionTable(condition.scope))
            throw std::invalid_argument("'" + condition.scope + "' is not a collection of the catalogue");
        return {condition.scope};
    }
    std::vector<std::string> tables;
    for (const int number : searchOrder())
        tables.emplace_back(*collectionTable(number));
    return tables;
}

} // namespace tavrin::search
