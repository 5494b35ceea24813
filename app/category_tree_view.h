#pragma once
// The category tree: a tree view over the loaded category nodes. It reports a
// change of the current node made by the user (a click or a keyboard move),
// never one the view makes by itself when it receives the focus, and shows
// the nodes as the tree file left them (hidden nodes hidden, expanded nodes
// expanded). A caption too wide for the view shows whole in a tooltip.

#include <QTreeView>

namespace tavrin {

class CategoryTreeModel;

class CategoryTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CategoryTreeView(QWidget *parent = nullptr);

    void setCategoryModel(CategoryTreeModel *model);
    // Hides and expands the nodes as their state bits say.
    void applyNodeStates();

signals:
    // The user made another node current (a category click).
    void nodeChanged(const QModelIndex &node);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void currentNodeChanged(const QModelIndex &current);

    CategoryTreeModel *model_ = nullptr;
    bool focusing_ = false;
};

} // namespace tavrin
