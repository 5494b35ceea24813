#pragma once
// The SQL function text_index_hits(index, expression, first, last): the keys
// from first to last (one collection) of the books an index table (titles or
// authors) finds for an FTS5 expression, less first, as a blob of 8-byte
// integers in this machine's byte order, sorted (the form of a statement with
// packedKeys, connection.h).
//
// A search over all collections asks the same question once per collection.
// The function answers it for every collection at once, in one pass over the
// index, and keeps the answer for the connection until the index changes:
// through this connection (its count of changed rows moves) or another one
// (the attached index's data_version moves). One pass costs about two thirds
// of 22 passes that each skip to their collection. Inside a transaction,
// whose changes may yet be rolled back, it reads the one collection's answer
// and keeps nothing. For the database layer's own files only.

struct sqlite3;

namespace tavrin::textindex {

inline constexpr const char *kHitsFunction = "text_index_hits";

// Registers the function with a fresh, empty memory of answers.
void registerHitsFunction(sqlite3 *db);

} // namespace tavrin::textindex
