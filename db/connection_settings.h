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

// The engines the layer can stand on. SQLite is the only one today; a
// server engine takes its own fields below when it comes.
enum class Engine { Sqlite };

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

    bool operator==(const ConnectionSettings &) const = default;

    // The database for messages and logs: the file, never the password.
    std::string describe() const { return file.string(); }
};

// A SQLite (or Access) file with a password, or none; WAL journal.
inline ConnectionSettings sqliteFile(std::filesystem::path file, std::string password = {})
{
    ConnectionSettings settings;
    settings.file = std::move(file);
    settings.password = std::move(password);
    return settings;
}

// The same file with a rollback journal: a result or holdings database that
// must stay one self-contained file.
inline ConnectionSettings withRollbackJournal(ConnectionSettings settings)
{
    settings.journal = Journal::Rollback;
    return settings;
}

} // namespace tavrin::db
