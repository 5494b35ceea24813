#include "catalogue/database.h"

#include "catalogue/access_reader.h"
#include "catalogue/collections.h"
#include "catalogue/password.h"
#include "catalogue/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tavrin::db {
namespace {

constexpr const char *kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record.";
constexpr const char *kQueryClosed = "Operation is not allowed when the object is closed.";

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

// ---------------------------------------------------------------- settings

ConnectionSettings parseConnectionString(std::string_view text)
{
    ConnectionSettings settings;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eq = text.find('=', pos);
        if (eq == std::string_view::npos)
            break;
        const std::string key = lowerAscii(trim(text.substr(pos, eq - pos)));
        std::size_t valueStart = eq + 1;
        while (valueStart < text.size() && text[valueStart] == ' ')
            ++valueStart;
        std::string value;
        std::size_t next;
        if (valueStart < text.size() && (text[valueStart] == '"' || text[valueStart] == '\'')) {
            // A quoted value may hold ";"; a doubled quote stands for one.
            const char quote = text[valueStart];
            std::size_t i = valueStart + 1;
            for (; i < text.size(); ++i) {
                if (text[i] == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        value += quote;
                        ++i;
                        continue;
                    }
                    break;
                }
                value += text[i];
            }
            next = text.find(';', i);
        } else {
            next = text.find(';', valueStart);
            value = trim(text.substr(valueStart, next == std::string_view::npos ? std::string_view::npos
                                                                                : next - valueStart));
        }
        if (key == "data source")
            settings.dataSource = value;
        else if (key == "jet oledb:database password")
            settings.password = value;
        if (next == std::string_view::npos)
            break;
        pos = next + 1;
    }
    return settings;
}

namespace {
std::string quoteValue(const std::string &value)
{
    if (value.find_first_of(";\"'") == std::string::npos && value == trim(value))
        return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}
} // namespace

std::string catalogueConnectionString(const std::filesystem::path &file, const std::string &password)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + quoteValue(file.string()) +
           ";Mode=Share Deny None;Extended Properties=;Jet OLEDB:System database=;Jet OLEDB:Registry Path=;"
           "Jet OLEDB:Database Password=" +
           quoteValue(password) +
           ";Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
           "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=;"
           "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
           "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
           "Jet OLEDB:SFP=False";
}

std::string resultConnectionString(const std::filesystem::path &file)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + quoteValue(file.string()) +
           ";Mode=Share Deny None;Extended Properties=;Jet OLEDB:System database=;Jet OLEDB:Registry Path=;"
           "Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
           "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=;"
           "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
           "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
           "Jet OLEDB:SFP=False";
}

// ---------------------------------------------------------------- names

bool isKnownTable(std::string_view table)
{
    static const std::string_view own[] = {schema::kCollectionsTable, schema::kClassTable, schema::kHoldingsTable,
                                           schema::kResultTable, schema::kSavedListTable};
    return isCollectionTable(table) || std::find(std::begin(own), std::end(own), table) != std::end(own);
}

std::string quoteTable(std::string_view table)
{
    if (!isKnownTable(table))
        throw DbError("The table '" + std::string(table) + "' is not a table of the catalogue.");
    return quoteIdentifier(table);
}

Statement selectRows(std::string_view table, std::string where, std::vector<Value> params, std::string order)
{
    const std::string quoted = quoteTable(table);
    std::string tail;
    if (!where.empty())
        tail += " " + where;
    if (!order.empty())
        tail += " " + order;
    Statement s("select * from " + quoted + tail, std::move(params));
    s.keySql = "select rowid from " + quoted + tail;
    s.rowSql = "select * from " + quoted + " where rowid = ?";
    return s;
}

// ---------------------------------------------------------------- errors and binding

void throwError(sqlite3 *db, std::string_view context)
{
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    if (!context.empty())
        message = std::string(context) + ": " + message;
    throw DbError(message);
}

void bindValues(sqlite3 *db, sqlite3_stmt *stmt, const std::vector<Value> &params)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size()))
        throw DbError("The statement expects " + std::to_string(expected) + " values but " +
                      std::to_string(params.size()) + " were given.");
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

void createDatabaseFile(const std::filesystem::path &path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        throw DbError("The file '" + path.string() + "' already exists.");
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    // An empty file is a valid database; writing the header makes it one on disk.
    if (rc == SQLITE_OK && sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_close_v2(db);
        return;
    }
    if (db)
        message = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throw DbError(message);
}

// ---------------------------------------------------------------- connection

Connection::Connection(std::string connectionString) { setConnectionString(std::move(connectionString)); }

Connection::~Connection() { close(); }

void Connection::setConnectionString(std::string connectionString)
{
    if (isOpen())
        throw DbError("Operation is not allowed when the object is open.");
    connectionString_ = std::move(connectionString);
    settings_ = parseConnectionString(connectionString_);
}

