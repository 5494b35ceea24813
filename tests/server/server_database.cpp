/*
 * Creates a database of its own on the server named by TAVRIN_PG, under a name unique to this
 * process and this call, and drops it again on destruction. conninfo_ reuses the server's
 * connection string with that database name appended.
 */
#include "tests/server/server_database.h"

#include "db/pg_connection.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace tavrin::test {

std::string testServer()
{
    // An unset variable gives an empty string.
    const char *server = std::getenv("TAVRIN_PG");
    return server ? server : "";
}

ServerDatabase::ServerDatabase()
{
    // The pid together with the counter keeps names unique across processes running in parallel
    // and within one process, for example tavrin_test_4242_1 for a process's second database.
    static std::atomic<int> counter{0};
    name_ = "tavrin_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    pg::PgConnection admin(testServer());
    // Removes any leftover database with the same name first; with (force) ends any sessions still
    // connected to it.
    admin.execScript("drop database if exists " + name_ + " with (force)");
    admin.execScript("create database " + name_);
    // A later keyword of a connection string wins over an earlier one.
    conninfo_ = testServer() + " dbname=" + name_;
}

ServerDatabase::~ServerDatabase()
{
    // Errors while dropping are swallowed, so the destructor never throws.
    try {
        pg::PgConnection admin(testServer());
        admin.execScript("drop database if exists " + name_ + " with (force)");
    } catch (...) {
    }
}

} // namespace tavrin::test
