#pragma once
// The aggregate text_index_keys(key, offset): every key it is given less the
// offset (a constant), sorted, as one blob of 8-byte integers in this
// machine's byte order, the form of a statement with packedKeys
// (connection.h). Taking the offset inside saves the engine a step per row
// on results of hundreds of thousands of rows. For the database layer's own
// files only.

struct sqlite3;

namespace tavrin::textindex {

inline constexpr const char *kKeyListFunction = "text_index_keys";

void registerKeyListFunction(sqlite3 *db);

} // namespace tavrin::textindex
