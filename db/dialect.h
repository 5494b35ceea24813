#pragma once
// The pieces of statement text that differ between database engines, and the
// questions about a database's structure, so that callers build statements
// without the engine's own spellings.

#include "db/connection.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::db {

// The column that names a row of a table for its lifetime in the file (row
// ids read once find the same rows again).
std::string_view rowIdColumn();

// "<column> like ? escape '\'": a LIKE whose pattern escapes its wildcards
// with escapeLike().
std::string likeEscaped(std::string_view column);
// text with the LIKE wildcards (and the escape character) escaped, to be
// matched literally inside a pattern of likeEscaped().
std::string escapeLike(std::string_view text);

// The type of a text column that compares and looks up without regard to
// ASCII case.
std::string_view caseInsensitiveText();
// The same for one comparison: appended to an expression.
std::string_view caseInsensitive();

// The same rules where a column's own type does not carry them (a server's
// text columns compare case for case): "<column> = ?" and "<column> like ?
// escape '\'" with ASCII letters folded on both sides, only ASCII letters,
// as a SQLite NOCASE column compares them; and the column as an ordering
// term that sorts the same way (ties are left to the caller's next term).
std::string equalsIgnoringCase(Engine engine, std::string_view column);
std::string likeEscapedIgnoringCase(Engine engine, std::string_view column);
std::string orderIgnoringCase(Engine engine, std::string_view column);
// The column compared without regard to ASCII case against values that are
// so compared too: "<column> COLLATE NOCASE" on SQLite, against a NOCASE
// column; "upper(<column> collate "C")" on the server, against values whose
// ASCII letters are folded to upper case (foldedAscii() in core/ascii.h).
std::string foldedCase(Engine engine, std::string_view column);

// "<column> like ?" (or "not like ?") as SQLite reads it on a file: "%" and
// "_" in the pattern are always wildcards, nothing escapes them (a
// backslash is a character like any other), and ASCII letters match in
// either case, only they. A null column meets neither form.
std::string likeWithWildcards(Engine engine, std::string_view column, bool negated = false);

// The statement that begins a read transaction whose statements all read
// one snapshot of the database.
std::string_view readSnapshotBegin(Engine engine);

// The value of a column where it is stored as a number, else null: the
// value as a whole number where it is stored as one, or as any number
// (whole or real). Text that looks like a number is not one.
std::string wholeNumberOrNull(Engine engine, std::string_view column);
std::string numberOrNull(Engine engine, std::string_view column);
// A number rounded to the nearest whole number as a 64-bit integer, halves
// away from zero (what round() does on a SQLite file).
std::string roundedWhole(Engine engine, std::string_view expression);

// Appended to a CREATE TABLE whose primary key is the table's whole
// identity: " WITHOUT ROWID" on SQLite, where the table is then stored in
// key order without a row id of its own; nothing on the server.
std::string_view withoutRowId(Engine engine);
// An insert that passes over rows whose key is in the table already:
// insertIgnoring() in place of "INSERT INTO" and ignoringConflicts() after
// the values.
std::string_view insertIgnoring(Engine engine);
std::string_view ignoringConflicts(Engine engine);

// A temporary table of the connection by its name: "temp.<name>" on SQLite,
// "pg_temp.<name>" on the server (name is a fixed name of the program,
// written as it is).
std::string temporaryTable(Engine engine, std::string_view name);

// The pieces above take the engine, so that statements can be built before
// a connection is opened.

// Whether the engine locks single rows (a server), so that a write of many
// rows locks them first in the order of their row ids: two writers that
// share rows then wait for each other instead of deadlocking. A SQLite write
// transaction holds the whole file.
bool locksRows(const Connection &connection);
// " for update" where the engine locks rows: appended to a select whose rows
// the transaction is about to write; empty for SQLite.
std::string_view forUpdate(const Connection &connection);

// Whether a column of a "select *" is the row id column that the server's
// tables carry as a column of their own (rowIdColumn()); a SQLite table
// keeps its row ids out of "select *", so this is false on SQLite.
bool isOwnRowIdColumn(const Connection &connection, std::string_view column);

// A list of values as one bound value (a JSON array), however many it holds.
Value listValue(const std::vector<std::string> &texts);
Value listValue(std::span<const std::int64_t> numbers);
// "<column> in (<the members of a list>)" for a list of texts or of whole
// numbers made by listValue(), bound to its one "?".
std::string inTextList(const Connection &connection, std::string_view column);
std::string inNumberList(const Connection &connection, std::string_view column);

// Whether the database (or the attached one of that schema name) has a table
// or view of this name; the names are bound values.
bool hasTable(Connection &connection, std::string_view table, std::string_view schemaName = "main");
// The columns of a table or view in their order; empty when there is none.
std::vector<std::string> columnsOf(Connection &connection, std::string_view table,
                                   std::string_view schemaName = "main");

} // namespace tavrin::db
