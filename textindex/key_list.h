#pragma once
// Aggregates that hand a statement's row ids over at once, sorted, as one
// blob of 8-byte integers in this machine's byte order: the form of a
// statement with packedKeys (connection.h). Stepping a statement once per row
// costs more than the row ids themselves on results of hundreds of thousands
// of rows. For the database layer's own files only.
//
//  - text_index_keys(key, offset): every key less the offset (a constant,
//    so that the engine spends no step of its own on it);
//  - text_index_keys_except(key, excluded): every key given with excluded
//    0 that is not also given with excluded 1 (the complement of a search
//    within the rows the statement visits, from one union of the two).

struct sqlite3;

namespace tavrin::textindex {

inline constexpr const char *kKeyListFunction = "text_index_keys";
inline constexpr const char *kKeyListExceptFunction = "text_index_keys_except";

void registerKeyListFunctions(sqlite3 *db);

} // namespace tavrin::textindex
