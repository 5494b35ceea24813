#pragma once
// A read-only item model over the loaded category tree: one column, each
// node showing its caption. The nodes never change after loading.

#include "categories/tree_file.h"

#include <QAbstractItemModel>

namespace tavrin {

class CategoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit CategoryTreeModel(QObject *parent = nullptr);

    void setNodes(std::vector<TreeNode> nodes);

    // The node behind an index; nullptr for the invisible root.
    const TreeNode *node(const QModelIndex &index) const;
    int childCount(const QModelIndex &index) const { return rowCount(index); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Item {
        const TreeNode *node;
        int parent; // item number, -1 for top-level nodes
        int row;
        std::vector<int> children;
        QString caption;
    };
    void addItems(const std::vector<TreeNode> &nodes, int parent, std::vector<int> &into);

    std::vector<TreeNode> nodes_;
    std::vector<Item> items_;
    std::vector<int> topLevel_;
};

} // namespace tavrin
