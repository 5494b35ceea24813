#pragma once
// For the database layer's own files only: a statement of a Prepared on a
// server database, and the password gate on the server.

#include "db/connection.h"
#include "db/pg_connection.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrin::db::detail {

// A statement run on the first step with the values bound so far (values
// not bound are NULL, as in SQLite); its rows are read from the server's
// result until the last, then it is ready to run again.
class ServerStatement {
public:
    explicit ServerStatement(const std::string &sql);

    void bind(int index, pg::Param value);
    void bindAll(const std::vector<Value> &values);
    // The rows in the server's binary form (pg::PgConnection::exec).
    void setBinaryRows() { binaryRows_ = true; }
    bool step(pg::PgConnection &server);
    std::int64_t run(pg::PgConnection &server);
    void reset() { result_.reset(); }

    int columnCount(pg::PgConnection &server);
    std::string columnName(pg::PgConnection &server, int column);
    bool isNull(int column) const;
    std::string_view text(int column) const;
    std::int64_t integer(int column) const;

private:
    void requireRow(int column) const;
    std::string text_;
    int placeholders_ = 0;
    std::vector<pg::Param> params_;
    std::optional<pg::Result> result_;
    int row_ = -1;
    std::optional<std::vector<std::string>> columns_;
    bool binaryRows_ = false;
};

// A statement's values as the server takes them: text, numbers in decimal.
std::vector<pg::Param> serverParams(const std::vector<Value> &values);

// Throws DbError(kWrongPasswordMessage) when the server database records a
// catalogue password (password.h) that does not match.
void checkServerPassword(pg::PgConnection &server, const std::string &password);

} // namespace tavrin::db::detail
