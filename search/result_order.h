#pragma once
// The order of the result list after a click on a column header, the same
// as the main book list's: the title (column 0) ascending, the author, book
// number, date or class number (columns 1 to 4) descending; texts compare by
// their GBK bytes with ASCII letters folded, and equal texts keep the order
// they were found in. Every sort starts afresh; nothing toggles.
//
// Sorting reads the column of every listed row, so the window has it done
// by the search worker on its own connection.

#include "search/result_rows.h"
#include "search/search_results.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrin::search {

// The column a header click sorts by: 1 to 4 as they are, any other the title.
int sortColumnOf(int column);

// The listed indexes of the rows in display order. keepGoing, when given, is
// asked now and then while the rows are read; when it says no, the sort stops
// and gives an empty order. Throws DbError.
std::vector<std::uint32_t> sortedOrder(ResultRowReader &reader, const std::vector<ListedRow> &rows, int column,
                                       const std::function<bool()> &keepGoing = {});

} // namespace tavrin::search
