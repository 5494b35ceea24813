#pragma once
// The open result of the book list and its paging: pages of 20 books read
// from the result by position, the page arithmetic, and the re-read of the
// statement after flags changed.

#include "db/database.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace tavrin {

// One row of the book list.
struct BookRow {
    std::string title;
    std::string author;
    std::string bookNumber;
    std::string published;
    std::string classNumber;
    bool selected = false; // the selected flag is "1"
    // Only a catalogue made from an offer has these; empty otherwise (and
    // in a row written without them).
    std::string isbn{};
    std::string publisher{};
    std::string price{}; // yuan with two decimals ("18.00"), or the text as stored
    // The book's row id in its collection table (0 when not known), and
    // whether the last check against the holdings marked it.
    std::int64_t rowid = 0;
    bool held = false;
};

// A 定价 value as the list shows it: a number with two decimals, any other
// text as it is.
std::string priceText(std::string_view stored);

class BookListPager {
public:
    static constexpr int PageSize = 20;

    struct Page {
        std::vector<BookRow> rows;
        int number = 1;   // shown as "number/count"
        int count = 1;
        bool previousEnabled = false;
        bool nextEnabled = false;
    };

    explicit BookListPager(db::Query &query);

    // Opens a list statement and remembers it as the current list.
    // Throws DbError; the query is then closed.
    void open(const db::Statement &statement);
    // The first page of the open result (also resets the paging state).
    Page first();
    // The next or previous page; nothing when the result is not open.
    std::optional<Page> next();
    std::optional<Page> previous();
    // Page t of the jump box; nothing when the result is not open or t is
    // outside 1 to the number of pages (which is 0 for an empty result).
    std::optional<Page> jump(int t);
    // Runs the current list statement again; the paging state stays.
    // Throws DbError.
    void reread();

    bool isOpen() const { return query_.isOpen(); }
    int recordCount() const { return query_.recordCount(); }

    // Page count of the page display: 1 for fewer than 21 records.
    static int pageCount(int records);
    // Page count of the jump box: records / 20 rounded up (0 for none).
    static int jumpPageCount(int records);

    db::Statement CurrentListSql;
    int PageEnd = 0;
    int CurrentPage = 0;
    bool ListStale = false;

private:
    std::vector<BookRow> readRows(int from, int count);
    Page makePage(int number, int pages, std::vector<BookRow> rows) const;
    // Whether the open result has the offer's columns; asked once per
    // statement, from the result's own column names.
    void findOfferColumns();

    db::Query &query_;
    bool offerColumns_ = false;
};

} // namespace tavrin
