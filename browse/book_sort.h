#pragma once
// The order of the book list's rows: by title ascending (column 0) or by
// author, book number, date, class number, ISBN, publisher or price
// descending (columns 1 to 7). Texts compare by their GBK bytes with ASCII
// letters folded; prices compare as numbers.

#include "browse/book_list_pager.h"

namespace tavrin {

enum class ListColumn {
    Title = 0,
    Author = 1,
    BookNumber = 2,
    Published = 3,
    ClassNumber = 4,
    Isbn = 5,
    Publisher = 6,
    Price = 7,
};
inline constexpr int kListColumnCount = 8;

const std::string &columnText(const BookRow &row, int column);
void sortBookRows(std::vector<BookRow> &rows, int sortColumn);

} // namespace tavrin
