// The PostgreSQL side of the database layer: connections, statements and
// queries on a server database, through the libpq client (pg_connection.h).
// Statements are the callers' own, written with "?" placeholders; each runs
// as one round trip with its values bound (serverStatementText()).

#include "db/dialect.h"
#include "db/password.h"
#include "db/query.h"
#include "db/server_internal.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace tavrin::db {

// ---------------------------------------------------------------- settings

std::string ConnectionSettings::describe() const
{
    return engine == Engine::Postgres ? pg::describeConninfo(conninfo) : file.string();
}

bool isServerConninfo(const std::string &text)
{
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0)
        return true;
    std::error_code ec;
    return text.find('=') != std::string::npos && !std::filesystem::exists(text, ec);
}

namespace detail {

std::vector<pg::Param> serverParams(const std::vector<Value> &values)
{
    std::vector<pg::Param> params;
    params.reserve(values.size());
    for (const Value &v : values) {
        if (const auto *text = std::get_if<std::string>(&v))
            params.emplace_back(*text);
        else
            params.emplace_back(std::to_string(std::get<std::int64_t>(v)));
    }
    return params;
}

// ---------------------------------------------------------------- statement

ServerStatement::ServerStatement(const std::string &sql)
{
    text_ = pg::serverStatementText(sql, &placeholders_);
    params_.resize(static_cast<std::size_t>(placeholders_));
}

void ServerStatement::bind(int index, pg::Param value)
{
    if (index < 0 || index >= placeholders_)
        throw DbError("column index out of range", ErrorCode::Misuse);
    params_[static_cast<std::size_t>(index)] = std::move(value);
}

void ServerStatement::bindAll(const std::vector<Value> &values)
{
    if (static_cast<int>(values.size()) != placeholders_)
        throw DbError("The statement expects " + std::to_string(placeholders_) + " values but " +
                          std::to_string(values.size()) + " were given.",
                      ErrorCode::Misuse);
    params_ = serverParams(values);
}

bool ServerStatement::step(pg::PgConnection &server)
{
    if (!result_) {
        result_.emplace(server.exec(text_, params_, binaryRows_));
        row_ = -1;
        if (!columns_) {
            columns_.emplace();
            for (int i = 0; i < result_->columns(); ++i)
                columns_->emplace_back(result_->columnName(i));
        }
    }
    if (++row_ < result_->rows())
        return true;
    result_.reset();
    return false;
}

std::int64_t ServerStatement::run(pg::PgConnection &server)
{
    result_.reset();
    const std::int64_t changed = server.exec(text_, params_).changed();
    return changed;
}

int ServerStatement::columnCount(pg::PgConnection &server)
{
    if (!columns_)
        columns_ = server.columnNames(text_);
    return static_cast<int>(columns_->size());
}

std::string ServerStatement::columnName(pg::PgConnection &server, int column)
{
    if (column < 0 || column >= columnCount(server))
        return {};
    return (*columns_)[static_cast<std::size_t>(column)];
}

void ServerStatement::requireRow(int column) const
{
    if (!result_ || row_ < 0 || row_ >= result_->rows() || column < 0 || column >= result_->columns())
        throw DbError("No row or no such column.", ErrorCode::Misuse);
}

bool ServerStatement::isNull(int column) const
{
    requireRow(column);
    return result_->isNull(row_, column);
}

std::string_view ServerStatement::text(int column) const
{
    requireRow(column);
    return result_->text(row_, column);
}

std::int64_t ServerStatement::integer(int column) const
{
    requireRow(column);
    return result_->integer(row_, column);
}

} // namespace detail

// ---------------------------------------------------------------- connection

void Connection::openServer()
{
    auto server = std::make_unique<pg::PgConnection>(settings_.conninfo);
    detail::checkServerPassword(*server, settings_.password);
    server_ = std::move(server);
}

pg::PgConnection &Connection::server()
{
    // A connection the server lost is opened again for the next statement,
    // unless a transaction was under way on it: its writes are gone (the
    // server rolled them back), and its remaining statements must fail
    // rather than run on their own.
    if (server_ && server_->isBroken()) {
        if (openTransactions_ > 0)
            throw DbError("the connection to the PostgreSQL server was lost", ErrorCode::ConnectionLost);
        close();
    }
    open();
    if (!server_)
        throw DbError("This needs a server database; " + settings_.describe() + " is a SQLite file.",
                      ErrorCode::Misuse);
    return *server_;
}

