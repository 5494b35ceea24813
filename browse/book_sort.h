#pragma once
// The order of the book list's rows: by title ascending (column 0) or by
// author, book number, date or class number descending (columns 1 to 4).
// Texts compare by their GBK bytes with ASCII letters folded.

#include "browse/book_list_pager.h"

namespace tavrin {

enum class ListColumn { Title = 0, Author = 1, BookNumber = 2, Published = 3, ClassNumber = 4 };

const std::string &columnText(const BookRow &row, int column);
void sortBookRows(std::vector<BookRow> &rows, int sortColumn);

} // namespace tavrin
