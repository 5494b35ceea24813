#pragma once
// Printing a table of a database file (SQLite or Access) as UTF-8
// tab-separated text: a header line of the column names, then the rows in
// the database's own order. A null prints as an empty field. So that every
// row stays one line, a backslash, tab, line feed or carriage return inside a
// value is written as \\, \t, \n or \r.

#include "db/database.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrin::tools {

// Prints the table; returns the number of rows printed. DbError for a table
// that is not one of the catalogue's names or that the file does not hold.
std::int64_t dumpTable(db::Connection &connection, std::string_view table, std::ostream &out);
// Writes one value the way dumpTable writes it (escapes as above).
void writeField(std::ostream &out, std::string_view text);


} // namespace tavrin::tools
