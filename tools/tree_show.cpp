#include "tools/tree_show.h"

namespace tavrin::tools {

void printTree(const std::vector<TreeNode> &nodes, std::ostream &out, int depth)
{
    for (const TreeNode &node : nodes) {
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.record.level() << '\t'
            << node.record.classNo() << '\t' << node.record.tableName() << '\t' << node.record.caption() << '\n';
        printTree(node.children, out, depth + 1);
    }
}

} // namespace tavrin::tools
