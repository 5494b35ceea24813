#include "tools/table_dump.h"

#include "core/settings.h"

#include <sqlite3.h>

namespace tavrin::tools {
namespace {

void writeField(std::ostream &out, const char *text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        case '\\': out << "\\\\"; break;
        case '\t': out << "\\t"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        default: out.put(text[i]);
        }
    }
}

} // namespace

std::int64_t dumpTable(db::Connection &connection, std::string_view table, std::ostream &out)
{
    // Rows are streamed from the statement rather than read into a Query,
    // so that a collection of 200,000 books prints in constant memory.
    sqlite3_stmt *stmt = connection.prepare("select * from " + db::quoteTable(table));
    sqlite3 *db = connection.handle();
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            out.put('\t');
        const char *name = sqlite3_column_name(stmt, i);
        writeField(out, name, std::char_traits<char>::length(name));
    }
    out.put('\n');
    std::int64_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                out.put('\t');
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                continue;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
            writeField(out, text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
        out.put('\n');
        ++rows;
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE)
        db::throwError(db);
    return rows;
}

std::string databasePassword(const std::filesystem::path &database, const std::optional<std::string> &given)
{
    if (given)
        return *given;
    return Settings::load(std::filesystem::absolute(database).parent_path()).password;
}

} // namespace tavrin::tools