void Connection::open()
{
    if (isOpen())
        return;
    const auto &path = settings_.dataSource;
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        throw DbError("Could not find file '" + path.string() + "'.");
    if (access::detectFormat(path) != access::Format::NotAccess)
        openAccess(path);
    else
        openSqlite(path);
}

void Connection::openSqlite(const std::filesystem::path &path)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw DbError(message);
    }
    db_ = db;
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 10000);
        // Reading the schema here tells a file that is not a database apart.
        checkDatabasePassword(db_, settings_.password.value_or(std::string()));
        readOnly_ = sqlite3_db_readonly(db_, "main") == 1;
        if (!readOnly_)
            executeScript("PRAGMA journal_mode=WAL");
        executeScript("PRAGMA synchronous=FULL");
        if (autoCheckpoint_ >= 0)
            sqlite3_wal_autocheckpoint(db_, autoCheckpoint_);
    } catch (...) {
        close();
        throw;
    }
}

void Connection::openAccess(const std::filesystem::path &path)
{
    access::AccessFile file = [&] {
        try {
            return access::AccessFile(path);
        } catch (const access::AccessError &e) {
            throw DbError(e.what());
        }
    }();
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        close();
        throw DbError("out of memory");
    }
    try {
        executeScript("BEGIN");
        for (const std::string &name : file.tableNames()) {
            const access::Table table = file.readTable(name);
            if (table.columns.empty())
                continue;
            std::string create = "CREATE TABLE " + quoteIdentifier(name) + " (";
            std::string insert = "INSERT INTO " + quoteIdentifier(name) + " VALUES (";
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                const auto &column = table.columns[i];
                create += (i ? ", " : "") + quoteIdentifier(column.name) + (column.integer ? " INTEGER" : " TEXT");
                if (column.name == schema::kClassNumber)
                    create += " COLLATE NOCASE";
                insert += i ? ", ?" : "?";
            }
            executeScript(create + ")");
            sqlite3_stmt *stmt = prepare(insert + ")");
            for (const auto &row : table.rows) {
                sqlite3_reset(stmt);
                for (std::size_t i = 0; i < row.size(); ++i) {
                    const int index = static_cast<int>(i) + 1;
                    if (!row[i])
                        sqlite3_bind_null(stmt, index);
                    else
                        sqlite3_bind_text(stmt, index, row[i]->data(), static_cast<int>(row[i]->size()),
                                          SQLITE_TRANSIENT);
                }
                if (sqlite3_step(stmt) != SQLITE_DONE)
                    throwError(db_);
            }
            sqlite3_reset(stmt);
        }
        executeScript("COMMIT");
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
    for (auto &[sql, stmt] : cache_)
        sqlite3_finalize(stmt);
    cache_.clear();
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    readOnly_ = false;
}

void Connection::setAutoCheckpoint(int pages)
{
    autoCheckpoint_ = pages;
    if (db_ && !readOnly_)
        sqlite3_wal_autocheckpoint(db_, pages);
}

void Connection::checkpoint()
{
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
    return db_;
}

sqlite3_stmt *Connection::prepare(const std::string &sql)
{
    sqlite3 *db = handle();
    if (const auto it = cache_.find(sql); it != cache_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
        throwError(db);
    if (!stmt)
        throw DbError("The statement is empty.");
    if (cache_.size() >= 64) {
        for (auto &[s, cached] : cache_)
            sqlite3_finalize(cached);
        cache_.clear();
    }
    cache_.emplace(sql, stmt);
    return stmt;
}

std::int64_t Connection::execute(const Statement &statement)
{
    sqlite3_stmt *stmt = prepare(statement.sql);
    bindValues(db_, stmt, statement.params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        throwError(db_);
    return sqlite3_changes64(db_);
}

void Connection::executeScript(const std::string &sql)
{
    sqlite3 *db = handle();
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw DbError(message);
    }
}

// ---------------------------------------------------------------- transaction

Transaction::Transaction(Connection &connection) : connection_(connection)
{
    connection_.executeScript("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!done_ && connection_.isOpen()) {
        try {
            connection_.executeScript("ROLLBACK");
        } catch (const DbError &) {
            // The transaction is gone already (the engine rolled it back).
        }
    }
}

void Transaction::commit()
{
    connection_.executeScript("COMMIT");
    done_ = true;
}

// ---------------------------------------------------------------- query

Query::Query(Connection &connection) : connection_(connection) {}

Query::~Query() = default;

void Query::close()
{
    open_ = false;
    keyed_ = false;
    position_ = 0;
    bof_ = false;
    columns_.clear();
    columnIndex_.clear();
    rowIds_.clear();
    rows_.clear();
    cachedPosition_ = -1;
    cachedRow_.clear();
}

void Query::setStatement(Statement statement)
{
    close();
    statement_ = std::move(statement);
}

void Query::bind(std::string value) { statement_.params.emplace_back(std::move(value)); }

void Query::setColumns(sqlite3_stmt *stmt)
{
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        columns_.emplace_back(sqlite3_column_name(stmt, i));
        columnIndex_.emplace(columns_.back(), static_cast<std::size_t>(i));
    }
}

