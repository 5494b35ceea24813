// The catalogue's change marks: a table of one counter per collection and,
// on each collection table, three triggers stored in the catalogue that add
// one to its counter when a book is inserted or deleted, or its title,
// author or row id is updated. They are plain SQL, so any program that
// writes the catalogue through SQLite keeps them, without knowing of the
// text index.

#include "textindex/text_index.h"
#include "catalogue/table_names.h"

#include "catalogue/schema.h"
#include "textindex/text_index_file.h"

#include <algorithm>
#include <map>
#include <set>

namespace tavrin::textindex {
namespace {

// Names no catalogue uses, like the index's own (text_index_file.h).
constexpr const char *kMarksTable = "text_index_changes";
constexpr const char *kTriggerPrefix = "text_index_mark_";

struct MarkTrigger {
    const char *event; // in the trigger's name
    std::string when;  // what fires it
};

// An update fires only when it names a column the index or its keys hold:
// the title, the author, or the row id under any of its names (the engine
// matches the names an UPDATE sets, not the columns behind them).
const std::vector<MarkTrigger> &markTriggers()
{
    static const std::vector<MarkTrigger> triggers = {
        {"insert", "INSERT"},
        {"delete", "DELETE"},
        {"update", std::string("UPDATE OF rowid, oid, _rowid_, ") + schema::kTitle + ", " + schema::kAuthor},
    };
    return triggers;
}

std::string triggerName(const MarkTrigger &trigger, int number)
{
    return kTriggerPrefix + std::string(trigger.event) + "_" + std::to_string(number);
}

// The statement as the engine keeps it in the schema, word for word (it
// would drop a schema name before the trigger's). Run on a catalogue
// connection it makes a trigger of the catalogue: its table is there.
std::string triggerSql(const MarkTrigger &trigger, const Collection &c)
{
    return "CREATE TRIGGER " + triggerName(trigger, c.number) + " AFTER " + trigger.when + " ON " +
           quoteTable(c.table) + " BEGIN UPDATE " + kMarksTable + " SET mark = mark + 1 WHERE collection = " +
           std::to_string(c.number) + "; END";
}

// The marks table as the engine keeps it in the schema. Its counter has no
// NOT NULL: a constraint that may abort a trigger's update makes every
// statement that fires it keep a journal of its own, which costs a
// single-row delete about twice its time; without one a trigger costs a few
// microseconds. A null counter reads as no marks.
std::string marksTableSql()
{
    return std::string("CREATE TABLE ") + kMarksTable + " (collection INTEGER PRIMARY KEY, mark INTEGER)";
}

// The tables of the catalogue (with the text of the marks table), and its
// triggers of the marks with their text.
struct Objects {
    std::set<std::string, std::less<>> tables;
    std::optional<std::string> marksTable;
    std::map<std::string, std::string, std::less<>> triggers;
};

Objects readObjects(sqlite3 *db)
{
    Objects objects;
    const auto stmt = file::prepare(
        db, std::string("select type, name, sql from main.sqlite_master where type = 'table' or (type = 'trigger' "
                        "and substr(name, 1, ") +
                std::to_string(std::string_view(kTriggerPrefix).size()) + ") = '" + kTriggerPrefix + "')");
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const std::string_view type = db::columnText(stmt.get(), 0);
        std::string name(db::columnText(stmt.get(), 1));
        std::string sql(db::columnText(stmt.get(), 2));
        if (type != "table")
            objects.triggers.emplace(std::move(name), std::move(sql));
        else {
            if (name == kMarksTable)
                objects.marksTable = std::move(sql);
            objects.tables.insert(std::move(name));
        }
    }
    if (rc != SQLITE_DONE)
        db::throwError(db);
    return objects;
}

bool triggersInPlace(const Objects &objects, const Collection &c)
{
    for (const MarkTrigger &trigger : markTriggers()) {
        const auto it = objects.triggers.find(triggerName(trigger, c.number));
        if (it == objects.triggers.end() || it->second != triggerSql(trigger, c))
            return false;
    }
    return true;
}

// The counters of the marks table, by 编号 - 1 (nothing for a missing row
// or a counter that is not an integer).
std::array<std::optional<std::int64_t>, kCollectionCount> readCounters(sqlite3 *db)
{
    std::array<std::optional<std::int64_t>, kCollectionCount> counters;
    const auto rows = file::prepare(db, std::string("select collection, mark from main.") + kMarksTable);
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const std::int64_t number = sqlite3_column_int64(rows.get(), 0);
        if (number >= 1 && number <= kCollectionCount && sqlite3_column_type(rows.get(), 1) == SQLITE_INTEGER)
            counters[static_cast<std::size_t>(number - 1)] = sqlite3_column_int64(rows.get(), 1);
    }
    if (rc != SQLITE_DONE)
        db::throwError(db);
    return counters;
}

