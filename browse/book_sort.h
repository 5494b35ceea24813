#pragma once
// The order of the book list's rows: by title ascending (column 0) or by
// author, book number, date, class number, ISBN, publisher, price or the
// holdings mark descending (columns 1 to 8). Texts compare by their GBK
// bytes with ASCII letters folded; prices compare as numbers.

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
    Held = 8, // "已有" for a book the check against the holdings marked
};
inline constexpr int kListColumnCount = 9;

// The text of the 馆藏 column for a marked book.
inline constexpr const char *kHeldMark = "已有";

const std::string &columnText(const BookRow &row, int column);
void sortBookRows(std::vector<BookRow> &rows, int sortColumn);

} // namespace tavrin
