#include "bench/raw_sqlite.h"

#include <stdexcept>
#include <utility>

namespace tavrin::bench {
namespace {

[[noreturn]] void fail(sqlite3 *db, std::string_view what)
{
    throw std::runtime_error("raw SQLite: " + std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no handle"));
}

sqlite3 *openFile(const std::filesystem::path &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw std::runtime_error("raw SQLite: cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db, 10000);
    // The same durability as the layer: WAL with full synchronous commits.
    for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            throw std::runtime_error(std::string("raw SQLite: ") + pragma + ": " + message);
        }
    }
    return db;
}

} // namespace

std::string quoteName(std::string_view table)
{
    std::string out = "\"";
    for (char c : table) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

RawStatement::RawStatement(sqlite3 *db, const std::string &sql) : db_(db)
{
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK)
        fail(db, "prepare " + sql);
}

RawStatement::~RawStatement() { sqlite3_finalize(stmt_); }

RawStatement::RawStatement(RawStatement &&other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr))
{
}

RawStatement &RawStatement::bind(const std::vector<RawValue> &values)
{
    sqlite3_reset(stmt_);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        int rc;
        if (const auto *text = std::get_if<std::string>(&values[i]))
            rc = sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_int64(stmt_, index, std::get<std::int64_t>(values[i]));
        if (rc != SQLITE_OK)
            fail(db_, "bind");
    }
    return *this;
}

RowsRead RawStatement::readRows()
{
    RowsRead read;
    const int columns = sqlite3_column_count(stmt_);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        ++read.rows;
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_text(stmt_, i))
                read.bytes += sqlite3_column_bytes(stmt_, i);
        }
    }
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        fail(db_, "step");
    return read;
}

std::int64_t RawStatement::scalar(std::vector<std::int64_t> *more)
{
    std::int64_t value = 0;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt_, 0);
        if (more) {
            more->clear();
            for (int i = 1; i < sqlite3_column_count(stmt_); ++i)
                more->push_back(sqlite3_column_int64(stmt_, i));
        }
    }
    sqlite3_reset(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(db_, "step");
    return value;
}

std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> RawStatement::numberPairs()
{
    std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> rows;
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
        std::optional<std::int64_t> first;
        if (sqlite3_column_type(stmt_, 0) != SQLITE_NULL)
            first = sqlite3_column_int64(stmt_, 0);
        rows.emplace_back(first, sqlite3_column_int64(stmt_, 1));
    }
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        fail(db_, "step");
    return rows;
}

std::int64_t RawStatement::run()
{
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        fail(db_, "step");
    return sqlite3_changes64(db_);
}

RawDatabase::RawDatabase(const std::filesystem::path &file)
    : db_(openFile(file)), begin_(db_, "BEGIN IMMEDIATE"), commit_(db_, "COMMIT")
{
}

RawDatabase::~RawDatabase()
{
    // The statements are finalized by their own destructors, which run after
    // this body: close_v2 waits for them.
    sqlite3_close_v2(db_);
}

void RawDatabase::exec(const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw std::runtime_error("raw SQLite: " + sql + ": " + message);
    }
}

} // namespace tavrin::bench
