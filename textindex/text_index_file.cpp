#include "textindex/text_index_file.h"

#include "textindex/pair_tokenizer.h"
#include "textindex/text_index.h"

#include <system_error>

namespace tavrin::textindex {
namespace file {
namespace {

std::optional<std::int64_t> integerOf(sqlite3 *db, const std::string &sql)
{
    const auto stmt = prepare(db, sql);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(stmt.get(), 0);
}

std::string textOf(sqlite3 *db, const std::string &sql)
{
    const auto stmt = prepare(db, sql);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return {};
    return std::string(db::columnText(stmt.get(), 0));
}

} // namespace

std::string createTablesSql()
{
    const std::string fts = std::string(" USING fts5(text, content='', columnsize=0, detail=full, tokenize='") +
                            kTokenizerName + "');\n";
    return std::string("CREATE VIRTUAL TABLE ") + kTitlesTable + fts + "CREATE VIRTUAL TABLE " + kAuthorsTable +
           fts + "CREATE TABLE " + kPrintTable +
           " (collection INTEGER PRIMARY KEY, books INTEGER NOT NULL, hashsum INTEGER);\n";
}

void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw db::sqliteError(message, sqlite3_extended_errcode(db));
    }
}

db::detail::StatementPtr prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK)
        db::throwError(db);
    return db::detail::StatementPtr(raw);
}

bool likeMatchesBlobs(sqlite3 *db)
{
    return integerOf(db, "select x'61' like 'a'") == 1;
}

int formatVersion(sqlite3 *db) { return 2 * kFormat + (likeMatchesBlobs(db) ? 1 : 0); }

bool hasMainTable(sqlite3 *db, std::string_view table)
{
    const auto stmt = prepare(db, "select 1 from main.sqlite_master where type = 'table' and name = ?");
    sqlite3_bind_text(stmt.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        db::throwError(db);
    return rc == SQLITE_ROW;
}

std::optional<CataloguePrint> readIndexFile(sqlite3 *db, std::string_view schemaName)
{
    const std::string s(schemaName);
    try {
        if (integerOf(db, "PRAGMA " + s + ".application_id") != kApplicationId ||
            integerOf(db, "PRAGMA " + s + ".user_version") != formatVersion(db))
            return std::nullopt;
        // The header has been read now, so the journal mode is the file's own.
        if (textOf(db, "PRAGMA " + s + ".journal_mode") != "wal")
            return std::nullopt;
        if (integerOf(db, "select count(*) from " + s + ".sqlite_master where type = 'table' and name in ('" +
                              kTitlesTable + "', '" + kAuthorsTable + "')") != 2)
            return std::nullopt;
        CataloguePrint print;
        int rows = 0;
        const auto stmt = prepare(db, "select collection, books, hashsum from " + s + "." + kPrintTable);
        int rc;
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            const std::int64_t number = sqlite3_column_int64(stmt.get(), 0);
            if (number < 1 || number > kCollectionCount)
                return std::nullopt;
            CollectionPrint &entry = print[static_cast<std::size_t>(number - 1)];
            entry.books = sqlite3_column_int64(stmt.get(), 1);
            if (sqlite3_column_type(stmt.get(), 2) != SQLITE_NULL)
                entry.sum = static_cast<std::uint64_t>(sqlite3_column_int64(stmt.get(), 2));
            ++rows;
        }
        if (rc != SQLITE_DONE || rows != kCollectionCount)
            return std::nullopt;
        return print;
    } catch (const db::DbError &) {
        // Not a database, a damaged one, or tables missing: not an index.
        return std::nullopt;
    }
}

ReadTransaction::ReadTransaction(sqlite3 *db) : db_(db)
{
    if (sqlite3_get_autocommit(db_)) {
        exec(db_, "BEGIN");
        began_ = true;
    }
}

ReadTransaction::~ReadTransaction()
{
    if (began_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace file

namespace {

// A sum that is missing on either side (a row the index cannot key) never
// agrees, so such a catalogue is never taken for indexed.
bool describesSameBooks(const CataloguePrint &stored, const CataloguePrint &actual)
{
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i].books != actual[i].books)
            return false;
        if (actual[i].books >= 0 && (!stored[i].sum || !actual[i].sum || *stored[i].sum != *actual[i].sum))
            return false;
    }
    return true;
}

} // namespace

std::filesystem::path indexPathFor(const std::filesystem::path &catalogue)
{
    std::filesystem::path path = catalogue;
    path += ".search";
    return path;
}

IndexState checkIndex(db::Connection &catalogue, std::optional<ChangeMarks> *marks)
{
    if (marks)
        marks->reset();
    sqlite3 *db = db::detail::Access::handle(catalogue);
    if (catalogue.isAccessSnapshot())
        throw db::DbError("An Access file has no text index.");
    const std::filesystem::path path = indexPathFor(catalogue.settings().file);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return IndexState::Missing;

    // The index is read on this connection, in the same read transaction as
    // the catalogue, under a scratch name unless it is attached already.
    constexpr const char *kScratch = "text_index_check";
    const bool attached = hasIndex(catalogue);
    const char *schemaName = attached ? kIndexSchema : kScratch;
    if (!attached) {
        try {
            catalogue.attach(path, kScratch);
        } catch (const db::DbError &) {
            return IndexState::Stale;
        }
    }
    struct Detach {
        db::Connection &connection;
        bool active;
        ~Detach()
        {
            if (active) {
                try {
                    connection.detach(kScratch);
                } catch (const db::DbError &) {
                    // Gone with the connection.
                }
            }
        }
    } detach{catalogue, !attached};

    std::optional<CataloguePrint> stored;
    CataloguePrint actual;
    {
        file::ReadTransaction read(db);
        stored = file::readIndexFile(db, schemaName);
        if (!stored)
            return IndexState::Stale;
        actual = computeFingerprint(db);
        if (marks)
            *marks = readChangeMarks(catalogue);
    }
    return describesSameBooks(*stored, actual) ? IndexState::Ready : IndexState::Stale;
}

} // namespace tavrin::textindex
