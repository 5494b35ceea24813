#include "db/dialect.h"

namespace tavrin::db {

std::string_view rowIdColumn() { return "rowid"; }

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

bool hasTable(Connection &connection, std::string_view table, std::string_view schemaName)
{
    // The schema name goes into the text: it is a name given by the program
    // (attach() allows letters and "_" only), quoted all the same.
    Prepared query(connection, "select count(*) from " + quoteIdentifier(schemaName) +
                                   ".sqlite_master where type in ('table', 'view') and name = ?");
    query.bind(0, table);
    return query.step() && query.integer(0) > 0;
}

std::vector<std::string> columnsOf(Connection &connection, std::string_view table, std::string_view schemaName)
{
    Prepared info(connection, "select name from pragma_table_info(?, ?)");
    info.bind(0, table);
    info.bind(1, schemaName);
    std::vector<std::string> columns;
    while (info.step())
        columns.emplace_back(info.text(0));
    return columns;
}

} // namespace tavrin::db
