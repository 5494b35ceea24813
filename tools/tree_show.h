#pragma once
// Printing a loaded category tree: one line per node in display order, two
// spaces per depth, then level, class number, table and caption separated
// by TABs.

#include "categories/tree_file.h"

#include <ostream>

namespace tavrin::tools {

void printTree(const std::vector<TreeNode> &nodes, std::ostream &out, int depth = 0);

} // namespace tavrin::tools
