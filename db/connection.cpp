#include "db/connection.h"

#include "access/access_reader.h"
#include "core/open_databases.h"
#include "db/password.h"
#include "db/server_internal.h"
#include "db/sqlite_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>

namespace tavrin::db {
namespace {

constexpr std::size_t kStatementCacheSize = 64;

bool validSchemaName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
}

} // namespace

// ---------------------------------------------------------------- helpers

namespace detail {
void CloseDatabase::operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
void FinalizeStatement::operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
} // namespace detail

std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

ErrorCode errorCodeOf(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_NOTADB:
        return ErrorCode::NotADatabase;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorCode::Busy;
    case SQLITE_CONSTRAINT:
        return ErrorCode::Constraint;
    case SQLITE_READONLY:
        return ErrorCode::ReadOnly;
    case SQLITE_FULL:
        return ErrorCode::Full;
    case SQLITE_CANTOPEN:
        return ErrorCode::CannotOpen;
    case SQLITE_IOERR:
        return ErrorCode::IoError;
    case SQLITE_CORRUPT:
        return ErrorCode::Corrupt;
    case SQLITE_NOMEM:
        return ErrorCode::OutOfMemory;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
        return ErrorCode::Misuse;
    default:
        return ErrorCode::Other;
    }
}

DbError sqliteError(const std::string &message, int sqliteCode)
{
    return DbError(message, errorCodeOf(sqliteCode), sqliteCode);
}

void throwError(sqlite3 *db, std::string_view context)
{
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    if (!context.empty())
        message = std::string(context) + ": " + message;
    throw sqliteError(message, db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM);
}

void bindValues(sqlite3 *db, sqlite3_stmt *stmt, const std::vector<Value> &params)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size()))
        throw DbError("The statement expects " + std::to_string(expected) + " values but " +
                          std::to_string(params.size()) + " were given.",
                      ErrorCode::Misuse);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int rc;
        if (const auto *text = std::get_if<std::string>(&params[i]))
            rc = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(params[i]));
        if (rc != SQLITE_OK)
            throwError(db);
    }
}

std::string_view columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    if (!text)
        return {};
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))};
}

// ---------------------------------------------------------------- names

Statement keyedSelect(const std::string &quoted, std::string where, std::vector<Value> params, std::string order)
{
    std::string tail;
    if (!where.empty())
        tail += " " + where;
    if (!order.empty())
        tail += " " + order;
    Statement s("select * from " + quoted + tail, std::move(params));
    s.keySql = "select rowid from " + quoted + tail;
    s.rowSql = "select * from " + quoted + " where rowid = ?";
    s.keyedTable = quoted;
    return s;
}

Statement keyedSelect(const std::string &quoted, std::string where, std::vector<Value> params, const NumberOrder &order)
{
    const std::string whereText = where.empty() ? std::string() : " " + where;
    Statement s = keyedSelect(quoted, std::move(where), std::move(params),
                              "order by " + order.column + (order.descending ? " DESC" : ""));
    s.unorderedKeySql = "select rowid, " + order.column + " from " + quoted + whereText;
    s.keysDescending = order.descending;
    return s;
}

void createDatabaseFile(const std::filesystem::path &path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        throw DbError("The file '" + path.string() + "' already exists.");
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    detail::DatabasePtr db(raw);
    // An empty file is a valid database; writing the header makes it one on disk.
    if (rc != SQLITE_OK || sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        throwError(db.get());
}


// ---------------------------------------------------------------- connection

Connection::Connection() = default;

Connection::Connection(ConnectionSettings settings) : settings_(std::move(settings)) {}

Connection::~Connection() { close(); }

void Connection::setSettings(ConnectionSettings settings)
{
    if (isOpen())
        throw DbError("Operation is not allowed when the object is open.", ErrorCode::Misuse);
    settings_ = std::move(settings);
}

void Connection::open()
{
    if (isOpen())
        return;
    if (settings_.engine == Engine::Postgres) {
        openServer();
        return;
    }
    const auto &path = settings_.file;
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        throw DbError("Could not find file '" + path.string() + "'.", ErrorCode::NotFound);
    // The engine tells first: only a file that is not a SQLite database, and
    // so cannot carry any of the engine's locks, is looked at as an Access file.
    if (!openSqlite(path))
        openAccess(path);
}

bool Connection::openSqlite(const std::filesystem::path &path)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    detail::DatabasePtr db(raw);
    if (rc != SQLITE_OK)
        throwError(db.get());
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 10000);
    try {
        // Reading the schema here tells a file that is not a database apart.
        checkDatabasePassword(db.get(), settings_.password);
    } catch (const DbError &e) {
        if (e.code() == ErrorCode::NotADatabase && access::detectFormat(path) != access::Format::NotAccess)
            return false;
        throw;
    }
    db_ = std::move(db);
    registeredFile_ = noteDatabaseOpened(path);
    try {
        readOnly_ = sqlite3_db_readonly(db_.get(), "main") == 1;
        if (!readOnly_)
            executeScript(settings_.journal == Journal::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
        executeScript("PRAGMA synchronous=FULL");
        if (autoCheckpoint_ >= 0)
            sqlite3_wal_autocheckpoint(db_.get(), autoCheckpoint_);
    } catch (...) {
        close();
        throw;
    }
    return true;
}

