/*
 * Sorts a page of book rows by one list column. Each row's key is computed once, as a price key
 * for the price column and as GBK text otherwise, and is paired with the row's index. The pairs
 * are stable-sorted and the rows are then moved into that order. Only the title column sorts
 * ascending, and rows with equal keys keep their page order.
 */
#include "browse/book_sort.h"

#include "core/gbk.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tavrin {

const std::string &columnText(const BookRow &row, int column)
{
    // Title, and any number with no case here, falls through to the title.
    switch (static_cast<ListColumn>(column)) {
    case ListColumn::Author:
        return row.author;
    case ListColumn::BookNumber:
        return row.bookNumber;
    case ListColumn::Published:
        return row.published;
    case ListColumn::ClassNumber:
        return row.classNumber;
    case ListColumn::Isbn:
        return row.isbn;
    case ListColumn::Publisher:
        return row.publisher;
    case ListColumn::Price:
        return row.price;
    case ListColumn::Held: {
        // These are static so that the returned reference outlives the call.
        static const std::string held(kHeldMark), none;
        return row.held ? held : none;
    }
    case ListColumn::Title:
        break;
    }
    return row.title;
}

namespace {

// A price as a key that sorts by its value: "1" and the fen zero-padded for
// a number ("18.00" shown), "0" and the text for anything else, which thus
// sorts below every price.
std::string priceKey(const std::string &price)
{
    const std::size_t dot = price.find('.');
    long long yuan = 0;
    int fen = 0;
    const char *end = price.data() + price.size();
    // Only exactly two digits after the dot, with both parts non-negative, count as a number:
    // "18.00" gives yuan 18 and fen 0, while "18.5" or "-3.00" fall back to text.
    const bool shown = dot != std::string::npos && dot + 3 == price.size() &&
                       std::from_chars(price.data(), price.data() + dot, yuan).ptr == price.data() + dot &&
                       std::from_chars(price.data() + dot + 1, end, fen).ptr == end && yuan >= 0 && fen >= 0;
    if (!shown)
        return "0" + toGbk(price);
    char key[32];
    // The fixed width makes byte order numeric order: "18.00" becomes "1" followed by eighteen
    // zero-padded digits ending in 18 and then "00", and the leading "1" sorts it above every "0"
    // text key.
    std::snprintf(key, sizeof key, "1%018lld%02d", yuan, fen);
    return key;
}

} // namespace

void sortBookRows(std::vector<BookRow> &rows, int sortColumn)
{
    // A column number outside 0 to 8 sorts by title.
    const int column = sortColumn < 0 || sortColumn >= kListColumnCount ? 0 : sortColumn;
    // Convert once: a page is small, but a comparison converts two texts.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(column == static_cast<int>(ListColumn::Price) ? priceKey(rows[i].price)
                                                                         : toGbk(columnText(rows[i], column)),
                          i);
    const bool ascending = column == 0;
    // The stable sort keeps rows with equal keys in the order the page had them.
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
