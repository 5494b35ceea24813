/*
 * Pages the book list over one open query result, reading each page by row position. open and
 * reread set the statement, open the query, and note whether the result carries the offer columns.
 * first, next, previous and jump turn a page number into a start row, move PageEnd and
 * CurrentPage, and read that many rows. makePage then sets the button states from PageEnd and the
 * record count. first must run after open, and next continues from the PageEnd left by the call
 * before it.
 */
#include "browse/book_list_pager.h"

#include "catalogue/schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavrin {

std::string priceText(std::string_view stored)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    // Anything that is not wholly a finite number is returned as it was stored. Empty text, "12元"
    // (which stops parsing early) and "inf" all come back unchanged.
    if (stored.empty() || ec != std::errc() || end != stored.data() + stored.size() || !std::isfinite(value))
        return std::string(stored);
    // Through whole fen, so that 0.38 stored as the nearest double shows as 0.38.
    const long long fen = std::llround(value * 100.0);
    // The sign is printed once and the digits are taken from the absolute value: -1850 fen gives
    // "-18.50", and "18" gives 1800 fen and so "18.00".
    const long long whole = std::llabs(fen);
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", fen < 0 ? "-" : "", whole / 100, whole % 100);
    return text;
}

BookListPager::BookListPager(db::Query &query) : query_(query) {}

void BookListPager::findOfferColumns()
{
    // Must run after the query is open, since it reads that result's column names.
    const std::vector<std::string> names = query_.columnNames();
    auto has = [&](const char *name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    offerColumns_ = has(schema::kIsbn) && has(schema::kPublisher) && has(schema::kPrice);
}

// Never below 1: 0 records gives 1 page, and 41 gives 3.
int BookListPager::pageCount(int records) { return std::max(1, jumpPageCount(records)); }

// Rounds up: 0 records gives 0 pages, 20 gives 1, and 21 gives 2.
int BookListPager::jumpPageCount(int records) { return (records + PageSize - 1) / PageSize; }

void BookListPager::open(const db::Statement &statement)
{
    query_.close();
    query_.setStatement(statement);
    // Stored before the open, so reread runs this statement even when the open below throws.
    CurrentListSql = statement;
    query_.open();
    findOfferColumns();
}

void BookListPager::reread()
{
    query_.close();
    query_.setStatement(CurrentListSql);
    query_.open();
    findOfferColumns();
}

std::vector<BookRow> BookListPager::readRows(int from, int count)
{
    std::vector<BookRow> rows;
    // Row ids are copied into rows only where the position is within the list; otherwise rowid
    // stays 0.
    const std::vector<std::int64_t> &ids = query_.rowIds();
    query_.moveTo(from);
    query_.readAhead(count);
    // Stops at the end of the result, so the last page may hold fewer than count rows.
    for (int i = 0; i < count && !query_.eof(); ++i) {
        BookRow row;
        row.title = query_.text(schema::kTitle);
        row.author = query_.text(schema::kAuthor);
        row.bookNumber = query_.text(schema::kBookNumber);
        row.published = query_.text(schema::kPublished);
        row.classNumber = query_.text(schema::kClassNumber);
        row.selected = query_.text(schema::kSelected) == schema::kIsSelected;
        if (offerColumns_) {
            row.isbn = query_.text(schema::kIsbn);
            row.publisher = query_.text(schema::kPublisher);
            row.price = priceText(query_.text(schema::kPrice));
        }
        const auto at = static_cast<std::size_t>(from + i);
        if (at < ids.size())
            row.rowid = ids[at];
        rows.push_back(std::move(row));
        query_.next();
    }
    return rows;
}

BookListPager::Page BookListPager::makePage(int number, int pages, std::vector<BookRow> rows) const
{
    // The previous button works when a page before this one exists, the next
    // button when records follow this page and it is not the last.
    const int records = query_.recordCount();
    // With 45 records, page 2 ends at 40 < 45, so next is enabled. Page 3 ends at 45, so next is
    // disabled there.
    return {std::move(rows), number, pages, number > 1, PageEnd < records && number < pages};
}

BookListPager::Page BookListPager::first()
{
    const int records = query_.recordCount();
    // For 7 records PageEnd is 7 and there is 1 page, so both buttons are disabled.
    PageEnd = std::min(records, PageSize);
    CurrentPage = 1;
    return makePage(1, pageCount(records), readRows(0, PageEnd));
}

std::optional<BookListPager::Page> BookListPager::next()
{
    if (!query_.isOpen())
        return std::nullopt;
    const int records = query_.recordCount();
    const int from = PageEnd;
    // Only the records left after PageEnd are read: 45 records with PageEnd 40 give 5 rows, and
    // PageEnd becomes 45.
    const int rows = std::clamp(records - PageEnd, 0, PageSize);
    PageEnd = from + rows;
    ++CurrentPage;
    return makePage(CurrentPage, pageCount(records), readRows(from, rows));
}

std::optional<BookListPager::Page> BookListPager::previous()
{
    if (!query_.isOpen() || CurrentPage <= 1)
        return std::nullopt;
    const int records = query_.recordCount();
    --CurrentPage;
    // Start and end are recomputed from the page number, not from PageEnd, so a short last page
    // does not shift the pages before it.
    const int from = (CurrentPage - 1) * PageSize;
    PageEnd = CurrentPage * PageSize;
    return makePage(CurrentPage, pageCount(records), readRows(from, PageSize));
}

std::optional<BookListPager::Page> BookListPager::jump(int t)
{
    if (!query_.isOpen())
        return std::nullopt;
    const int records = query_.recordCount();
    const int pages = jumpPageCount(records);
    // An empty result has 0 jump pages, so every page number is refused.
    if (t < 1 || t > pages)
        return std::nullopt;
    const int from = (t - 1) * PageSize;
    std::vector<BookRow> rows = readRows(from, PageSize);
    // Set from the rows actually read: a jump to page 3 of 45 records reads 5 rows, so PageEnd is
    // 45.
    PageEnd = from + static_cast<int>(rows.size());
    CurrentPage = t;
    Page page = makePage(t, pages, std::move(rows));
    // Replaces the button state makePage derived: next is enabled on every page but the last of
    // the jump count.
    page.nextEnabled = t != pages;
    return page;
}

} // namespace tavrin
