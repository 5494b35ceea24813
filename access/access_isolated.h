#pragma once
// Reading Access files the user chooses (a holdings database, result files
// given to a merge, a vendor's catalogue) in a child process, so that a
// fault inside libmdb on a damaged or hostile file ends the child and never
// the program. The child is tavrin-catalogue's hidden "access-read" command,
// which reads with AccessFile and streams what it read back through a pipe
// (access_frame.h).
//
// The parent never opens the Access file itself: closing any descriptor of a
// file drops this process's SQLite locks on it, and the file the user chose
// may be a database SQLite has open here.

#include "access/access_reader.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::access {

// Where the reading program (tavrin-catalogue) is; by default the file
// "tavrin-catalogue" in the program directory (core/program_dir.h). Tests and
// tools set it.
void setIsolatedReaderProgram(std::filesystem::path program);

// The user tables of an Access file, read in a child process.
std::vector<std::string> tableNamesIsolated(const std::filesystem::path &file);

// Streams one table, read in a child process: columns first, then every row
// (null = nullopt), in file order, without holding the whole table in
// memory. Throws AccessError naming the file when the file cannot be read,
// the table is missing, or the reader stopped (crashed: says which signal).
// Exceptions thrown by the two callbacks pass through unchanged; the child
// is stopped then.
void readTableIsolated(const std::filesystem::path &file, std::string_view table,
                       const std::function<void(const std::vector<Column> &)> &columns,
                       const std::function<void(std::vector<std::optional<std::string>> &&)> &row);

} // namespace tavrin::access
