#pragma once
// The statement a search runs on one collection table. It lists the row id
// and the selected flag of every book that meets the condition, in the
// table's own order; the books' texts are read later, by row id, only for
// the rows that are shown. This is the one place that turns a condition into
// SQL, so a faster way to find the books (a full-text index) goes here.

#include "catalogue/database.h"
#include "search/search_condition.h"

#include <string_view>

namespace tavrin::search {

// "select rowid, 选中标志 from <table> where <field> [not] like ?" with the
// filter's condition on the flag. A book whose field is null meets neither
// operator. Throws DbError for a table that is not a collection table.
db::Statement collectionSearchStatement(std::string_view table, const SearchCondition &condition);

} // namespace tavrin::search
