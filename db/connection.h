#pragma once
// Connections to the program's database files, the statements run on them
// and transactions.
//
//  - A Connection is configured from a settings value (see
//    connection_settings.h); a statement on a closed connection opens it first.
//  - A Statement is text with "?" placeholders and the values bound to them,
//    in order. Values from files, the catalogue or typing are always bound,
//    never pasted into the text.
//  - Names are written as quoted identifiers (quoteIdentifier); which names a
//    statement may use is the caller's rule, never the layer's.
//  - Errors are DbError exceptions carrying the engine's message, an
//    engine-neutral code (db_error.h) and the engine's own code.
//  - SQLite files are opened in WAL mode with full synchronous commits, so a
//    commit that returned survives a crash or power cut. Nothing in the
//    process opens or closes a descriptor of a database file outside the
//    engine: the engine's locks are POSIX locks, which any close of the file
//    by the same process would drop.
//  - A server database (Engine::Postgres) takes the same statements: "?"
//    placeholders become the server's numbered ones, names written in
//    Chinese keep their spelling, transactions are the server's own. What
//    only a SQLite file has (checkpoints, the online backup, attach, packed
//    row id lists, the engine's handle) is refused with ErrorCode::Misuse.
//  - A real Access file (Jet 3/4, ACE) opens read-only: its tables are read
//    into memory through the Access reader (in a child process) and every
//    write fails. Its columns take the types the program's conversion of
//    the file would give them (db/access_snapshot.h).

#include "core/open_databases.h"
#include "db/connection_settings.h"
#include "db/db_error.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin::pg {
class PgConnection;
}

namespace tavrin::db {

namespace detail {
struct CloseDatabase {
    void operator()(sqlite3 *db) const;
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt *stmt) const;
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;
struct Access;
struct ServerStatement;
} // namespace detail

// ---------------------------------------------------------------- names

// A name (table or column) as a quoted identifier of the engine, its quotes
// doubled. Which names may be used is the caller's rule (for the catalogue:
// catalogue/table_names.h).
std::string quoteIdentifier(std::string_view name);

// ---------------------------------------------------------------- statements

using Value = std::variant<std::string, std::int64_t>;

struct Statement {
    std::string sql;           // text with "?" placeholders
    std::vector<Value> params; // bound in order

    // Set by selectRows(): the same result as row ids, one row by id, and
    // the table read (quoted).
    std::string keySql;
    std::string rowSql;
    std::string keyedTable;
    // Whether keySql gives every row id at once: one row whose first column
    // is a blob of 8-byte row ids in this machine's byte order, in result
    // order. Stepping once per row costs more than the row ids themselves
    // when a result holds hundreds of thousands of rows.
    bool packedKeys = false;
    // Set by the keyedSelect() that orders by a column of whole numbers: the
    // row ids with that column, in no order ("select rowid, <column> from
    // ..."). A server reads these and sorts them itself (sorting tens of
    // thousands of rows costs the server several times what reading them
    // does); a file runs keySql.
    std::string unorderedKeySql;
    bool keysDescending = false;

    Statement() = default;
    Statement(std::string text, std::vector<Value> values = {}) : sql(std::move(text)), params(std::move(values)) {}
    bool operator==(const Statement &) const = default;
};

// "select * from <table> <where> <order>" as a keyed statement, for a table
// name already quoted (quoteIdentifier). where and order are fixed text
// pieces ("where a = ?", "order by b DESC"), each may be empty;
// params are bound to the placeholders of where.
Statement keyedSelect(const std::string &quotedTable, std::string where = {}, std::vector<Value> params = {},
                      std::string order = {});

// The order of a keyed result by one column of whole numbers.
struct NumberOrder {
    std::string column; // a column name as fixed text
    bool descending = false;
};

// keyedSelect() ordered "order by <column>" (" DESC" when descending). On
// both engines a null sorts below every number (so last when descending);
// ties come in the order the file's index holds them, and on a server in row
// id order, which a change of a book's flag does not move.
Statement keyedSelect(const std::string &quotedTable, std::string where, std::vector<Value> params,
                      const NumberOrder &order);

// Creates an empty database file (replacing nothing: DbError when it exists).
void createDatabaseFile(const std::filesystem::path &path);


// ---------------------------------------------------------------- connection

class Connection {
public:
    Connection();
    explicit Connection(ConnectionSettings settings);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Only while closed.
    void setSettings(ConnectionSettings settings);
    const ConnectionSettings &settings() const { return settings_; }
    Engine engine() const { return settings_.engine; }

