#pragma once
// A test catalogue on either engine: the SQLite file of a TestCatalogue
// as it is, or the same catalogue pushed to a database of its own on the
// test server (TAVRIN_PG). Tests of the server are skipped without one.

#include "db/database.h"
#include "tests/server/server_database.h"
#include "tests/support/test_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace tavrin::test {

// Tests run once per engine; the server's are skipped without a server.
class EngineTest : public ::testing::TestWithParam<db::Engine> {
protected:
    void SetUp() override
    {
        if (GetParam() == db::Engine::Postgres)
            SKIP_WITHOUT_SERVER();
    }
};

std::string engineName(const ::testing::TestParamInfo<db::Engine> &info);

class EngineCatalogue {
public:
    // The fixture's catalogue as it is now, on the engine.
    EngineCatalogue(TestCatalogue &catalogue, db::Engine engine, const std::string &password = {});

    db::Connection &connection() { return server_ ? *serverConnection_ : file_.connection(); }
    // The settings another connection (a child process) opens it with.
    db::ConnectionSettings settings() const;
    // The server catalogue's connection string; empty for the file.
    std::string conninfo() const { return server_ ? server_->conninfo() : std::string(); }

    long long count(const std::string &sql);
    std::string flagOf(const std::string &table, const std::string &bookNumber);
    std::string collectionFlag(const std::string &table);

private:
    TestCatalogue &file_;
    std::string password_;
    std::optional<ServerDatabase> server_;
    std::unique_ptr<db::Connection> serverConnection_;
};

} // namespace tavrin::test
