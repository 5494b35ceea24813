#pragma once
// The category tree of a catalogue, built from its 分类表.
//
// The tree has one top node "全部图书" (level "0", no table, expanded).
// Under it stands one level-1 node per row of 图书馆表 in 编号 order: the
// collection's class prefix, its table name as caption and as table. Below a
// collection come the rows of 分类表 of the same 图书馆代码 whose 包含于 is
// the collection's prefix (the collection's own row excepted), and below each
// category the rows contained in it, recursively; siblings are ordered by
// 分类号. Each row appears once at most, so a 分类表 whose 包含于 values run
// in a circle still gives a finite tree.

#include "categories/tree_file.h"
#include "db/database.h"

#include <vector>

namespace tavrin {

inline constexpr const char *kAllBooksCaption = "全部图书";

std::vector<TreeNode> buildCategoryTree(db::Connection &catalogue);

} // namespace tavrin
