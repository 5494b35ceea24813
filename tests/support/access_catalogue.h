#pragma once
// A SQLite catalogue made from a real Access catalogue for the import tests:
// the schema and indexes of catalogue::createCatalogueTables and
// createCatalogueIndexes, filled with every row of the Access file's
// collection tables, 图书馆表 and 分类表, read through the Access reader.

#include "db/database.h"

#include <filesystem>
#include <set>
#include <string>

namespace tavrin::test {

// Writes target (which must not exist); it opens with any password.
void convertAccessCatalogue(const std::filesystem::path &accessFile, const std::filesystem::path &target);

// Every row of a collection table as one line of its values (KX号 first),
// so that two states of a table compare as sets.
std::multiset<std::string> tableRows(db::Connection &catalogue, const std::string &table);

} // namespace tavrin::test
