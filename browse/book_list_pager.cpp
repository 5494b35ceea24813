#include "browse/book_list_pager.h"

#include "catalogue/schema.h"

#include <algorithm>

namespace tavrin {

BookListPager::BookListPager(db::Query &query) : query_(query) {}

int BookListPager::pageCount(int records) { return std::max(1, jumpPageCount(records)); }

int BookListPager::jumpPageCount(int records) { return (records + PageSize - 1) / PageSize; }

void BookListPager::open(const db::Statement &statement)
{
    query_.close();
    query_.setStatement(statement);
    CurrentListSql = statement;
    query_.open();
}

void BookListPager::reread()
{
    query_.close();
    query_.setStatement(CurrentListSql);
    query_.open();
}

std::vector<BookRow> BookListPager::readRows(int from, int count)
{
    std::vector<BookRow> rows;
    query_.moveTo(from);
    for (int i = 0; i < count && !query_.eof(); ++i) {
        rows.push_back({query_.text(schema::kTitle), query_.text(schema::kAuthor), query_.text(schema::kBookNumber),
                        query_.text(schema::kPublished), query_.text(schema::kClassNumber),
                        query_.text(schema::kSelected) == schema::kIsSelected});
        query_.next();
    }
    return rows;
}

BookListPager::Page BookListPager::makePage(int number, int pages, std::vector<BookRow> rows) const
{
    // The previous button works when a page before this one exists, the next
    // button when records follow this page and it is not the last.
    const int records = query_.recordCount();
    return {std::move(rows), number, pages, number > 1, PageEnd < records && number < pages};
}

BookListPager::Page BookListPager::first()
{
    const int records = query_.recordCount();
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
    if (t < 1 || t > pages)
        return std::nullopt;
    const int from = (t - 1) * PageSize;
    std::vector<BookRow> rows = readRows(from, PageSize);
    PageEnd = from + static_cast<int>(rows.size());
    CurrentPage = t;
    Page page = makePage(t, pages, std::move(rows));
    page.nextEnabled = t != pages;
    return page;
}

} // namespace tavrin
