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

// Whether the engine locks single rows (a server), so that a write of many
// rows locks them first in the order of their row ids: two writers that
// share rows then wait for each other instead of deadlocking. A SQLite write
// transaction holds the whole file.
bool locksRows(const Connection &connection);
// " for update" where the engine locks rows: appended to a select whose rows
// the transaction is about to write; empty for SQLite.
std::string_view forUpdate(const Connection &connection);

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
