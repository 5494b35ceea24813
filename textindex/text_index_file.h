#pragma once
// What the text index's files share: the layout of the index file, how it is
// recognised, and small helpers over the engine's handle. For the database
// layer's own files only.

#include "textindex/book_fingerprint.h"
#include "db/sqlite_internal.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::textindex::file {

// The header marks of an index file: "TavI" and the layout's version, raised
// whenever the tokenizer or the tables change so that older files read as
// stale and are rebuilt.
inline constexpr int kApplicationId = 0x54617649;
inline constexpr int kFormat = 1;

// Whether the engine's LIKE matches a blob as its text. Builds of the engine
// differ (Debian's never matches a blob, so "not like" finds every blob): the
// index keeps blobs out exactly when LIKE does, and records which it did in
// its version (formatVersion), so an engine that differs reads it as stale.
bool likeMatchesBlobs(sqlite3 *db);
int formatVersion(sqlite3 *db);

// One FTS5 table per field (its one column: text), so that a search reads
// only the position lists of its own field, and the fingerprint table
// (collection = 编号, books, hashsum). The triggers must name them without
// their schema, so the names are ones no catalogue uses (attachIndex checks).
inline constexpr const char *kTitlesTable = "text_index_titles";
inline constexpr const char *kAuthorsTable = "text_index_authors";
inline constexpr const char *kPrintTable = "text_index_fingerprint";
inline constexpr const char *kIndexTables[] = {kTitlesTable, kAuthorsTable, kPrintTable};

// The statements that create the tables of a new index file.
std::string createTablesSql();

// The first key of a collection: its number << 32; its books follow.
inline constexpr std::int64_t collectionKey(int number) { return static_cast<std::int64_t>(number) << 32; }

void exec(sqlite3 *db, const std::string &sql);
db::detail::StatementPtr prepare(sqlite3 *db, const std::string &sql);
// Whether the catalogue (schema "main") has a table of that name.
bool hasMainTable(sqlite3 *db, std::string_view table);

// The fingerprint stored in an index file attached under the schema name, or
// nothing when the file is not a usable index: not a database, another
// layout, its tables incomplete, or not in WAL mode (a file being replaced
// is switched out of WAL first, so nobody starts to use it).
std::optional<CataloguePrint> readIndexFile(sqlite3 *db, std::string_view schema);

// A read transaction on the connection for the life of the object, unless
// one is open already.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3 *db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    sqlite3 *db_;
    bool began_ = false;
};

} // namespace tavrin::textindex::file
