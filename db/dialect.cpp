#include "db/dialect.h"

namespace tavrin::db {

namespace {

bool onServer(const Connection &connection) { return connection.engine() == Engine::Postgres; }

} // namespace

// Server tables carry a "rowid" column of their own, the key of each row.
std::string_view rowIdColumn() { return "rowid"; }

bool locksRows(const Connection &connection) { return onServer(connection); }

bool isOwnRowIdColumn(const Connection &connection, std::string_view column)
{
    return onServer(connection) && column == rowIdColumn();
}

std::string_view forUpdate(const Connection &connection) { return onServer(connection) ? " for update" : ""; }

Value listValue(const std::vector<std::string> &texts)
{
    // Each text byte for byte as a JSON string: quotes, backslashes and
    // control characters escaped.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "[";
    for (const std::string &text : texts) {
        if (json.size() > 1)
            json += ',';
        json += '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (byte < 0x20) {
                json += "\\u00";
                json += kHex[byte >> 4];
                json += kHex[byte & 0xF];
            } else {
                json += c;
            }
        }
        json += '"';
    }
    return json + "]";
}

Value listValue(std::span<const std::int64_t> numbers)
{
    std::string json = "[";
    for (const std::int64_t n : numbers) {
        if (json.size() > 1)
            json += ',';
        json += std::to_string(n);
    }
    return json + "]";
}

std::string inTextList(const Connection &connection, std::string_view column)
{
    if (onServer(connection))
        return std::string(column) + " in (select json_array_elements_text(cast(? as json)))";
    return std::string(column) + " in (select value from json_each(?))";
}

std::string inNumberList(const Connection &connection, std::string_view column)
{
    if (onServer(connection))
        return std::string(column) + " in (select cast(json_array_elements_text(cast(? as json)) as bigint))";
    return std::string(column) + " in (select value from json_each(?))";
}

std::string likeEscaped(std::string_view column) { return std::string(column) + " like ? escape '\\'"; }

