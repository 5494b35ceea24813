#pragma once
// The aggregate text_index_keys(rowid): every row id it is given, sorted, as
// one blob of 8-byte integers in this machine's byte order, the form of a
// statement with packedKeys (connection.h). For the database layer's own
// files only.

struct sqlite3;

namespace tavrin::textindex {

inline constexpr const char *kKeyListFunction = "text_index_keys";

void registerKeyListFunction(sqlite3 *db);

} // namespace tavrin::textindex
