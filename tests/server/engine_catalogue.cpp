/*
 * Gives a test a TestCatalogue either as its SQLite file, used as it is, or copied into a fresh
 * database on the test server with a connection of its own. Every query helper goes through
 * connection(), which uses the server connection whenever a server database exists. The
 * constructor must run to the end before settings() or connection() are used, because both choose
 * the engine by whether server_ is set.
 */
#include "tests/server/engine_catalogue.h"

#include "catalogue/table_names.h"
#include "transfer/catalogue_transfer.h"

namespace tavrin::test {

// Gives each parameterized instance a readable suffix, so an instance is named with Sqlite or
// Postgres rather than an index.
std::string engineName(const ::testing::TestParamInfo<db::Engine> &info)
{
    return info.param == db::Engine::Postgres ? "Postgres" : "Sqlite";
}

EngineCatalogue::EngineCatalogue(TestCatalogue &catalogue, db::Engine engine, const std::string &password)
    : file_(catalogue), password_(password)
{
    // For SQLite there is nothing to set up: file_ is read and written directly.
    if (engine != db::Engine::Postgres)
        return;
    server_.emplace();
    // Copies the catalogue as it is at this moment, so books added to the file afterwards never
    // reach the server.
    transfer::pushCatalogue(file_.connection(), server_->conninfo());
    // This has to follow the emplace, since settings() returns the server's settings only once
    // server_ holds a value.
    serverConnection_ = std::make_unique<db::Connection>(settings());
}

db::ConnectionSettings EngineCatalogue::settings() const
{
    return server_ ? db::serverDatabase(server_->conninfo(), password_) : file_.connectionSettings();
}

long long EngineCatalogue::count(const std::string &sql)
{
    db::Prepared q(connection(), sql);
    // Yields -1 when the query returns no row, which no real count can equal.
    return q.step() ? q.integer(0) : -1;
}

std::string EngineCatalogue::flagOf(const std::string &table, const std::string &bookNumber)
{
    db::Prepared q(connection(), "select 选中标志 from " + quoteTable(table) + " where KX号 = ?");
    q.bind(0, bookNumber);
    // An empty string stands both for a missing book and for a book whose flag is empty.
    return q.step() ? std::string(q.text(0)) : std::string();
}

std::string EngineCatalogue::collectionFlag(const std::string &table)
{
    db::Prepared q(connection(), "select 选择标志 from 图书馆表 where 图书馆代码 = ?");
    q.bind(0, table);
    return q.step() ? std::string(q.text(0)) : std::string();
}

} // namespace tavrin::test
