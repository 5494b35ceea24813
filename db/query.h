#pragma once
// A query bound to a connection, with the cursor contract the program was
// written for: an open query has an exact record count and a cursor (first,
// next, previous, move by n). A single-table select built by selectRows()
// keeps only the row ids of its result, in order, and reads a row when the
// cursor visits it, so any page costs a few lookups. Its membership and order
// are fixed until it is opened again; the values of a row are read when the
// row is visited. Any other statement's rows are read in full when it opens.
// On a server database the row ids come from the tables' rowid column, one
// per row (never packed).

#include "db/connection.h"

#include <optional>
#include <span>

namespace tavrin::db {

class Query {
public:
    explicit Query(Connection &connection);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Connection &connection() const { return connection_; }

    void close();
    void setStatement(Statement statement);
    void setSql(std::string sql) { setStatement(Statement(std::move(sql))); }
    const Statement &statement() const { return statement_; }
    // Adds a bound text value for the next "?" of the text.
    void bind(std::string value);
    // With parameter parsing off, a statement carries no bound values and its
    // text is run as it stands.
    void setParamCheck(bool on) { paramCheck_ = on; }

    // Runs a statement with rows and puts the cursor on the first record.
    void open();
    // Runs a statement without rows; returns the number of rows changed.
    std::int64_t execute();

    bool isOpen() const { return open_; }
    int recordCount() const;
    // The row ids of an open keyed result, in result order (empty for any
    // other result): the whole membership without reading a row.
    const std::vector<std::int64_t> &rowIds() const { return rowIds_; }
    int position() const; // 0-based record number of the cursor
    bool eof() const;
    bool bof() const;
    void first();
    void next();
    void previous();
    void moveBy(int n);
    void moveTo(int record);
    // Of a keyed result on a server: the rows from the cursor's to count
    // records on are read now, in one round trip rather than one each, and
    // shown as next() reaches them; any other move of the cursor lets them
    // go, so that a row visited again is read again. Nothing on a file,
    // where a row read by id costs no round trip.
    void readAhead(int count);

    std::vector<std::string> columnNames() const;
    // The value of a column of the current record; null reads as "" or 0.
    std::string text(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;
    bool isNull(std::string_view column) const;

private:
    using Row = std::vector<std::optional<std::string>>;
    void requireOpen() const;
    const std::optional<std::string> &cell(std::string_view column) const;
    const Row &currentRow() const;
    void setColumns(sqlite3_stmt *stmt);
    void setColumns(std::vector<std::string> names);
    // The same on a server database: the keyed result's row ids (from its
    // rowid column) or all rows, and one row by id.
    void openOnServer();
    // Reads count rows from record from on into ahead_, in one round trip.
    void readOnServer(int from, int count) const;
    void dropReadAhead();

    Connection &connection_;
    Statement statement_;
    bool paramCheck_ = true;
    bool open_ = false;
    int position_ = 0;
    bool bof_ = false;
    std::vector<std::string> columns_;
    std::map<std::string, std::size_t, std::less<>> columnIndex_;
    // Keyed results: row ids in order, and the row last read.
    bool keyed_ = false;
    std::vector<std::int64_t> rowIds_;
    mutable int cachedPosition_ = -1;
    mutable Row cachedRow_;
    // On a server, the rows last read, from record aheadFrom_ on: those of
    // readAhead(), or the one the cursor is on.
    mutable int aheadFrom_ = -1;
    mutable std::vector<Row> ahead_;
    // Other results: all rows.
    std::vector<Row> rows_;
};

} // namespace tavrin::db
