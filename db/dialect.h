#pragma once
// The pieces of statement text that differ between database engines, and the
// questions about a database's structure, so that callers build statements
// without the engine's own spellings.

#include "db/connection.h"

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

// Whether the database (or the attached one of that schema name) has a table
// or view of this name; the names are bound values.
bool hasTable(Connection &connection, std::string_view table, std::string_view schemaName = "main");
// The columns of a table or view in their order; empty when there is none.
std::vector<std::string> columnsOf(Connection &connection, std::string_view table,
                                   std::string_view schemaName = "main");

} // namespace tavrin::db
