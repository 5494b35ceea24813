#pragma once
// Building the category tree file "testlevel.bin" from a catalogue; the
// tree itself is categories/class_table_tree.h.

#include "categories/class_table_tree.h"
#include "categories/tree_file.h"
#include "db/database.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::tools {

using tavrin::buildCategoryTree;
using tavrin::kAllBooksCaption;

// Opens the catalogue file (SQLite or Access) with the password and writes
// its tree file.
void writeCategoryTreeFile(const std::filesystem::path &catalogue, const std::string &password,
                           const std::filesystem::path &treeFile);
// The same for a catalogue on either engine.
void writeCategoryTreeFile(const db::ConnectionSettings &catalogue, const std::filesystem::path &treeFile);

} // namespace tavrin::tools
