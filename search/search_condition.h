#pragma once
// What a search asks for: where to look (one collection table, or all 22 in
// search order), which field, whether the field contains the keyword or not,
// and which books to list by their selected flag. Field, operator and filter
// come from fixed lists; the keyword is only ever a bound value.

#include "catalogue/selected_flag.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::search {

enum class SearchField { Title, Author };
enum class SearchOperator { Contains, NotContains };
// The texts of the window's lists, in their order.
inline constexpr const char *kAllCollections = "全部图书";
inline constexpr const char *kFieldTexts[] = {"书名", "作者"};
inline constexpr const char *kOperatorTexts[] = {"包含", "不包含"};
// The filter buttons' texts, in the order of FlagFilter.
inline constexpr const char *kFilterTexts[] = {"显示全部图书", "显示未选择图书", "显示已选择"};

struct SearchCondition {
    std::string scope; // a collection table, or empty for all collections
    SearchField field = SearchField::Title;
    SearchOperator op = SearchOperator::Contains;
    std::string keyword;
    FlagFilter filter = FlagFilter::All;

    bool allCollections() const { return scope.empty(); }
    bool operator==(const SearchCondition &) const = default;
};

// The column of a field: 书名 or 作者.
const char *fieldColumn(SearchField field);
// The field named by a list text ("书名", "作者"); nothing for another text.
std::optional<SearchField> fieldFromText(std::string_view text);

// The pattern the field is matched with: the keyword between two "%". The
// keyword's own "%" and "_" stay wildcards.
std::string likePattern(std::string_view keyword);

// The message for a search that cannot run (an empty keyword), or nothing.
std::optional<std::string> inputProblem(const SearchCondition &condition);

// The collection tables a search visits, in search order: the scope alone,
// or all 22. Throws std::invalid_argument for a scope that is not one of the
// 22 collection tables.
std::vector<std::string> searchTables(const SearchCondition &condition);

} // namespace tavrin::search
