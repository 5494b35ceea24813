#pragma once
// mdbtools' own programs as an independent reader of the Access files the
// program writes: mdb-export prints a table as CSV, mdb-count its rows.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

using AccessRow = std::vector<std::optional<std::string>>;

bool haveMdbTools();
// The CSV mdb-export prints for a table (header line first).
std::string mdbExport(const std::filesystem::path &file, const std::string &table);
long mdbCount(const std::filesystem::path &file, const std::string &table);
// Rows as mdb-export prints them: text in double quotes with quotes doubled;
// a null, and an empty text alike (mdb-export does not tell them apart), as
// nothing.
std::string csvLines(const std::vector<AccessRow> &rows);

} // namespace tavrin::test
