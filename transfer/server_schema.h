#pragma once
// The version of a catalogue's schema on a PostgreSQL server. The table
// tavrin_schema holds one row with the version; upgrades are ordered steps,
// each in a transaction of its own that also moves the version, so that an
// upgrade broken off anywhere runs again from where it stopped.

#include "db/pg_connection.h"

namespace tavrin::transfer {

// The newest schema this program reads and writes. Version 2 added the
// gram index of the titles and authors (textindex/server_grams.h), version 3
// the announcements of changes and the covering class index, version 4 the
// collections' sooner vacuuming.
inline constexpr int kServerSchemaVersion = 4;
// The channel on which every change of the collections' books is announced:
// the payload is "<collection table>:<the writer's connection name>".
inline constexpr const char *kPicksChannel = "tavrin_picks";
inline constexpr const char *kSchemaTable = "tavrin_schema";

// The database's schema version; 0 when it holds no catalogue.
int serverSchemaVersion(pg::PgConnection &connection);

// Throws std::runtime_error with a message for the librarian when the
// database holds no catalogue or one made by a newer program; else returns
// its version.
int checkServerSchema(pg::PgConnection &connection);

// Runs the steps from the database's version up to kServerSchemaVersion;
// safe to run again. Refuses (as checkServerSchema) a newer catalogue.
void upgradeServerSchema(pg::PgConnection &connection);

// Within the transaction of a push, once the catalogue's tables are copied:
// every step after the first, then the schema table at the newest version.
void createServerSchema(pg::PgConnection &connection);

} // namespace tavrin::transfer
