#pragma once
// The statements of the book list: a category under the display filter.

#include "browse/category_scope.h"
#include "catalogue/selected_flag.h"

#include <optional>
#include <string_view>

namespace tavrin {

inline constexpr const char *kFilterAll = "显示全部";
inline constexpr const char *kFilterSelected = "显示已选择";
inline constexpr const char *kFilterUnselected = "显示未选择";
// Offered only when the catalogue holds marks of a check against the holdings.
inline constexpr const char *kFilterHeld = "显示已有馆藏";

// The filter named by the combo box's text; any other text shows all.
FlagFilter displayFilterFromText(std::string_view text);

// The list of a category, newest first; nothing for a node without books.
// Throws DbError for a table that is not a collection table.
std::optional<db::Statement> categoryListStatement(const CategoryScope &scope, FlagFilter filter, db::Engine engine);

// The scope's books with an extra condition (an interval), under a filter,
// optionally newest first.
db::Statement scopedListStatement(const CategoryScope &scope, const Condition &extra, FlagFilter filter,
                                  bool newestFirst, db::Engine engine);

} // namespace tavrin
