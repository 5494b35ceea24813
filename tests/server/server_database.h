#pragma once
// A database of its own on the test server (TAVRIN_PG) for one test, dropped
// at its end. Tests call skipWithoutServer() first.

#include <string>

namespace tavrin::test {

// The server's connection string, empty when none was given.
std::string testServer();

class ServerDatabase {
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    // The connection string of this database.
    const std::string &conninfo() const { return conninfo_; }

private:
    std::string name_;
    std::string conninfo_;
};

} // namespace tavrin::test

#define SKIP_WITHOUT_SERVER()                                                                              \
    do {                                                                                                   \
        if (::tavrin::test::testServer().empty())                                                          \
            GTEST_SKIP() << "no PostgreSQL server: set TAVRIN_PG (scripts/test.sh starts one)";            \
    } while (0)
