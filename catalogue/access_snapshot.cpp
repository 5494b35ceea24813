// A real Access file opened through the database layer: every table is read
// through the Access reader into an in-memory database, which the layer then
// serves read-only with the same queries as a SQLite file.

#include "catalogue/access_reader.h"
#include "catalogue/connection.h"
#include "catalogue/schema.h"
#include "catalogue/sqlite_internal.h"

namespace tavrin::db {
namespace {


} // namespace

void Connection::loadAccessTables(const std::filesystem::path &path)
{
    const access::AccessFile file(path);
    Transaction transaction(*this);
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
        Prepared rows(*this, insert + ")");
        for (const auto &row : table.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i])
                    rows.bind(static_cast<int>(i), *row[i]);
                else
                    rows.bindNull(static_cast<int>(i));
            }
            rows.run();
        }
    }
    transaction.commit();
}

} // namespace tavrin::db
