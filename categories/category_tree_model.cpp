#include "categories/category_tree_model.h"

namespace tavrin {

CategoryTreeModel::CategoryTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void CategoryTreeModel::setNodes(std::vector<TreeNode> nodes)
{
    beginResetModel();
    nodes_ = std::move(nodes);
    items_.clear();
    topLevel_.clear();
    addItems(nodes_, -1, topLevel_);
    endResetModel();
}

void CategoryTreeModel::addItems(const std::vector<TreeNode> &nodes, int parent, std::vector<int> &into)
{
    for (std::size_t row = 0; row < nodes.size(); ++row) {
        const int id = static_cast<int>(items_.size());
        items_.push_back({&nodes[row], parent, static_cast<int>(row), {},
                          QString::fromStdString(nodes[row].record.caption())});
        into.push_back(id);
        std::vector<int> children;
        addItems(nodes[row].children, id, children);
        items_[static_cast<std::size_t>(id)].children = std::move(children);
    }
}

const TreeNode *CategoryTreeModel::node(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return items_[index.internalId()].node;
}

QModelIndex CategoryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const std::vector<int> &siblings = parent.isValid() ? items_[parent.internalId()].children : topLevel_;
    if (row >= static_cast<int>(siblings.size()))
        return {};
    return createIndex(row, 0, static_cast<quintptr>(siblings[static_cast<std::size_t>(row)]));
}

QModelIndex CategoryTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int parent = items_[child.internalId()].parent;
    if (parent < 0)
        return {};
    return createIndex(items_[static_cast<std::size_t>(parent)].row, 0, static_cast<quintptr>(parent));
}

int CategoryTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(parent.isValid() ? items_[parent.internalId()].children.size() : topLevel_.size());
}

int CategoryTreeModel::columnCount(const QModelIndex &) const { return 1; }

QVariant CategoryTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return items_[index.internalId()].caption;
    return {};
}

QVariant CategoryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("图书分类");
    return {};
}

Qt::ItemFlags CategoryTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace tavrin