void Connection::openAccess(const std::filesystem::path &path)
{
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        throw sqliteError("out of memory", SQLITE_NOMEM);
    }
    db_.reset(raw);
    accessSnapshot_ = true;
    registeredFile_ = noteDatabaseOpened(path);
    try {
        loadAccessTables(path);
        executeScript("PRAGMA query_only=1");
        readOnly_ = true;
    } catch (const access::AccessError &e) {
        close();
        throw DbError(e.what());
    } catch (...) {
        close();
        throw;
    }
}

void Connection::close()
{
    cache_.clear();
    db_.reset();
    server_.reset();
    if (registeredFile_)
        noteDatabaseClosed(*registeredFile_);
    registeredFile_.reset();
    readOnly_ = false;
    accessSnapshot_ = false;
}

void Connection::setAutoCheckpoint(int pages)
{
    autoCheckpoint_ = pages;
    if (db_ && !readOnly_)
        sqlite3_wal_autocheckpoint(db_.get(), pages);
}

void Connection::checkpoint()
{
    // A server keeps its own write-ahead log.
    if (settings_.engine == Engine::Postgres)
        return;
    sqlite3 *db = handle();
    if (readOnly_)
        return;
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        throwError(db);
}

sqlite3 *Connection::handle()
{
    open();
    if (!db_) [[unlikely]]
        throw DbError("This needs a SQLite database; " + settings_.describe() + " is a server database.",
                      ErrorCode::Misuse);
    return db_.get();
}

sqlite3_stmt *Connection::cached(const std::string &sql)
{
    sqlite3 *db = handle();
    if (const auto it = cache_.find(sql); it != cache_.end()) {
        sqlite3_reset(it->second.get());
        sqlite3_clear_bindings(it->second.get());
        return it->second.get();
    }
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                           nullptr) != SQLITE_OK)
        throwError(db);
    detail::StatementPtr stmt(raw);
    if (!stmt)
        throw DbError("The statement is empty.", ErrorCode::Misuse);
    // The cache is the layer's own: no caller holds one of its statements
    // across a call, so it may be emptied whenever it grows too large.
    if (cache_.size() >= kStatementCacheSize)
        cache_.clear();
    return cache_.emplace(sql, std::move(stmt)).first->second.get();
}

std::int64_t Connection::execute(const Statement &statement)
{
    if (settings_.engine == Engine::Postgres)
        return executeOnServer(statement);
    sqlite3_stmt *stmt = cached(statement.sql);
    sqlite3 *db = db_.get();
    bindValues(db, stmt, statement.params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throwError(db);
    return sqlite3_changes64(db);
}

void Connection::executeScript(const std::string &sql)
{
    if (settings_.engine == Engine::Postgres) {
        server().execScript(pg::serverStatementText(sql));
        return;
    }
    sqlite3 *db = handle();
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw sqliteError(message, sqlite3_extended_errcode(db));
    }
}

bool Connection::inTransaction() const
{
    if (server_)
        return server_->inTransaction();
    return db_ && sqlite3_get_autocommit(db_.get()) == 0;
}

void Connection::backupTo(const std::filesystem::path &target)
{
    sqlite3 *source = handle();
    std::error_code ec;
    // An empty file stands ready for the copy (made and held by its caller);
    // any other file is never written over.
    if (std::filesystem::exists(target, ec) && std::filesystem::file_size(target, ec) != 0)
        throw DbError("The file '" + target.string() + "' already exists.");
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    detail::DatabasePtr destination(raw);
    if (rc != SQLITE_OK)
        throwError(destination.get(), target.string());
    sqlite3_backup *backup = sqlite3_backup_init(destination.get(), "main", source, "main");
    if (!backup)
        throwError(destination.get(), target.string());
    const int step = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
        const std::string message = sqlite3_errstr(step);
        destination.reset();
        std::filesystem::remove(target, ec);
        throw sqliteError(target.string() + ": " + message, step);
    }
}

