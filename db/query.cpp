#include "db/query.h"

#include "db/sqlite_internal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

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

std::optional<std::string> cellOf(sqlite3_stmt *stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return std::nullopt;
    return std::string(columnText(stmt, column));
}

} // namespace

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
    dropReadAhead();
}

void Query::dropReadAhead()
{
    aheadFrom_ = -1;
    ahead_.clear();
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
        throw DbError("Parameter parsing is off; the statement cannot take values.", ErrorCode::Misuse);
    keyed_ = !statement_.keySql.empty();
    if (connection_.engine() == Engine::Postgres) {
        try {
            openOnServer();
        } catch (...) {
            close();
            throw;
        }
        open_ = true;
        position_ = 0;
        return;
    }
    sqlite3 *db = connection_.handle();
    if (keyed_) {
        setColumns(connection_.cached(statement_.rowSql));
        sqlite3_stmt *stmt = connection_.cached(statement_.keySql);
        bindValues(db, stmt, statement_.params);
        int rc;
        if (statement_.packedKeys) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
                const void *blob = sqlite3_column_blob(stmt, 0);
                rowIds_.resize(bytes / sizeof(std::int64_t));
                if (!rowIds_.empty())
                    std::memcpy(rowIds_.data(), blob, rowIds_.size() * sizeof(std::int64_t));
                rc = sqlite3_step(stmt);
            }
        } else {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                rowIds_.push_back(sqlite3_column_int64(stmt, 0));
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            const DbError error = sqliteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
            close();
            throw error;
        }
    } else {
        sqlite3_stmt *stmt = connection_.cached(statement_.sql);
        bindValues(db, stmt, statement_.params);
        setColumns(stmt);
        const int n = static_cast<int>(columns_.size());
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                row[static_cast<std::size_t>(i)] = cellOf(stmt, i);
            rows_.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) {
            const DbError error = sqliteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
            close();
            throw error;
        }
    }
    open_ = true;
    position_ = 0;
}

std::int64_t Query::execute()
{
    close();
    if (!paramCheck_ && !statement_.params.empty())
        throw DbError("Parameter parsing is off; the statement cannot take values.", ErrorCode::Misuse);
    return connection_.execute(statement_);
}

void Query::requireOpen() const
{
    if (!open_)
        throw DbError(kQueryClosed, ErrorCode::Misuse);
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
    if (n != 1)
        dropReadAhead();
    const long long target = static_cast<long long>(position_) + n;
    bof_ = target < 0;
    position_ = static_cast<int>(std::clamp<long long>(target, 0, recordCount()));
}

void Query::moveTo(int record)
{
    requireOpen();
    dropReadAhead();
    bof_ = false;
    position_ = std::clamp(record, 0, recordCount());
}

void Query::readAhead(int count)
{
    requireOpen();
    dropReadAhead();
    if (keyed_ && connection_.engine() == Engine::Postgres)
        readOnServer(position_, count);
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
        throw DbError(kNoCurrentRecord, ErrorCode::Misuse);
    if (!keyed_)
        return rows_[static_cast<std::size_t>(position_)];
    if (connection_.engine() == Engine::Postgres) {
        if (aheadFrom_ < 0 || position_ < aheadFrom_ || position_ - aheadFrom_ >= static_cast<int>(ahead_.size()))
            readOnServer(position_, 1);
        return ahead_[static_cast<std::size_t>(position_ - aheadFrom_)];
    }
    if (cachedPosition_ != position_) {
        sqlite3_stmt *stmt = connection_.cached(statement_.rowSql);
        sqlite3_bind_int64(stmt, 1, rowIds_[static_cast<std::size_t>(position_)]);
        const int n = static_cast<int>(columns_.size());
        Row row(static_cast<std::size_t>(n));
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            for (int i = 0; i < n; ++i)
                row[static_cast<std::size_t>(i)] = cellOf(stmt, i);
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
            throw DbError("Item cannot be found in the collection corresponding to the requested name or ordinal.",
                          ErrorCode::Misuse);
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
