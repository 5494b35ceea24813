#include "transfer/server_schema.h"

#include "catalogue/collections.h"
#include "db/table_upkeep.h"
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

// The 22 collection tables as the elements of a SQL array literal.
std::string collectionTableList()
{
    std::string tables;
    for (const Collection &c : collections())
        tables += std::string(tables.empty() ? "" : ", ") + "'" + std::string(c.table) + "'";
    return tables;
}

// Version 3: every insert, deletion or change of 选中标志 in a collection
// is announced on kPicksChannel when its transaction commits, so that the
// other desks show it.
std::string announceChangesStep()
{
    const std::string tables = collectionTableList();
    return std::string(R"(create or replace function tavrin_picks_changed() returns trigger language plpgsql as $body$
begin
  perform pg_notify(')") + kPicksChannel + R"(', TG_TABLE_NAME || ':' || current_setting('application_name'));
  return null;
end $body$;
do $body$
declare t text;
begin
  foreach t in array array[)" + tables + R"(] loop
    if to_regclass(quote_ident(t)) is not null then
      execute format('create or replace trigger tavrin_picks_changed after insert or delete or update of %I on %I '
                     'for each statement execute function tavrin_picks_changed()', '选中标志', t);
    end if;
  end loop;
end $body$;)";
}

// Also version 3: a category's list is read from the class index alone
// (an index-only scan): the index carries the row id and the class number
// beside the case-folded class number, the year and the flag. It replaces
// the class index of version 1.
std::string coverClassIndexStep()
{
    const std::string tables = collectionTableList();
    return R"(
do $body$
declare t text; old text;
begin
  foreach t in array array[)" + tables + R"(] loop
    if (select count(*) from information_schema.columns where table_schema = current_schema() and table_name = t
        and column_name in ('分类号', '出版日期范围', '选中标志')) = 3 then
      for old in select indexname from pg_indexes where schemaname = current_schema() and tablename = t
                 and indexdef like '%(lower(%' and indexname <> t || '_class' loop
        execute format('drop index %I', old);
      end loop;
      execute format('create index if not exists %I on %I (lower(%I collate "C"), %I, %I) include (rowid, %I)',
                     t || '_class', t, '分类号', '出版日期范围', '选中标志', '分类号');
    end if;
  end loop;
end $body$;)";
}

void announceChangesAndCoverClassIndex(pg::PgConnection &connection)
{
    connection.execScript(announceChangesStep() + coverClassIndexStep());
}

// Version 4: the server vacuums a collection after a thousand changed rows
// rather than after a fifth of the table (tens of thousands of ticks), so
// that the class index alone keeps answering a category's list
// (db/table_upkeep.h tells why; it vacuums after this program's own bulk
// writes at once).
std::string vacuumSoonerStep()
{
    const std::string tables = collectionTableList();
    return R"(
do $body$
declare t text;
begin
  foreach t in array array[)" + tables + R"(] loop
    if to_regclass(quote_ident(t)) is not null then
      execute format('alter table %I set (autovacuum_vacuum_scale_factor = 0, autovacuum_vacuum_threshold = )" +
           std::to_string(db::TableUpkeep::kRowsWorthUpkeep) + R"()', t);
    end if;
  end loop;
end $body$;)";
}

void vacuumSooner(pg::PgConnection &connection) { connection.execScript(vacuumSoonerStep()); }

const std::vector<Step> &steps()
{
    static const std::vector<Step> list = {
        {1, nullptr},
        {2, addGramIndex},
        {3, announceChangesAndCoverClassIndex},
        {4, vacuumSooner},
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

int checkServerSchema(pg::PgConnection &connection)
{
    const int version = serverSchemaVersion(connection);
    if (version == 0)
        throw std::runtime_error("数据库 " + connection.describe() + " 中没有挑书目录库。");
    if (version > kServerSchemaVersion)
        throw std::runtime_error("数据库中的目录库是较新版本的程序建立的（版本 " + std::to_string(version) +
                                 "），本程序只认得版本 " + std::to_string(kServerSchemaVersion) +
                                 " 及以前的目录库，请先升级程序。");
    return version;
}

void upgradeServerSchema(pg::PgConnection &connection)
{
    // A catalogue at the newest version (every window's start) needs no
    // step, nor a transaction per step to find that out.
    if (checkServerSchema(connection) == kServerSchemaVersion)
        return;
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