void Connection::attach(const std::filesystem::path &file, std::string_view schemaName)
{
    if (!validSchemaName(schemaName))
        throw DbError("'" + std::string(schemaName) + "' is not a schema name.", ErrorCode::Misuse);
    execute(Statement("attach database ? as " + std::string(schemaName), {file.string()}));
}

void Connection::detach(std::string_view schemaName)
{
    if (!validSchemaName(schemaName))
        throw DbError("'" + std::string(schemaName) + "' is not a schema name.", ErrorCode::Misuse);
    executeScript("detach database " + std::string(schemaName));
}

// ---------------------------------------------------------------- prepared statement

Prepared::Prepared(Connection &connection, const std::string &sql) : connection_(connection)
{
    if (connection_.engine() == Engine::Postgres) {
        // Runs on the first step, with the values bound by then.
        server_ = std::make_unique<detail::ServerStatement>(sql);
        return;
    }
    sqlite3 *db = connection_.handle();
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        throwError(db);
    stmt_.reset(raw);
    if (!stmt_)
        throw DbError("The statement is empty.", ErrorCode::Misuse);
}

Prepared::~Prepared() = default;

void Prepared::bind(int index, std::string_view text)
{
    if (server_) {
        server_->bind(index, std::string(text));
        return;
    }
    if (sqlite3_bind_text(stmt_.get(), index + 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        throwError(connection_.db_.get());
}

void Prepared::bind(int index, std::int64_t value)
{
    if (server_) {
        server_->bind(index, std::to_string(value));
        return;
    }
    if (sqlite3_bind_int64(stmt_.get(), index + 1, value) != SQLITE_OK)
        throwError(connection_.db_.get());
}

void Prepared::bindNull(int index)
{
    if (server_) {
        server_->bind(index, std::nullopt);
        return;
    }
    if (sqlite3_bind_null(stmt_.get(), index + 1) != SQLITE_OK)
        throwError(connection_.db_.get());
}

void Prepared::bindAll(const std::vector<Value> &values)
{
    if (server_) {
        server_->bindAll(values);
        return;
    }
    bindValues(connection_.db_.get(), stmt_.get(), values);
}

std::int64_t Prepared::run()
{
    if (server_)
        return server_->run(connection_.server());
    while (step()) {
    }
    return sqlite3_changes64(connection_.db_.get());
}

bool Prepared::step()
{
    if (server_) [[unlikely]]
        return stepOnServer();
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    sqlite3_reset(stmt_.get());
    if (rc != SQLITE_DONE)
        throwError(connection_.db_.get());
    return false;
}

bool Prepared::stepOnServer() { return server_->step(connection_.server()); }

void Prepared::readBytesAsTheyAre()
{
    if (server_)
        server_->setBinaryRows();
}

void Prepared::reset()
{
    if (server_)
        server_->reset();
    else
        sqlite3_reset(stmt_.get());
}

int Prepared::columnCount() const
{
    if (server_)
        return server_->columnCount(connection_.server());
    return sqlite3_column_count(stmt_.get());
}

std::string Prepared::columnName(int column) const
{
    if (server_)
        return server_->columnName(connection_.server(), column);
    const char *name = sqlite3_column_name(stmt_.get(), column);
    return name ? name : "";
}

bool Prepared::isNull(int column) const
{
    if (server_) [[unlikely]]
        return server_->isNull(column);
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::string_view Prepared::text(int column) const
{
    if (server_) [[unlikely]]
        return server_->text(column);
    return columnText(stmt_.get(), column);
}

std::int64_t Prepared::integer(int column) const
{
    if (server_) [[unlikely]]
        return server_->integer(column);
    return sqlite3_column_int64(stmt_.get(), column);
}

// ---------------------------------------------------------------- transaction

Transaction::Transaction(Connection &connection) : connection_(connection)
{
    // SQLite takes the file's write lock at once, so that the transaction
    // never fails half-way for want of it; a server locks rows as they are
    // written (read committed), and a conflict shows as a retryable error.
    connection_.executeScript(connection_.engine() == Engine::Postgres ? "BEGIN" : "BEGIN IMMEDIATE");
    ++connection_.openTransactions_;
}

Transaction::~Transaction()
{
    --connection_.openTransactions_;
    if (!done_ && connection_.inTransaction()) {
        try {
            connection_.executeScript("ROLLBACK");
        } catch (const DbError &) {
            // The transaction is gone already (the engine rolled it back).
        }
    }
}

void Transaction::commit()
{
    // A server answers COMMIT of a transaction that failed with a rollback,
    // not an error: say so rather than report the writes as saved.
    if (connection_.server_ && connection_.server_->transactionFailed())
        throw DbError("The transaction failed and was rolled back.", ErrorCode::Other);
    connection_.executeScript("COMMIT");
    done_ = true;
}

} // namespace tavrin::db