void Query::open()
{
    close();
    if (!paramCheck_ && !statement_.params.empty())
        throw DbError("Parameter parsing is off; the statement cannot take values.");
    sqlite3 *db = connection_.handle();
    keyed_ = !statement_.keySql.empty();
    if (keyed_) {
        setColumns(connection_.prepare(statement_.rowSql));
        sqlite3_stmt *stmt = connection_.prepare(statement_.keySql);
        bindValues(db, stmt, statement_.params);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            rowIds_.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            const std::string message = sqlite3_errmsg(db);
            close();
            throw DbError(message);
        }
    } else {
        sqlite3_stmt *stmt = connection_.prepare(statement_.sql);
        bindValues(db, stmt, statement_.params);
        setColumns(stmt);
        const int n = static_cast<int>(columns_.size());
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_type(stmt, i) != SQLITE_NULL) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                    row[static_cast<std::size_t>(i)].emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
                }
            }
            rows_.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            const std::string message = sqlite3_errmsg(db);
            close();
            throw DbError(message);
        }
    }
    open_ = true;
    position_ = 0;
}

std::int64_t Query::execute()
{
    close();
    if (!paramCheck_ && !statement_.params.empty())
        throw DbError("Parameter parsing is off; the statement cannot take values.");
    return connection_.execute(statement_);
}

void Query::requireOpen() const
{
    if (!open_)
        throw DbError(kQueryClosed);
}

int Query::recordCount() const
{
    requireOpen();
    return static_cast<int>(keyed_ ? rowIds_.size() : rows_.size());
}

int Query::position() const
{
    requireOpen();
    return position_;
}

bool Query::eof() const { return !open_ || position_ >= recordCount(); }
bool Query::bof() const { return !open_ || bof_ || recordCount() == 0; }

void Query::first() { moveTo(0); }
void Query::next() { moveBy(1); }
void Query::previous() { moveBy(-1); }

void Query::moveBy(int n)
{
    requireOpen();
    const long long target = static_cast<long long>(position_) + n;
    bof_ = target < 0;
    position_ = static_cast<int>(std::clamp<long long>(target, 0, recordCount()));
}

void Query::moveTo(int record)
{
    requireOpen();
    bof_ = false;
    position_ = std::clamp(record, 0, recordCount());
}

std::vector<std::string> Query::columnNames() const
{
    requireOpen();
    return columns_;
}


const Query::Row &Query::currentRow() const
{
    requireOpen();
    if (bof_ || position_ >= recordCount())
        throw DbError(kNoCurrentRecord);
    if (!keyed_)
        return rows_[static_cast<std::size_t>(position_)];
    if (cachedPosition_ != position_) {
        sqlite3_stmt *stmt = connection_.prepare(statement_.rowSql);
        sqlite3_bind_int64(stmt, 1, rowIds_[static_cast<std::size_t>(position_)]);
        const int n = static_cast<int>(columns_.size());
        Row row(static_cast<std::size_t>(n));
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            for (int i = 0; i < n; ++i)
                if (sqlite3_column_type(stmt, i) != SQLITE_NULL) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                    row[static_cast<std::size_t>(i)].emplace(text,
                                                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
                }
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throwError(connection_.handle());
        // A row deleted since the result was opened reads as all nulls.
        cachedRow_ = std::move(row);
        cachedPosition_ = position_;
    }
    return cachedRow_;
}

const std::optional<std::string> &Query::cell(std::string_view column) const
{
    const Row &row = currentRow();
    auto it = columnIndex_.find(column);
    if (it == columnIndex_.end()) {
        // Column names ignore the case of Latin letters, as the engine's do.
        const std::string wanted = lowerAscii(column);
        it = std::find_if(columnIndex_.begin(), columnIndex_.end(),
                          [&](const auto &entry) { return lowerAscii(entry.first) == wanted; });
        if (it == columnIndex_.end())
            throw DbError("Item cannot be found in the collection corresponding to the requested name or ordinal.");
    }
    return row[it->second];
}

std::string Query::text(std::string_view column) const
{
    const auto &value = cell(column);
    return value ? *value : std::string();
}

std::int64_t Query::integer(std::string_view column) const
{
    const auto &value = cell(column);
    if (!value)
        return 0;
    std::int64_t n = 0;
    const char *begin = value->data();
    const char *end = begin + value->size();
    while (begin < end && *begin == ' ')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, n);
    if (ec != std::errc() || ptr == begin)
        throw DbError("The value '" + *value + "' of " + std::string(column) + " is not a number.");
    return n;
}

bool Query::isNull(std::string_view column) const { return !cell(column).has_value(); }

} // namespace tavrin::db
