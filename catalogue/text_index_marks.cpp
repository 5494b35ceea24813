// The catalogue's change marks: a table of one counter per collection and,
// on each collection table, three triggers stored in the catalogue that add
// one to its counter when a book is inserted or deleted, or its title,
// author or row id is updated. They are plain SQL, so any program that
// writes the catalogue through SQLite keeps them, without knowing of the
// text index.

#include "catalogue/text_index.h"

#include "catalogue/schema.h"
#include "catalogue/text_index_file.h"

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
           db::quoteTable(c.table) + " BEGIN UPDATE " + kMarksTable + " SET mark = mark + 1 WHERE collection = " +
           std::to_string(c.number) + "; END";
}

// The tables of the catalogue, and its triggers of the marks with their text.
struct Objects {
    std::set<std::string, std::less<>> tables;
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
        if (type == "table")
            objects.tables.insert(std::move(name));
        else
            objects.triggers.emplace(std::move(name), std::string(db::columnText(stmt.get(), 2)));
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

std::optional<ChangeMarks> readMarks(sqlite3 *db)
{
    ChangeMarks marks;
    {
        const auto version = file::prepare(db, "PRAGMA main.schema_version");
        if (sqlite3_step(version.get()) != SQLITE_ROW)
            db::throwError(db);
        marks.schemaVersion = sqlite3_column_int64(version.get(), 0);
    }
    const Objects objects = readObjects(db);
    if (!objects.tables.contains(kMarksTable))
        return std::nullopt;
    std::array<std::optional<std::int64_t>, kCollectionCount> stored;
    {
        const auto rows = file::prepare(db, std::string("select collection, mark from main.") + kMarksTable);
        int rc;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const std::int64_t number = sqlite3_column_int64(rows.get(), 0);
            if (number >= 1 && number <= kCollectionCount && sqlite3_column_type(rows.get(), 1) == SQLITE_INTEGER)
                stored[static_cast<std::size_t>(number - 1)] = sqlite3_column_int64(rows.get(), 1);
        }
        if (rc != SQLITE_DONE)
            db::throwError(db);
    }
    for (const Collection &c : collections()) {
        const auto i = static_cast<std::size_t>(c.number - 1);
        if (!objects.tables.contains(c.table)) {
            marks.marks[i] = -1;
            continue;
        }
        if (!stored[i] || !triggersInPlace(objects, c))
            return std::nullopt;
        marks.marks[i] = *stored[i];
    }
    return marks;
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
    return readMarks(db);
}

void installChangeMarks(db::Connection &catalogue)
{
    sqlite3 *db = db::detail::Access::handle(catalogue);
    if (catalogue.isAccessSnapshot())
        throw db::DbError("An Access file carries no change marks.");
    // Most of the time they are in place: no write lock is taken.
    if (readMarks(db))
        return;
    db::Transaction transaction(catalogue);
    const Objects objects = readObjects(db);
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS main.") + kMarksTable +
                      " (collection INTEGER PRIMARY KEY, mark INTEGER NOT NULL);\n";
    for (const Collection &c : collections()) {
        sql += std::string("INSERT OR IGNORE INTO main.") + kMarksTable + " (collection, mark) VALUES (" +
               std::to_string(c.number) + ", 0);\n";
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
