#include "app/category_tree_view.h"

#include "categories/category_tree_model.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

namespace tavrin {

CategoryTreeView::CategoryTreeView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(false);
    header()->setStretchLastSection(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
}

void CategoryTreeView::setCategoryModel(CategoryTreeModel *model)
{
    model_ = model;
    setModel(model);
    header()->resizeSection(0, 300);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { currentNodeChanged(current); });
}

void CategoryTreeView::currentNodeChanged(const QModelIndex &current)
{
    // A view that gets the focus without a current node makes the first one
    // current; that is no category click.
    if (focusing_)
        return;
    // A node opens when it becomes the focused node.
    if (current.isValid())
        expand(current);
    emit nodeChanged(current);
}

void CategoryTreeView::focusInEvent(QFocusEvent *event)
{
    focusing_ = true;
    QTreeView::focusInEvent(event);
    focusing_ = false;
}

void CategoryTreeView::applyNodeStates()
{
    if (!model_)
        return;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, 0, parent);
            const TreeNode *node = model_->node(index);
            setRowHidden(row, parent, !node->visible());
            setExpanded(index, node->expanded());
            pending.push_back(index);
        }
    }
}

bool CategoryTreeView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString caption = index.data().toString();
        const QRect shown = visualRect(index);
        const int needed = fontMetrics().horizontalAdvance(caption) + indentation();
        // Only a caption the view cuts off gets a tooltip.
        if (index.isValid() && shown.left() + needed > viewport()->width())
            QToolTip::showText(help->globalPos(), caption, viewport(), shown);
        else
            QToolTip::hideText();
        return true;
    }
    return QTreeView::viewportEvent(event);
}

} // namespace tavrin
