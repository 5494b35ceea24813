#pragma once
// A connection to a PostgreSQL server through libpq.
//
//  - It is opened from a libpq connection string or service ("service=tavrin",
//    "postgresql:///tavrin", "host=/run/x dbname=y"); a password comes from
//    ~/.pgpass, PGPASSFILE or PGPASSWORD as libpq reads them. The string may
//    still hold a password: it is never logged, shown or put into an error
//    text (describe() names the database without it).
//  - Statements carry "$1", "$2" ... placeholders and their values are always
//    bound, never pasted into the text.
//  - Errors are db::DbError with the engine-neutral code of the server's
//    SQLSTATE (serialization failure, deadlock, connection lost ...).

#include "db/db_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tavrin::pg {

// The layer's code for a SQLSTATE ("40001", "40P01", "08006" ...).
db::ErrorCode errorCodeOfSqlstate(std::string_view sqlstate);

// A statement's value: text, or SQL NULL.
using Param = std::optional<std::string>;

// The rows a statement returned; values read as text.
class Result {
public:
    explicit Result(pg_result *result);
    ~Result();
    Result(Result &&) noexcept;
    Result &operator=(Result &&) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    std::string_view text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    std::string_view columnName(int column) const;
    // The number of rows a statement without rows changed.
    std::int64_t changed() const;

private:
    pg_result *result_;
};

// A notification the server delivered on a channel this connection listens to.
struct Notification {
    std::string channel;
    std::string payload;
};

// The name every server connection of this program gives itself
// (application_name): "tavrin " and a random number drawn once per process,
// so that a notification tells which program's change it reports.
const std::string &programConnectionName();

class PgConnection {
public:
    // Connects at once; DbError (CannotOpen, WrongPassword ...) when the
    // server cannot be reached or refuses.
    explicit PgConnection(const std::string &conninfo);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // The database for messages: name, user and host, never a password.
    std::string describe() const;

    // With binaryRows the rows come in the server's binary form: a text as
    // its text, bytes (bytea) as they are rather than in hex, and whole
    // numbers as integer() reads them; other types are not to be read so.
    Result exec(const std::string &sql, const std::vector<Param> &params = {}, bool binaryRows = false);
    // Several statements without values (schema scripts).
    void execScript(const std::string &sql);
    // The names of the columns a statement would return, without running it.
    std::vector<std::string> columnNames(const std::string &sql);
    // Whether a transaction is open (also one that failed and awaits its rollback).
    bool inTransaction() const;
    // Whether the open transaction failed: it can only be rolled back.
    bool transactionFailed() const;

    // Whether the connection to the server was lost (also found out when the
    // server closed it while nothing was running).
    bool isBroken();
    // The socket of the connection, to be watched for notifications.
    int socket() const;
    // Reads what the server has sent and returns the notifications received
    // since the last call. Throws DbError (ConnectionLost) when the
    // connection is gone.
    std::vector<Notification> takeNotifications();

    // "COPY ... FROM STDIN" (text format): next() fills its argument with the
    // next piece of data and returns false at the end. Returns the rows copied.
    std::int64_t copyIn(const std::string &copySql, const std::function<bool(std::string &)> &next);
    // "COPY ... TO STDOUT" (text format): each line without its line end.
    void copyOut(const std::string &copySql, const std::function<void(std::string_view)> &line);

private:
    [[noreturn]] void fail(std::string_view context, pg_result *result = nullptr);

    pg_conn *conn_;
};

// A connection string's database for messages: its host, port, database,
// user and service, never a password; without connecting.
std::string describeConninfo(const std::string &conninfo);

// A statement written with "?" placeholders as the server reads it: each "?"
// outside quoted text and comments becomes "$1", "$2" ... (placeholders
// counts them), and every bare name written with characters beyond ASCII
// ("KX号", 选中标志) is quoted, so that the server keeps its exact spelling
// as SQLite does instead of folding its Latin letters to lower case.
std::string serverStatementText(std::string_view sql, int *placeholders = nullptr);

// A value in COPY's text format: backslash, tab, line feed and carriage
// return escaped; a missing value as \N.
void appendCopyField(std::string &line, const std::optional<std::string_view> &value);
// The fields of one COPY text line, unescaped; a missing value as nullopt.
std::vector<std::optional<std::string>> splitCopyLine(std::string_view line);

} // namespace tavrin::pg