std::int64_t Connection::executeOnServer(const Statement &statement)
{
    detail::ServerStatement s(statement.sql);
    s.bindAll(statement.params);
    return s.run(server());
}

// ---------------------------------------------------------------- query

void Query::setColumns(std::vector<std::string> names)
{
    columns_ = std::move(names);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        columnIndex_.emplace(columns_[i], i);
}

namespace {

// The row ids of rows read as (row id, whole number or null), in the order of
// the number: a null below every number, ties by row id.
std::vector<std::int64_t> sortedRowIds(const pg::Result &keys, bool descending)
{
    struct Key {
        bool hasNumber;
        std::int64_t number;
        std::int64_t rowid;
    };
    std::vector<Key> rows;
    rows.reserve(static_cast<std::size_t>(keys.rows()));
    for (int i = 0; i < keys.rows(); ++i) {
        const bool hasNumber = !keys.isNull(i, 1);
        rows.push_back({hasNumber, hasNumber ? keys.integer(i, 1) : 0, keys.integer(i, 0)});
    }
    std::sort(rows.begin(), rows.end(), [descending](const Key &a, const Key &b) {
        if (a.hasNumber != b.hasNumber) // a null below every number
            return descending ? a.hasNumber : b.hasNumber;
        if (a.number != b.number)
            return descending ? a.number > b.number : a.number < b.number;
        return a.rowid < b.rowid;
    });
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const Key &row : rows)
        ids.push_back(row.rowid);
    return ids;
}

} // namespace

void Query::openOnServer()
{
    pg::PgConnection &server = connection_.server();
    if (keyed_) {
        if (statement_.packedKeys)
            throw DbError("A packed list of row ids needs a SQLite database.", ErrorCode::Misuse);
        setColumns(server.columnNames(pg::serverStatementText(statement_.rowSql)));
        if (!statement_.unorderedKeySql.empty()) {
            rowIds_ = sortedRowIds(server.exec(pg::serverStatementText(statement_.unorderedKeySql),
                                               detail::serverParams(statement_.params), true),
                                   statement_.keysDescending);
            return;
        }
        const pg::Result keys =
            server.exec(pg::serverStatementText(statement_.keySql), detail::serverParams(statement_.params));
        rowIds_.reserve(static_cast<std::size_t>(keys.rows()));
        for (int i = 0; i < keys.rows(); ++i)
            rowIds_.push_back(keys.integer(i, 0));
        return;
    }
    const pg::Result result =
        server.exec(pg::serverStatementText(statement_.sql), detail::serverParams(statement_.params));
    std::vector<std::string> names;
    for (int i = 0; i < result.columns(); ++i)
        names.emplace_back(result.columnName(i));
    setColumns(std::move(names));
    rows_.reserve(static_cast<std::size_t>(result.rows()));
    for (int r = 0; r < result.rows(); ++r) {
        Row row(columns_.size());
        for (int i = 0; i < result.columns(); ++i)
            if (!result.isNull(r, i))
                row[static_cast<std::size_t>(i)] = std::string(result.text(r, i));
        rows_.push_back(std::move(row));
    }
}

void Query::readOnServer(int from, int count) const
{
    const int end = std::min(recordCount(), from + std::max(count, 0));
    const auto ids = std::span<const std::int64_t>(rowIds_).subspan(static_cast<std::size_t>(from),
                                                                    static_cast<std::size_t>(std::max(end - from, 0)));
    const Statement read("select * from " + statement_.keyedTable + " where " + inNumberList(connection_, "rowid"),
                         {listValue(ids)});
    const pg::Result result =
        connection_.server().exec(pg::serverStatementText(read.sql), detail::serverParams(read.params));
    // The rows in the order of the ids; a row deleted since the result was
    // opened reads as all nulls.
    int idColumn = -1;
    for (int i = 0; i < result.columns(); ++i)
        if (result.columnName(i) == "rowid")
            idColumn = i;
    std::unordered_map<std::int64_t, int> found;
    for (int r = 0; idColumn >= 0 && r < result.rows(); ++r)
        found.emplace(result.integer(r, idColumn), r);
    ahead_.assign(ids.size(), Row(columns_.size()));
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const auto at = found.find(ids[k]);
        if (at == found.end())
            continue;
        for (int i = 0; i < result.columns() && i < static_cast<int>(columns_.size()); ++i)
            if (!result.isNull(at->second, i))
                ahead_[k][static_cast<std::size_t>(i)] = std::string(result.text(at->second, i));
    }
    aheadFrom_ = from;
}

} // namespace tavrin::db