std::int64_t schemaVersion(sqlite3 *db)
{
    const auto version = file::prepare(db, "PRAGMA main.schema_version");
    if (sqlite3_step(version.get()) != SQLITE_ROW)
        db::throwError(db);
    return sqlite3_column_int64(version.get(), 0);
}

std::optional<ChangeMarks> readMarks(sqlite3 *db, const Objects &objects)
{
    if (!objects.marksTable)
        return std::nullopt;
    ChangeMarks marks;
    marks.schemaVersion = schemaVersion(db);
    const auto counters = readCounters(db);
    for (const Collection &c : collections()) {
        const auto i = static_cast<std::size_t>(c.number - 1);
        if (!objects.tables.contains(c.table)) {
            marks.marks[i] = -1;
            continue;
        }
        if (!counters[i] || !triggersInPlace(objects, c))
            return std::nullopt;
        marks.marks[i] = *counters[i];
    }
    return marks;
}

// Whether the marks table is the one this file makes, with a counter for
// every collection.
bool marksTableInPlace(sqlite3 *db, const Objects &objects)
{
    if (objects.marksTable != marksTableSql())
        return false;
    const auto counters = readCounters(db);
    return std::all_of(counters.begin(), counters.end(), [](const auto &counter) { return counter.has_value(); });
}

} // namespace

bool unchangedSince(const ChangeMarks &then, const ChangeMarks &now, int collection)
{
    if (collection < 1 || collection > kCollectionCount || then.schemaVersion != now.schemaVersion)
        return false;
    const auto i = static_cast<std::size_t>(collection - 1);
    return then.marks[i] == now.marks[i];
}

std::optional<ChangeMarks> readChangeMarks(db::Connection &catalogue)
{
    sqlite3 *db = db::detail::Access::handle(catalogue);
    if (catalogue.isAccessSnapshot())
        return std::nullopt;
    return readMarks(db, readObjects(db));
}

void installChangeMarks(db::Connection &catalogue)
{
    sqlite3 *db = db::detail::Access::handle(catalogue);
    if (catalogue.isAccessSnapshot())
        throw db::DbError("An Access file carries no change marks.");
    const auto inPlace = [db](const Objects &objects) {
        return marksTableInPlace(db, objects) && readMarks(db, objects).has_value();
    };
    // Most of the time they are in place: no write lock is taken.
    if (inPlace(readObjects(db)))
        return;
    db::Transaction transaction(catalogue);
    const Objects objects = readObjects(db);
    if (inPlace(objects))
        return; // put in by another connection meanwhile
    std::string sql;
    if (!marksTableInPlace(db, objects)) {
        // Made again, not mended: the schema version moves with it, so no
        // reading of the old counters can pass for one of the new.
        if (objects.marksTable)
            sql += std::string("DROP TABLE main.") + kMarksTable + ";\n";
        sql += marksTableSql() + ";\n";
        for (const Collection &c : collections())
            sql += std::string("INSERT INTO main.") + kMarksTable + " (collection, mark) VALUES (" +
                   std::to_string(c.number) + ", 0);\n";
    }
    for (const Collection &c : collections()) {
        if (!objects.tables.contains(c.table))
            continue;
        for (const MarkTrigger &trigger : markTriggers()) {
            const std::string name = triggerName(trigger, c.number);
            const std::string wanted = triggerSql(trigger, c);
            const auto it = objects.triggers.find(name);
            if (it != objects.triggers.end() && it->second == wanted)
                continue;
            if (it != objects.triggers.end())
                sql += "DROP TRIGGER main." + name + ";\n";
            sql += wanted + ";\n";
        }
    }
    catalogue.executeScript(sql);
    transaction.commit();
}

} // namespace tavrin::textindex
