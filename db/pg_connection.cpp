#include "db/pg_connection.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <exception>

namespace tavrin::pg {

db::ErrorCode errorCodeOfSqlstate(std::string_view sqlstate)
{
    using db::ErrorCode;
    if (sqlstate == "40001")
        return ErrorCode::SerializationFailure;
    if (sqlstate == "40P01")
        return ErrorCode::Deadlock;
    if (sqlstate == "55P03")
        return ErrorCode::Busy;
    if (sqlstate == "28P01" || sqlstate == "28000")
        return ErrorCode::WrongPassword;
    if (sqlstate == "25006")
        return ErrorCode::ReadOnly;
    if (sqlstate == "53100")
        return ErrorCode::Full;
    if (sqlstate == "53200")
        return ErrorCode::OutOfMemory;
    if (sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03")
        return ErrorCode::ConnectionLost;
    if (sqlstate == "3D000")
        return ErrorCode::NotFound;
    if (sqlstate.size() == 5) {
        const std::string_view sqlClass = sqlstate.substr(0, 2);
        if (sqlClass == "08")
            return ErrorCode::ConnectionLost;
        if (sqlClass == "23")
            return ErrorCode::Constraint;
        if (sqlClass == "58" || sqlClass == "XX")
            return ErrorCode::IoError;
    }
    return ErrorCode::Other;
}

// ---------------------------------------------------------------- result

Result::Result(pg_result *result) : result_(result) {}
Result::~Result() { PQclear(result_); }
Result::Result(Result &&other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Result &Result::operator=(Result &&other) noexcept
{
    if (this != &other) {
        PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

int Result::rows() const { return PQntuples(result_); }
int Result::columns() const { return PQnfields(result_); }
bool Result::isNull(int row, int column) const { return PQgetisnull(result_, row, column) == 1; }

std::string_view Result::text(int row, int column) const
{
    // A truth value (exists, a comparison) reads as 1 or 0, as it does from a
    // SQLite file, where it is a number.
    constexpr Oid kBooleanType = 16;
    if (PQftype(result_, column) == kBooleanType && !PQgetisnull(result_, row, column))
        return *PQgetvalue(result_, row, column) == 't' ? "1" : "0";
    return {PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

std::int64_t Result::integer(int row, int column) const
{
    const std::string_view t = text(row, column);
    std::int64_t value = 0;
    if (PQfformat(result_, column) == 1) {
        // A whole number in binary: two, four or eight bytes, high byte first.
        if (t.size() == 2 || t.size() == 4 || t.size() == 8) {
            std::uint64_t bits = static_cast<unsigned char>(t[0]) & 0x80 ? ~std::uint64_t{0} : 0;
            for (const char c : t)
                bits = bits << 8 | static_cast<unsigned char>(c);
            value = static_cast<std::int64_t>(bits);
        }
        return value;
    }
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

std::string_view Result::columnName(int column) const
{
    const char *name = PQfname(result_, column);
    return name ? name : "";
}

std::int64_t Result::changed() const
{
    const std::string_view t = PQcmdTuples(result_);
    std::int64_t value = 0;
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}

// ---------------------------------------------------------------- connection

PgConnection::PgConnection(const std::string &conninfo)
{
    // The text is read as a connection string or URI ("dbname" expanded),
    // and the session speaks UTF-8 whatever the server's default.
    const char *keywords[] = {"dbname", "client_encoding", "application_name", nullptr};
    const char *values[] = {conninfo.c_str(), "UTF8", programConnectionName().c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_)
        throw db::DbError("out of memory", db::ErrorCode::OutOfMemory);
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn_);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        const bool password = message.find("password") != std::string::npos;
        PQfinish(conn_);
        throw db::DbError("cannot connect to the PostgreSQL server: " + message,
                          password ? db::ErrorCode::WrongPassword : db::ErrorCode::CannotOpen);
    }
    // The server's notices ("... does not exist, skipping") are not errors;
    // the program reports what matters itself.
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

const std::string &programConnectionName()
{
    static const std::string name = [] {
        std::random_device device;
        const std::uint64_t n = (std::uint64_t{device()} << 32) ^ device();
        char text[32];
        std::snprintf(text, sizeof text, "tavrin %016llx", static_cast<unsigned long long>(n));
        return std::string(text);
    }();
    return name;
}

bool PgConnection::isBroken()
{
    if (PQstatus(conn_) == CONNECTION_BAD)
        return true;
    // Between statements, what the server sent is read without waiting
    // (libpq's socket does not block): a server that closed the connection
    // (a restart, a terminated session) shows here, before a statement is
    // sent into nothing.
    // The second read sees the end of a connection whose last words (the
    // server's notice that it ends the session) the first one read.
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE && (!PQconsumeInput(conn_) || !PQconsumeInput(conn_)))
        return true;
    return PQstatus(conn_) == CONNECTION_BAD;
}

int PgConnection::socket() const { return PQsocket(conn_); }

std::vector<Notification> PgConnection::takeNotifications()
{
    if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK)
        throw db::DbError("the connection to the PostgreSQL server was lost", db::ErrorCode::ConnectionLost);
    std::vector<Notification> out;
    while (PGnotify *n = PQnotifies(conn_)) {
        out.push_back({n->relname ? n->relname : "", n->extra ? n->extra : ""});
        PQfreemem(n);
    }
    return out;
}

std::string PgConnection::describe() const
{
    std::string host = PQhost(conn_) ? PQhost(conn_) : "";
    return std::string("postgresql database ") + PQdb(conn_) + " (user " + PQuser(conn_) + ", host " + host + ")";
}

void PgConnection::fail(std::string_view context, pg_result *result)
{
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        message = PQerrorMessage(conn_);
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    db::ErrorCode code = state ? errorCodeOfSqlstate(state) : db::ErrorCode::Other;
    if (!state && PQstatus(conn_) == CONNECTION_BAD)
        code = db::ErrorCode::ConnectionLost;
    PQclear(result);
    if (!context.empty())
        message = std::string(context) + ": " + message;
    throw db::DbError(message, code);
}

Result PgConnection::exec(const std::string &sql, const std::vector<Param> &params, bool binaryRows)
{
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const Param &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    pg_result *result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, binaryRows ? 1 : 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail({}, result);
    return Result(result);
}

void PgConnection::execScript(const std::string &sql)
{
    pg_result *result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail({}, result);
    PQclear(result);
}

std::vector<std::string> PgConnection::columnNames(const std::string &sql)
{
    // The unnamed statement: prepared, described and replaced by the next one.
    pg_result *prepared = PQprepare(conn_, "", sql.c_str(), 0, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
        fail({}, prepared);
    PQclear(prepared);
    pg_result *description = PQdescribePrepared(conn_, "");
    if (PQresultStatus(description) != PGRES_COMMAND_OK)
        fail({}, description);
    const Result result(description);
    std::vector<std::string> names;
    for (int i = 0; i < result.columns(); ++i)
        names.emplace_back(result.columnName(i));
    return names;
}

bool PgConnection::inTransaction() const
{
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool PgConnection::transactionFailed() const { return PQtransactionStatus(conn_) == PQTRANS_INERROR; }

std::int64_t PgConnection::copyIn(const std::string &copySql, const std::function<bool(std::string &)> &next)
{
    pg_result *start = PQexec(conn_, copySql.c_str());
    if (PQresultStatus(start) != PGRES_COPY_IN)
        fail({}, start);
    PQclear(start);
    std::string piece;
    std::string abandoned;
    std::exception_ptr producerError;
    try {
        while (true) {
            piece.clear();
            if (!next(piece))
                break;
            if (!piece.empty() && PQputCopyData(conn_, piece.data(), static_cast<int>(piece.size())) != 1)
                fail("COPY");
        }
    } catch (const std::exception &e) {
        abandoned = e.what();
        producerError = std::current_exception();
    } catch (...) {
        producerError = std::current_exception();
    }
    if (producerError && abandoned.empty())
        abandoned = "the copy was abandoned";
    // An error of the producer ends the COPY with an error, so that the
    // server keeps none of its rows; the producer's exception goes on.
    if (PQputCopyEnd(conn_, producerError ? abandoned.c_str() : nullptr) != 1)
        fail("COPY");
    pg_result *end = PQgetResult(conn_);
    const bool ok = PQresultStatus(end) == PGRES_COMMAND_OK;
    std::int64_t rows = 0;
    if (ok)
        rows = Result(end).changed();
    else if (!producerError)
        fail({}, end);
    else
        PQclear(end);
    while (pg_result *rest = PQgetResult(conn_))
        PQclear(rest);
    if (producerError)
        std::rethrow_exception(producerError);
    return rows;
}

void PgConnection::copyOut(const std::string &copySql, const std::function<void(std::string_view)> &line)
{
    pg_result *start = PQexec(conn_, copySql.c_str());
    if (PQresultStatus(start) != PGRES_COPY_OUT)
        fail({}, start);
    PQclear(start);
    while (true) {
        char *buffer = nullptr;
        const int n = PQgetCopyData(conn_, &buffer, 0);
        if (n == -1)
            break;
        if (n == -2)
            fail("COPY");
        std::string_view data(buffer, static_cast<std::size_t>(n));
        if (!data.empty() && data.back() == '\n')
            data.remove_suffix(1);
        try {
            line(data);
        } catch (...) {
            PQfreemem(buffer);
            // Drain the rest so that the connection stays usable.
            while (PQgetCopyData(conn_, &buffer, 0) > 0)
                PQfreemem(buffer);
            while (pg_result *rest = PQgetResult(conn_))
                PQclear(rest);
            throw;
        }
        PQfreemem(buffer);
    }
    pg_result *end = PQgetResult(conn_);
    if (PQresultStatus(end) != PGRES_COMMAND_OK)
        fail({}, end);
    PQclear(end);
    while (pg_result *rest = PQgetResult(conn_))
        PQclear(rest);
}

// ---------------------------------------------------------------- text

std::string describeConninfo(const std::string &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return "postgresql database (a connection string that cannot be read)";
    }
    std::string text = "postgresql database";
    std::string details;
    for (const PQconninfoOption *o = options; o->keyword; ++o) {
        const std::string_view keyword = o->keyword;
        if (!o->val || !*o->val)
            continue;
        if (keyword == "dbname")
            text += std::string(" ") + o->val;
        else if (keyword == "host" || keyword == "hostaddr" || keyword == "port" || keyword == "user" ||
                 keyword == "service")
            details += (details.empty() ? "" : ", ") + std::string(keyword) + " " + o->val;
    }
    PQconninfoFree(options);
    return details.empty() ? text : text + " (" + details + ")";
}

namespace {

bool nameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

} // namespace

std::string serverStatementText(std::string_view sql, int *placeholders)
{
    std::string out;
    out.reserve(sql.size() + 16);
    int count = 0;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Copies sql[i] up to and including the end delimiter (or the end of the text).
    auto copyThrough = [&](std::string_view end, std::size_t from) {
        const std::size_t at = sql.find(end, from);
        const std::size_t stop = at == std::string_view::npos ? n : at + end.size();
        out.append(sql.substr(i, stop - i));
        i = stop;
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(sql[i]);
        if (c == '\'' || c == '"') {
            // Quoted text or a quoted name; a doubled quote stays inside.
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == static_cast<char>(c)) {
                    if (j + 1 < n && sql[j + 1] == static_cast<char>(c)) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const std::size_t stop = j < n ? j + 1 : n;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            copyThrough("\n", i + 2);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            copyThrough("*/", i + 2);
        } else if (c == '$' && i + 1 < n && !(sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
            // A dollar-quoted body ($$ ... $$ or $tag$ ... $tag$) stays as written.
            std::size_t j = i + 1;
            while (j < n && sql[j] != '$' && nameChar(static_cast<unsigned char>(sql[j])))
                ++j;
            if (j < n && sql[j] == '$') {
                const std::string_view tag = sql.substr(i, j + 1 - i);
                copyThrough(tag, j + 1);
            } else {
                out += sql[i++];
            }
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++count);
            ++i;
        } else if (c >= '0' && c <= '9') {
            // A number (1, 2.5, 1e5) is never a name.
            std::size_t j = i;
            while (j < n && (nameChar(static_cast<unsigned char>(sql[j])) || sql[j] == '.'))
                ++j;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (nameStart(c)) {
            std::size_t j = i;
            bool wide = false;
            while (j < n && nameChar(static_cast<unsigned char>(sql[j]))) {
                wide = wide || static_cast<unsigned char>(sql[j]) >= 0x80;
                ++j;
            }
            const std::string_view name = sql.substr(i, j - i);
            if (wide) {
                out += '"';
                out.append(name);
                out += '"';
            } else {
                out.append(name);
            }
            i = j;
        } else {
            out += sql[i++];
        }
    }
    if (placeholders)
        *placeholders = count;
    return out;
}

void appendCopyField(std::string &line, const std::optional<std::string_view> &value)
{
    if (!value) {
        line += "\\N";
        return;
    }
    for (char c : *value) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

std::vector<std::optional<std::string>> splitCopyLine(std::string_view line)
{
    std::vector<std::optional<std::string>> fields;
    std::string field;
    bool null = false;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\t') {
            fields.push_back(null ? std::nullopt : std::optional<std::string>(std::move(field)));
            field.clear();
            null = false;
            continue;
        }
        const char c = line[i];
        if (c != '\\' || i + 1 == line.size()) {
            field += c;
            continue;
        }
        const char e = line[++i];
        switch (e) {
        case 'N':
            null = true;
            break;
        case 't':
            field += '\t';
            break;
        case 'n':
            field += '\n';
            break;
        case 'r':
            field += '\r';
            break;
        case 'b':
            field += '\b';
            break;
        case 'f':
            field += '\f';
            break;
        case 'v':
            field += '\v';
            break;
        default:
            field += e; // "\\" and any other escaped character stand for themselves
        }
    }
    return fields;
}

} // namespace tavrin::pg
