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
//
// Pairs rather than single characters: a keyword of two or more characters
// then reads the lists of its pairs, which are short even when its characters
// are frequent, instead of the long lists of its characters, whose positions
// must all be compared. On a million generated titles, characters alone made
// "学学学学" (never adjacent, each in a quarter of all titles) cost 250 ms
// against 0.2 ms with pairs, and two-character words twice as much; pairs
// cost twice the build time and the file size (5 s, 72 MB).

struct sqlite3;
struct fts5_api;

namespace tavrin::textindex {

inline constexpr const char *kTokenizerName = "tavrin_pairs";

// The connection's FTS5 module, through its own API. DbError when the
// engine has no FTS5.
fts5_api *fts5Of(sqlite3 *db);

// Registers the tokenizer with the connection unless it has it already.
// Throws DbError when the engine has no FTS5.
void registerPairTokenizer(sqlite3 *db);

} // namespace tavrin::textindex
