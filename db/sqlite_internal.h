#pragma once
// For the database layer's own files only: the engine's handle of a
// connection and the helpers that bind values and report the engine's errors.
// Nothing outside catalogue/ includes this header.

#include "db/connection.h"

#include <sqlite3.h>

namespace tavrin::db {

// The engine-neutral code of one of SQLite's (extended) result codes.
ErrorCode errorCodeOf(int sqliteCode);
// A DbError with a message and SQLite's result code.
DbError sqliteError(const std::string &message, int sqliteCode);
// Binds a statement's values to a prepared statement.
void bindValues(sqlite3 *db, sqlite3_stmt *stmt, const std::vector<Value> &params);
// Throws DbError with the engine's message and the connection's last code.
[[noreturn]] void throwError(sqlite3 *db, std::string_view context = {});
// A value of the current row as text, empty for null.
std::string_view columnText(sqlite3_stmt *stmt, int column);
// Throws DbError(kWrongPasswordMessage) when the database is protected and
// the password does not match (password.h).
void checkDatabasePassword(sqlite3 *db, const std::string &password);

namespace detail {
// The handle of a connection, opening it first.
struct Access {
    static sqlite3 *handle(Connection &connection) { return connection.handle(); }
    static sqlite3_stmt *cached(Connection &connection, const std::string &sql) { return connection.cached(sql); }
};
} // namespace detail

} // namespace tavrin::db
