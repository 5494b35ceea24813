#include "transfer/server_schema.h"

#include "catalogue/collections.h"
#include "textindex/server_grams.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::transfer {
namespace {

bool hasTable(pg::PgConnection &connection, const std::string &table)
{
    const pg::Result r = connection.exec(
        "select 1 from information_schema.tables where table_schema = current_schema() and table_name = $1", {table});
    return r.rows() > 0;
}

// Version 2: the gram index of the titles and authors (textindex/server_grams.h).
void addGramIndex(pg::PgConnection &connection)
{
    std::vector<std::string> tables;
    for (const Collection &c : collections())
        if (hasTable(connection, std::string(c.table)))
            tables.emplace_back(c.table);
    connection.execScript(textindex::serverGramScript(tables));
}

// Step n brings a catalogue from version n - 1 to n, within the caller's
// transaction. Version 1 is the catalogue's tables as push copies them;
// later steps are appended here, never changed.
struct Step {
    int version;
    void (*run)(pg::PgConnection &);
};
const std::vector<Step> &steps()
{
    static const std::vector<Step> list = {
        {1, nullptr},
        {2, addGramIndex},
    };
    return list;
}

bool hasSchemaTable(pg::PgConnection &connection) { return hasTable(connection, kSchemaTable); }

} // namespace

int serverSchemaVersion(pg::PgConnection &connection)
{
    if (!hasSchemaTable(connection))
        return 0;
    const pg::Result r = connection.exec(std::string("select max(version) from ") + kSchemaTable);
    return r.rows() == 0 || r.isNull(0, 0) ? 0 : static_cast<int>(r.integer(0, 0));
}

void checkServerSchema(pg::PgConnection &connection)
{
    const int version = serverSchemaVersion(connection);
    if (version == 0)
        throw std::runtime_error("数据库 " + connection.describe() + " 中没有挑书目录库。");
    if (version > kServerSchemaVersion)
        throw std::runtime_error("数据库中的目录库是较新版本的程序建立的（版本 " + std::to_string(version) +
                                 "），本程序只认得版本 " + std::to_string(kServerSchemaVersion) +
                                 " 及以前的目录库，请先升级程序。");
}

void upgradeServerSchema(pg::PgConnection &connection)
{
    checkServerSchema(connection);
    for (const Step &step : steps()) {
        connection.execScript("begin");
        try {
            // The row lock makes a second upgrade wait, then see the new version.
            const pg::Result r =
                connection.exec(std::string("select version from ") + kSchemaTable + " for update");
            const int version = r.rows() ? static_cast<int>(r.integer(0, 0)) : 0;
            if (version < step.version) {
                if (step.run)
                    step.run(connection);
                connection.exec(std::string("update ") + kSchemaTable + " set version = $1",
                                {std::to_string(step.version)});
            }
            connection.execScript("commit");
        } catch (...) {
            try {
                connection.execScript("rollback");
            } catch (...) {
                // The connection is gone: the server rolls back by itself.
            }
            throw;
        }
    }
}

void createServerSchema(pg::PgConnection &connection)
{
    for (const Step &step : steps())
        if (step.version > 1 && step.run)
            step.run(connection);
    connection.execScript(std::string("create table ") + kSchemaTable + " (version integer not null); insert into " +
                          kSchemaTable + " values (" + std::to_string(kServerSchemaVersion) + ")");
}

} // namespace tavrin::transfer
