#pragma once
// The database layer: connections and queries over SQLite files under the
// catalogue's names, with the cursor contract the program was written for.
//
//  - A Connection is configured from a connection string; it reads
//    "Data Source=" and "Jet OLEDB:Database Password=" and ignores the rest.
//    A query on a closed connection opens it first.
//  - A Query runs a Statement: text with "?" placeholders and the values bound
//    to them, in order. Values from files, the catalogue or typing are always
//    bound, never pasted into the text.
//  - An open query has an exact record count and a cursor (first, next,
//    previous, move by n). A single-table select built by selectRows() keeps
//    only the row ids of its result, in order, and reads a row when the cursor
//    visits it, so any page costs a few lookups. Its membership and order are
//    fixed until it is opened again; the values of a row are read when the row
//    is visited. Any other statement's rows are read in full when it opens.
//  - Table names are accepted only from the fixed list of collections and the
//    schema's own tables, and are written as quoted identifiers.
//  - Errors are DbError exceptions carrying the engine's message.
//  - Files are opened in WAL mode with full synchronous commits, so a commit
//    that returned survives a crash or power cut.
//  - A real Access file (Jet 3/4, ACE) opens read-only: its tables are read
//    into memory through the Access reader and every write fails.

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

namespace tavrin::db {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- settings

struct ConnectionSettings {
    std::filesystem::path dataSource;
    std::optional<std::string> password; // set when the string names one
};

ConnectionSettings parseConnectionString(std::string_view text);
// The catalogue's connection string (names the password) and the result
// database's (names none).
std::string catalogueConnectionString(const std::filesystem::path &file, const std::string &password);
std::string resultConnectionString(const std::filesystem::path &file);

// ---------------------------------------------------------------- names

// True for the 22 collection tables and the schema's own tables.
bool isKnownTable(std::string_view table);
// The table name as a quoted identifier; DbError for an unknown table.
std::string quoteTable(std::string_view table);

// ---------------------------------------------------------------- statements

using Value = std::variant<std::string, std::int64_t>;

struct Statement {
    std::string sql;           // text with "?" placeholders
    std::vector<Value> params; // bound in order

    // Set by selectRows(): the same result as row ids, and one row by id.
    std::string keySql;
    std::string rowSql;

    Statement() = default;
    Statement(std::string text, std::vector<Value> values = {}) : sql(std::move(text)), params(std::move(values)) {}
    bool operator==(const Statement &) const = default;
};

// "select * from <table> <where> <order>" as a keyed statement. where and
// order are fixed text pieces ("where 分类号 = ?", "order by 出版日期范围 DESC"),
// each may be empty; params are bound to the placeholders of where.
Statement selectRows(std::string_view table, std::string where = {}, std::vector<Value> params = {},
                     std::string order = {});

// Creates an empty database file (replacing nothing: DbError when it exists).
void createDatabaseFile(const std::filesystem::path &path);

// ---------------------------------------------------------------- connection

class Connection {
public:
    Connection() = default;
    explicit Connection(std::string connectionString);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Only while closed.
    void setConnectionString(std::string connectionString);
    const ConnectionSettings &settings() const { return settings_; }

    void open();
    void close();
    bool isOpen() const { return db_ != nullptr; }
    bool isReadOnly() const { return readOnly_; }

    // Runs a statement without rows; returns the number of rows changed.
    std::int64_t execute(const Statement &statement);
    // Pages of write-ahead log after which a commit of this connection folds
    // the log back into the file (0: never; another connection does it).
    void setAutoCheckpoint(int pages);
    // Folds as much of the write-ahead log into the file as no reader needs,
    // without waiting for anyone.
    void checkpoint();

    // Runs one or more statements without parameters (schema scripts).
    void executeScript(const std::string &sql);

    // The open handle (opening first), for the layer's own use and for tools.
    sqlite3 *handle();

    // A prepared statement from the connection's cache, reset and cleared.
    sqlite3_stmt *prepare(const std::string &sql);

private:
    void openSqlite(const std::filesystem::path &path);
    void openAccess(const std::filesystem::path &path);

    std::string connectionString_;
    ConnectionSettings settings_;
    sqlite3 *db_ = nullptr;
    bool readOnly_ = false;
    int autoCheckpoint_ = -1; // -1: the engine's default
    std::map<std::string, sqlite3_stmt *> cache_;
};

// Binds a statement's values to a prepared statement.
void bindValues(sqlite3 *db, sqlite3_stmt *stmt, const std::vector<Value> &params);
// Throws DbError with the engine's message.
[[noreturn]] void throwError(sqlite3 *db, std::string_view context = {});

// ---------------------------------------------------------------- transaction

// BEGIN IMMEDIATE on construction; rolled back on destruction unless committed.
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

// ---------------------------------------------------------------- query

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
    int position() const; // 0-based record number of the cursor
    bool eof() const;
    bool bof() const;
    void first();
    void next();
    void previous();
    void moveBy(int n);
    void moveTo(int record);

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
    // Other results: all rows.
    std::vector<Row> rows_;
};

} // namespace tavrin::db
