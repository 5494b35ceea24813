// Using the text index on a catalogue connection: the index file attached,
// the tokenizer and the fingerprint function registered, and TEMP triggers on
// the 22 collection tables that keep the index and its fingerprint in step
// with what the connection inserts, deletes or retitles. The triggers live in
// the connection only, so programs without the tokenizer can still edit the
// catalogue (the fingerprint then tells that the index is stale).

#include "textindex/text_index.h"
#include "catalogue/table_names.h"

#include "textindex/key_list.h"
#include "textindex/pair_tokenizer.h"
#include "catalogue/schema.h"
#include "textindex/search_hits.h"
#include "textindex/text_index_file.h"

#include <system_error>

namespace tavrin::textindex {
namespace {

const char *const kEvents[] = {"insert", "delete", "update"};

std::string triggerName(const char *event, int number)
{
    return std::string("text_index_") + event + "_" + std::to_string(number);
}

// Adds (or, with remove, takes away) the index rows of a book, from new or
// old: its key and each field in its own table. A row the index cannot key
// is left out; the fingerprint marks the index stale instead.
std::string indexRows(std::int64_t key, const char *row, bool remove, bool blobsMatch)
{
    const std::string r(row);
    // What the build puts in for a field: its value, or null for a blob that
    // LIKE never matches.
    const auto value = [&](const char *column) {
        const std::string v = r + "." + column;
        return blobsMatch ? v : "case when typeof(" + v + ") = 'blob' then null else " + v + " end";
    };
    const std::string where = " where " + r + ".rowid between 0 and " + std::to_string(kMaxIndexedRowId) + ";";
    std::string sql;
    for (const auto &[table, column] : {std::pair{file::kTitlesTable, schema::kTitle},
                                        std::pair{file::kAuthorsTable, schema::kAuthor}}) {
        const std::string t(table);
        const std::string columns = remove ? " (" + t + ", rowid, text) select 'delete', " : " (rowid, text) select ";
        sql += "insert into " + t + columns + std::to_string(key) + " + " + r + ".rowid, " + value(column) + where;
    }
    return sql;
}

std::string fold(const std::string &sum, int sign, const char *row)
{
    const std::string r(row);
    return std::string(kFoldFunction) + "(" + sum + ", " + std::to_string(sign) + ", " + r + ".rowid, " + r + "." +
           schema::kTitle + ", " + r + "." + schema::kAuthor + ")";
}

std::string triggersSql(const Collection &c, bool blobsMatch)
{
    const std::string table = "main." + quoteTable(c.table);
    const std::int64_t key = file::collectionKey(c.number);
    // A trigger may not name the schema of the tables it writes; a TEMP
    // trigger finds them in the attached index (the names are its own).
    const std::string insert = indexRows(key, "new", false, blobsMatch);
    const std::string remove = indexRows(key, "old", true, blobsMatch);
    const std::string print = std::string("update ") + file::kPrintTable + " set ";
    const std::string where = " where collection = " + std::to_string(c.number) + ";";
    std::string sql;
    sql += "CREATE TEMP TRIGGER " + triggerName("insert", c.number) + " AFTER INSERT ON " + table + " BEGIN " +
           insert + print + "books = books + 1, hashsum = " + fold("hashsum", 1, "new") + where + " END;\n";
    sql += "CREATE TEMP TRIGGER " + triggerName("delete", c.number) + " AFTER DELETE ON " + table + " BEGIN " +
           remove + print + "books = books - 1, hashsum = " + fold("hashsum", -1, "old") + where + " END;\n";
    sql += "CREATE TEMP TRIGGER " + triggerName("update", c.number) + " AFTER UPDATE OF " + schema::kTitle + ", " +
           schema::kAuthor + " ON " + table + " BEGIN " + remove + insert + print +
           "hashsum = " + fold(fold("hashsum", -1, "old"), 1, "new") + where + " END;\n";
    return sql;
}

void dropTriggers(sqlite3 *db)
{
    std::string sql;
    for (const Collection &c : collections())
        for (const char *event : kEvents)
            sql += "DROP TRIGGER IF EXISTS temp." + triggerName(event, c.number) + ";\n";
    file::exec(db, sql);
}

} // namespace

bool hasIndex(db::Connection &connection)
{
    // A server catalogue keeps its grams in its own database (server_grams.h).
    if (!connection.isOpen() || connection.engine() != db::Engine::Sqlite || connection.isAccessSnapshot())
        return false;
    return sqlite3_db_filename(db::detail::Access::handle(connection), kIndexSchema) != nullptr;
}

bool attachIndex(db::Connection &connection)
{
    if (connection.engine() != db::Engine::Sqlite)
        return false;
    sqlite3 *db = db::detail::Access::handle(connection);
    if (connection.isAccessSnapshot())
        return false;
    if (hasIndex(connection))
        return true;
    const std::filesystem::path path = indexPathFor(connection.settings().file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    registerPairTokenizer(db);
    registerFoldFunction(db);
    registerKeyListFunctions(db);
    registerHitsFunction(db);
    try {
        connection.attach(path, kIndexSchema);
    } catch (const db::DbError &) {
        return false;
    }
    try {
        bool clash = false;
        for (const char *table : file::kIndexTables)
            clash = clash || file::hasMainTable(db, table);
        if (clash || !file::readIndexFile(db, kIndexSchema)) {
            connection.detach(kIndexSchema);
            return false;
        }
        if (!connection.isReadOnly()) {
            const bool blobsMatch = file::likeMatchesBlobs(db);
            std::string sql;
            for (const Collection &c : collections())
                if (file::hasMainTable(db, c.table))
                    sql += triggersSql(c, blobsMatch);
            file::exec(db, sql);
        }
    } catch (...) {
        try {
            detachIndex(connection);
        } catch (const db::DbError &) {
            // The first error is the one to report.
        }
        throw;
    }
    return true;
}

void detachIndex(db::Connection &connection)
{
    if (!hasIndex(connection))
        return;
    sqlite3 *db = db::detail::Access::handle(connection);
    dropTriggers(db);
    connection.detach(kIndexSchema);
}

} // namespace tavrin::textindex