    void open();
    void close();
    bool isOpen() const { return db_ != nullptr || server_ != nullptr; }
    bool isReadOnly() const { return readOnly_; }
    // Whether the open file is a real Access file read into memory.
    bool isAccessSnapshot() const { return accessSnapshot_; }

    // Runs a statement without rows; returns the number of rows changed.
    std::int64_t execute(const Statement &statement);
    // Runs one or more statements without parameters (schema scripts).
    void executeScript(const std::string &sql);
    // Whether a transaction is open (also false after the engine rolled one
    // back by itself, for instance on a full disk).
    bool inTransaction() const;

    // Pages of write-ahead log after which a commit of this connection folds
    // the log back into the file (0: never; another connection does it).
    void setAutoCheckpoint(int pages);
    // Folds as much of the write-ahead log into the file as no reader needs,
    // without waiting for anyone.
    void checkpoint();

    // Copies the whole database into a new file through the engine's online
    // backup, consistent as of one moment even while others write; never a
    // copy of the live file. target is a new file or an empty one; DbError
    // when it holds anything or cannot be written.
    void backupTo(const std::filesystem::path &target);

    // Attaches another SQLite file under a schema name (letters and "_"
    // only); the path is a bound value. detach() removes it again.
    void attach(const std::filesystem::path &file, std::string_view schemaName);
    void detach(std::string_view schemaName);

private:
    friend class Query;
    friend class Prepared;
    friend class Transaction;
    friend struct detail::Access;

    sqlite3 *handle(); // opens first; DbError on a server database
    pg::PgConnection &server(); // opens first; DbError on a SQLite file
    void openServer();
    std::int64_t executeOnServer(const Statement &statement);
    // A prepared statement from the connection's cache, reset and cleared;
    // valid until the next call of cached() or close().
    sqlite3_stmt *cached(const std::string &sql);
    bool openSqlite(const std::filesystem::path &path);
    void openAccess(const std::filesystem::path &path);
    void loadAccessTables(const std::filesystem::path &path);

    ConnectionSettings settings_;
    detail::DatabasePtr db_;
    std::unique_ptr<pg::PgConnection> server_;
    // The file's identity (device, inode) while it is open.
    std::optional<FileIdentity> registeredFile_;
    bool readOnly_ = false;
    bool accessSnapshot_ = false;
    int autoCheckpoint_ = -1; // -1: the engine's default
    int openTransactions_ = 0; // db::Transaction objects alive on this connection
    std::map<std::string, detail::StatementPtr> cache_;
};

// ---------------------------------------------------------------- prepared statement

// One statement of its own, prepared once and run many times with new values
// (bulk loads, streams of rows). Columns and binding indexes count from 0.
class Prepared {
public:
    Prepared(Connection &connection, const std::string &sql);
    ~Prepared();
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    void bind(int index, std::string_view text); // copied
    void bind(int index, std::int64_t value);
    void bindNull(int index);
    void bindAll(const std::vector<Value> &values);
    // Before the first step: a server sends the rows in its binary form, so
    // that bytes read as they are (not in hex), text as its text and whole
    // numbers as integer() reads them; other columns (real numbers, truth
    // values) must then be cast to text. Nothing changes on a file.
    void readBytesAsTheyAre();

    // Runs to the end; returns the number of rows changed. Resets afterwards.
    std::int64_t run();
    // Steps to the next row: false at the end (and the statement is reset).
    bool step();
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    bool isNull(int column) const;
    // Valid until the next step. Bytes (a blob, a server's bytea) read as
    // they are on a file; on a server only after readBytesAsTheyAre().
    std::string_view text(int column) const;
    std::int64_t integer(int column) const;

private:
    bool stepOnServer();
    Connection &connection_;
    detail::StatementPtr stmt_;
    // On a server database: the statement, its values and its rows.
    std::unique_ptr<detail::ServerStatement> server_;
};

// ---------------------------------------------------------------- transaction

// Begins a write transaction on construction (SQLite: BEGIN IMMEDIATE, the
// file's write lock at once; a server: BEGIN, read committed, rows locked as
// they are written); rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &connection_;
    bool done_ = false;
};

} // namespace tavrin::db
