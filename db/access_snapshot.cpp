// A real Access file opened through the database layer: every table is read
// through the Access reader in a child process (a damaged file ends the
// reader, never the program) into an in-memory database, which the layer then
// serves read-only with the same queries as a SQLite file.

#include "access/access_isolated.h"
#include "db/connection.h"
#include "db/sqlite_internal.h"

namespace tavrin::db {
namespace {


} // namespace

void Connection::loadAccessTables(const std::filesystem::path &path)
{
    Transaction transaction(*this);
    for (const std::string &name : access::tableNamesIsolated(path)) {
        std::unique_ptr<Prepared> rows;
        access::readTableIsolated(
            path, name,
            [&](const std::vector<access::Column> &columns) {
                if (columns.empty())
                    return;
                std::string create = "CREATE TABLE " + quoteIdentifier(name) + " (";
                std::string insert = "INSERT INTO " + quoteIdentifier(name) + " VALUES (";
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    // Access compares text without regard to case.
                    create += (i ? ", " : "") + quoteIdentifier(columns[i].name) +
                              (columns[i].integer ? " INTEGER" : " TEXT COLLATE NOCASE");
                    insert += i ? ", ?" : "?";
                }
                executeScript(create + ")");
                rows = std::make_unique<Prepared>(*this, insert + ")");
            },
            [&](std::vector<std::optional<std::string>> &&row) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    if (row[i])
                        rows->bind(static_cast<int>(i), *row[i]);
                    else
                        rows->bindNull(static_cast<int>(i));
                }
                rows->run();
            });
    }
    transaction.commit();
}

} // namespace tavrin::db
