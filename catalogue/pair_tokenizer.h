#pragma once
// The tokenizer of the text index, registered with a connection's FTS5
// module through its own API (no extension is loaded). For the database
// layer's own files only.
//
// A document (a title or an author) gives, at the position of each of its
// characters (read as like_characters.h says), that character and the pair
// of characters that starts there, the two at the same position. A query
// gives, for one character, that character; for more, the overlapping pairs
// in order, which the index answers as a phrase: the keyword stands in the
// text exactly where its pairs follow each other.

struct sqlite3;

namespace tavrin::textindex {

inline constexpr const char *kTokenizerName = "tavrin_pairs";

// Registers the tokenizer with the connection unless it has it already.
// Throws DbError when the engine has no FTS5.
void registerPairTokenizer(sqlite3 *db);

} // namespace tavrin::textindex
