#pragma once
// The fingerprint of the catalogue's book rows that the text index carries:
// per collection, the number of its books and the sum (modulo 2^64) of a
// 64-bit hash of each book's row id, title and author. A sum does not depend
// on the order of the rows, so the index's triggers keep it up to date by
// adding a new row's hash and taking away an old one's; any edit that did not
// pass through them (another program, a VACUUM that renumbered rows, another
// catalogue put in its place) leaves the stored sum different from the one a
// scan computes. For the database layer's own files only.

#include "catalogue/collections.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::textindex {

// Row ids the index can key: collection number << 32 | row id.
inline constexpr std::int64_t kMaxIndexedRowId = 0xFFFFFFFFLL;
inline constexpr bool isIndexableRowId(std::int64_t rowid) { return rowid >= 0 && rowid <= kMaxIndexedRowId; }

struct CollectionPrint {
    std::int64_t books = -1;           // -1: the catalogue has no such table
    std::optional<std::uint64_t> sum;  // empty once a row the index cannot key was added
    bool operator==(const CollectionPrint &) const = default;
};
using CataloguePrint = std::array<CollectionPrint, kCollectionCount>; // by 编号 - 1

// A field as the hash sees it: null, a blob, or text (numbers read as their
// text), with its bytes. Blob and text are told apart because the engine's
// LIKE may never match a blob (see text_index_file.h).
struct FieldBytes {
    enum class Kind : unsigned char { Null, Blob, Text };
    Kind kind = Kind::Null;
    std::string_view bytes;
};

std::uint64_t bookHash(std::int64_t rowid, FieldBytes title, FieldBytes author);

// The statement that reads the hashed columns of a collection table (in the
// given schema), in row id order: rowid, 书名, 作者.
std::string selectBooksSql(std::string_view schema, std::string_view table);
// The hash of the current row of such a statement.
std::uint64_t rowHash(sqlite3_stmt *stmt);

// Scans every collection of the catalogue (schema "main"). Inside a read
// transaction the caller holds when it needs a consistent picture.
CataloguePrint computeFingerprint(sqlite3 *db);

// Registers the SQL function the triggers use on the connection:
// text_index_fold(sum, sign, rowid, title, author) gives the sum with the
// row's hash added (sign 1) or taken away (sign -1); null when the sum is
// null or the row id cannot be keyed (so that the index reads as stale).
inline constexpr const char *kFoldFunction = "text_index_fold";
void registerFoldFunction(sqlite3 *db);

} // namespace tavrin::textindex
