#include "browse/book_sort.h"

#include "core/gbk.h"

#include <algorithm>

namespace tavrin {

const std::string &columnText(const BookRow &row, int column)
{
    switch (static_cast<ListColumn>(column)) {
    case ListColumn::Author:
        return row.author;
    case ListColumn::BookNumber:
        return row.bookNumber;
    case ListColumn::Published:
        return row.published;
    case ListColumn::ClassNumber:
        return row.classNumber;
    case ListColumn::Title:
        break;
    }
    return row.title;
}

void sortBookRows(std::vector<BookRow> &rows, int sortColumn)
{
    // Convert once: a page is small, but a comparison converts two texts.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(toGbk(columnText(rows[i], sortColumn > 4 ? 0 : sortColumn)), i);
    const bool ascending = sortColumn <= 0 || sortColumn > 4;
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &x, const auto &y) {
        const int c = compareGbkBytesNoCase(x.first, y.first);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<BookRow> sorted;
    sorted.reserve(rows.size());
    for (const auto &k : keys)
        sorted.push_back(std::move(rows[k.second]));
    rows = std::move(sorted);
}

} // namespace tavrin
