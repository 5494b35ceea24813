#include "categories/class_table_tree.h"

#include "catalogue/table_names.h"

#include "catalogue/schema.h"
#include "db/dialect.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace tavrin {
namespace {

struct ClassRow {
    std::string classNo, name, level, parent, table;
};

class Builder {
public:
    explicit Builder(std::vector<ClassRow> rows) : rows_(std::move(rows)), used_(rows_.size(), false)
    {
        // The rows come ordered by class number, so each list of children is
        // in that order too.
        for (std::size_t i = 0; i < rows_.size(); ++i)
            children_[{rows_[i].table, rows_[i].parent}].push_back(i);
    }

    TreeNode collection(const std::string &table, const std::string &prefix)
    {
        TreeNode node;
        node.record = NodeRecord::make(prefix, table, "1", table);
        // The collection's own row of 分类表 is the node itself.
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].table == table && rows_[i].classNo == prefix)
                used_[i] = true;
        addChildren(node, table, prefix, 2);
        return node;
    }

private:
    void addChildren(TreeNode &node, const std::string &table, const std::string &classNo, int depth)
    {
        const auto it = children_.find({table, classNo});
        if (it == children_.end())
            return;
        for (const std::size_t i : it->second) {
            if (used_[i])
                continue;
            if (depth + 1 > kMaxTreeDepth)
                throw std::runtime_error("The categories of " + table + " are nested deeper than " +
                                         std::to_string(kMaxTreeDepth) + " levels.");
            used_[i] = true;
            const ClassRow &row = rows_[i];
            TreeNode child;
            child.record = NodeRecord::make(row.classNo, row.name, row.level, table);
            addChildren(child, table, row.classNo, depth + 1);
            node.children.push_back(std::move(child));
        }
    }

    std::vector<ClassRow> rows_;
    std::vector<bool> used_;
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> children_;
};

} // namespace

std::vector<TreeNode> buildCategoryTree(db::Connection &catalogue)
{
    using namespace schema;
    db::Query query(catalogue);

    query.setSql(std::string("select ") + kClassNumber + ", " + kClassName + ", " + kLevel + ", " + kContainedIn +
                 ", " + kCollectionCode + " from " + quoteTable(kClassTable) + " order by " +
                 db::orderIgnoringCase(catalogue.engine(), kClassNumber) + ", " + std::string(db::rowIdColumn()));
    query.open();
    std::vector<ClassRow> rows;
    for (; !query.eof(); query.next())
        rows.push_back({query.text(kClassNumber), query.text(kClassName), query.text(kLevel),
                        query.text(kContainedIn), query.text(kCollectionCode)});
    Builder builder(std::move(rows));

    TreeNode top;
    top.record = NodeRecord::make("", kAllBooksCaption, "0", "");
    top.states = TreeNode::Expanded;
    query.setSql(std::string("select ") + kCollectionCode + ", " + kClassNumber + " from " +
                 quoteTable(kCollectionsTable) + " order by " + kNumber);
    query.open();
    for (; !query.eof(); query.next())
        top.children.push_back(builder.collection(query.text(kCollectionCode), query.text(kClassNumber)));
    query.close();
    return {std::move(top)};
}

} // namespace tavrin
