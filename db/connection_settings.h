#pragma once
// What a connection is opened from: a plain value, copied to every worker
// and job that opens a connection of its own. Nothing here is ever parsed
// back from text.
//
// The password is the catalogue's gate (password.h): it is never logged,
// shown or put into an error text, and describe() leaves it out.

#include <filesystem>
#include <string>

namespace tavrin::db {

// The engines the layer can stand on: a SQLite file (the default) or a
// catalogue on a PostgreSQL server that several librarians share.
enum class Engine { Sqlite, Postgres };

// How a SQLite file keeps its journal: the catalogue in WAL mode, so that
// several connections read while one writes; a result database with a
// rollback journal, so that it is one self-contained file.
enum class Journal { Wal, Rollback };

struct ConnectionSettings {
    Engine engine = Engine::Sqlite;
    // The database file (SQLite, or a real Access file opened read-only).
    std::filesystem::path file;
    // The catalogue password; empty: none. A database made without one
    // opens under any password.
    std::string password;
    Journal journal = Journal::Wal;
    // The server database (Postgres): a libpq connection string or URI
    // ("service=tavrin", "postgresql://host/db", "host=... dbname=..."). A
    // password in it is read by libpq only; ~/.pgpass keeps it out of here.
    std::string conninfo;

    bool operator==(const ConnectionSettings &) const = default;

    // The database for messages and logs: the file, or the server database's
    // name, user, host and port; never a password.
    std::string describe() const;
};

// A SQLite (or Access) file with a password, or none; WAL journal.
inline ConnectionSettings sqliteFile(std::filesystem::path file, std::string password = {})
{
    ConnectionSettings settings;
    settings.file = std::move(file);
    settings.password = std::move(password);
    return settings;
}

// A database on a PostgreSQL server, with the catalogue password.
inline ConnectionSettings serverDatabase(std::string conninfo, std::string password = {})
{
    ConnectionSettings settings;
    settings.engine = Engine::Postgres;
    settings.conninfo = std::move(conninfo);
    settings.password = std::move(password);
    return settings;
}

// Whether a database given as text names a server database rather than a
// file: a "postgresql://" or "postgres://" URI, or a libpq connection string
// ("service=tavrin", "host=... dbname=...") that is not the name of a file.
bool isServerConninfo(const std::string &text);

// The same file with a rollback journal: a result or holdings database that
// must stay one self-contained file.
inline ConnectionSettings withRollbackJournal(ConnectionSettings settings)
{
    settings.journal = Journal::Rollback;
    return settings;
}

} // namespace tavrin::db
