#pragma once
// The gram index of a catalogue on a PostgreSQL server: the server's own
// counterpart of the text index file, inside the catalogue's database.
//
// The table tavrin_grams lists, for each field (书名, 作者), each gram (a
// character, or a pair of neighbouring characters, of the field with ASCII
// letters folded to lower case) and each collection, the books whose field
// holds the gram, by row id. A row of it covers a block of 1,024 row ids
// (block = rowid >> 10); its books are the books' row ids in order, each by
// its last ten bits in two bytes, then for a pair four bytes for each book
// telling where the pair stands in its text (bit i for the i-th character,
// i < 31; bit 31 for anywhere from the 31st on), so that a pair's row ids
// alone are the first third. A frequent character costs one table row per
// thousand books, not one per book: a search reads a thousand rows where it
// would read a quarter of a million. Its btree key is (field, gram,
// collection, block).
//
// Triggers on each collection table keep it in step within the very
// transactions that insert or delete books or change a title, an author or
// a row id, whoever writes them; an update of anything else (the selected
// flag) fires nothing. So the index never lags behind the books, and a
// search that reads both in one snapshot finds exactly what the scan finds.
//
// Only the gram table tells which books may hold a keyword of three or more
// characters; the positions tell which do, and the few books whose text is
// too long for them to tell are read and matched by the scan's condition.

#include "catalogue/collections.h"
#include "db/database.h"
#include "textindex/text_index.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::textindex {

inline constexpr const char *kServerGramTable = "tavrin_grams";

// The script that makes (or makes again) the gram index of the collection
// tables named: its functions, the table filled from their books, its key,
// and the triggers on each of them. Run in one transaction, on a catalogue
// whose tables hold 书名 and 作者. Takes a minute or two for a million books.
std::string serverGramScript(const std::vector<std::string> &collectionTables);

// The gram index as the connection sees it: nothing when the database has no
// gram table; else, by 编号 - 1, whether the collection's table is there and
// whether its triggers are in place and enabled (then the gram table
// describes its books).
struct ServerGrams {
    std::array<bool, kCollectionCount> present{};
    std::array<bool, kCollectionCount> kept{};
};
std::optional<ServerGrams> readServerGrams(db::Connection &catalogue);

// Missing without a gram table, Stale when a collection table lacks its
// triggers, else Ready.
IndexState serverGramState(db::Connection &catalogue);

// Makes the gram index again for every collection table of the database, in
// one transaction of its own.
void buildServerGrams(db::Connection &catalogue);

// Whether the gram index answers a keyword: one that the text index answers
// (answers()), in valid UTF-8.
bool serverGramsAnswer(std::string_view keyword);

// The row ids, ascending, of the collection table's books whose field
// contains the keyword as "field like '%keyword%'" finds them on a file
// (db::likeWithWildcards), found through the gram index. Nothing when it does
// not answer the keyword. The caller knows that the index keeps the
// collection (readServerGrams). Throws DbError.
std::optional<std::vector<std::int64_t>> serverGramSearch(db::Connection &catalogue, std::string_view table,
                                                          Field field, std::string_view keyword);
// The same for several collection tables at once, with one reading of the
// gram table for all of them: each table's answer.
std::optional<std::map<std::string, std::vector<std::int64_t>>>
serverGramSearch(db::Connection &catalogue, const std::vector<std::string> &tables, Field field,
                 std::string_view keyword);

} // namespace tavrin::textindex
