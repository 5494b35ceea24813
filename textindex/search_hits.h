#pragma once
// The SQL function text_index_hits(index, expression, first, last): the keys
// from first to last (one collection) of the books an index table (titles or
// authors) finds for an FTS5 expression, less first, as a blob of 8-byte
// integers in this machine's byte order, sorted (the form of a statement with
// packedKeys, connection.h).
//
// A search over all collections asks the same question once per collection.
// The function answers it for every collection at once, in one pass over the
// index that the full-text module makes by itself (no step of the engine per
// book found), and keeps the answer for the connection until the index
// changes: through this connection (its count of changed rows moves) or
// another one (the attached index's data_version moves). For "学", in a
// quarter of a million titles, that is 9 ms of processor time instead of 15
// for 22 passes that each skip to their collection. Inside a transaction
// that has written the index, whose changes may yet be rolled back, it reads
// the one collection's answer and keeps nothing. For the database layer's own
// files only.

struct sqlite3;

namespace tavrin::textindex {

inline constexpr const char *kHitsFunction = "text_index_hits";

// Registers the function with a fresh, empty memory of answers, and the
// full-text module's function it uses (FTS5 keeps every registration of that
// one for the life of the connection; a connection attaches the index a few
// times at most).
void registerHitsFunction(sqlite3 *db);

} // namespace tavrin::textindex