std::string escapeLike(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string_view caseInsensitiveText() { return "TEXT COLLATE NOCASE"; }

std::string_view caseInsensitive() { return " COLLATE NOCASE"; }

std::string_view withoutRowId(Engine engine) { return engine == Engine::Postgres ? "" : " WITHOUT ROWID"; }

std::string_view insertIgnoring(Engine engine)
{
    return engine == Engine::Postgres ? "INSERT INTO" : "INSERT OR IGNORE INTO";
}

std::string_view ignoringConflicts(Engine engine) { return engine == Engine::Postgres ? " ON CONFLICT DO NOTHING" : ""; }

std::string temporaryTable(Engine engine, std::string_view name)
{
    return (engine == Engine::Postgres ? "pg_temp." : "temp.") + std::string(name);
}

std::string equalsIgnoringCase(Engine engine, std::string_view column)
{
    // On the server, lower() under the "C" collation folds ASCII letters only.
    if (engine == Engine::Postgres)
        return "lower(" + std::string(column) + " collate \"C\") = lower(cast(? as text) collate \"C\")";
    return std::string(column) + " = ?";
}

std::string likeEscapedIgnoringCase(Engine engine, std::string_view column)
{
    if (engine == Engine::Postgres)
        return "lower(" + std::string(column) + " collate \"C\") like lower(cast(? as text) collate \"C\") escape '\\'";
    return likeEscaped(column);
}

std::string orderIgnoringCase(Engine engine, std::string_view column)
{
    if (engine == Engine::Postgres)
        return "lower(" + std::string(column) + " collate \"C\")";
    return std::string(column);
}

std::string foldedCase(Engine engine, std::string_view column)
{
    if (engine == Engine::Postgres)
        return "upper(" + std::string(column) + " collate \"C\")";
    return std::string(column) + std::string(caseInsensitive());
}

std::string likeWithWildcards(Engine engine, std::string_view column, bool negated)
{
    const char *like = negated ? " not like " : " like ";
    // The server's LIKE tells case and takes a backslash as its escape
    // unless told otherwise; lower() under "C" folds ASCII letters only.
    if (engine == Engine::Postgres)
        return "lower(" + std::string(column) + " collate \"C\")" + like + "lower(cast(? as text) collate \"C\") escape ''";
    return std::string(column) + like + "?";
}

std::string_view readSnapshotBegin(Engine engine)
{
    // Read committed, the server's default, takes a snapshot per statement.
    return engine == Engine::Postgres ? "begin isolation level repeatable read, read only" : "BEGIN";
}

namespace {

// On the server a column holds one type: the test is on the column's type,
// and the value goes through its text form so that the branch not taken
// still type-checks whatever the column's type is. A double's text form
// reads back as the same double.
std::string serverNumberOrNull(std::string_view column, bool wholeOnly)
{
    const std::string c(column);
    std::string types = "'smallint'::regtype, 'integer'::regtype, 'bigint'::regtype";
    if (!wholeOnly)
        types += ", 'real'::regtype, 'double precision'::regtype, 'numeric'::regtype";
    return "case when pg_typeof(" + c + ") in (" + types + ") then cast(cast(" + c + " as text) as " +
           (wholeOnly ? "bigint" : "double precision") + ") end";
}

} // namespace

std::string wholeNumberOrNull(Engine engine, std::string_view column)
{
    if (engine == Engine::Postgres)
        return serverNumberOrNull(column, true);
    const std::string c(column);
    return "case when typeof(" + c + ") = 'integer' then " + c + " end";
}

std::string numberOrNull(Engine engine, std::string_view column)
{
    if (engine == Engine::Postgres)
        return serverNumberOrNull(column, false);
    const std::string c(column);
    return "case when typeof(" + c + ") in ('integer', 'real') then " + c + " end";
}

std::string roundedWhole(Engine engine, std::string_view expression)
{
    const std::string e = "(" + std::string(expression) + ")";
    // The server's round() of a double goes to the even neighbour; SQLite
    // adds a half and truncates toward zero, which is spelled out here.
    if (engine == Engine::Postgres)
        return "cast(case when " + e + " < 0 then -trunc(-" + e + " + 0.5) else trunc(" + e + " + 0.5) end as bigint)";
    return "cast(round" + e + " as integer)";
}

bool hasTable(Connection &connection, std::string_view table, std::string_view schemaName)
{
    if (onServer(connection)) {
        // The program's own schema on the server; attached files are SQLite's.
        Prepared query(connection, "select count(*) from information_schema.tables where table_schema = "
                                   "current_schema() and table_name = ?");
        query.bind(0, table);
        return schemaName == "main" && query.step() && query.integer(0) > 0;
    }
    // The schema name goes into the text: it is a name given by the program
    // (attach() allows letters and "_" only), quoted all the same.
    Prepared query(connection, "select count(*) from " + quoteIdentifier(schemaName) +
                                   ".sqlite_master where type in ('table', 'view') and name = ?");
    query.bind(0, table);
    return query.step() && query.integer(0) > 0;
}

std::vector<std::string> columnsOf(Connection &connection, std::string_view table, std::string_view schemaName)
{
    if (onServer(connection)) {
        std::vector<std::string> columns;
        if (schemaName != "main")
            return columns;
        Prepared info(connection, "select column_name from information_schema.columns where table_schema = "
                                  "current_schema() and table_name = ? and column_name <> 'rowid' order by ordinal_position");
        info.bind(0, table);
        while (info.step())
            columns.emplace_back(info.text(0));
        return columns;
    }
    Prepared info(connection, "select name from pragma_table_info(?, ?)");
    info.bind(0, table);
    info.bind(1, schemaName);
    std::vector<std::string> columns;
    while (info.step())
        columns.emplace_back(info.text(0));
    return columns;
}

} // namespace tavrin::db
