#include "app/result_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace tavrin {

ResultListView::ResultListView(QWidget *parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the window sorts on a header click, without a toggle
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // Grid lines between rows and columns.
    // The highlight's background is named too: a style sheet on the items
    // paints a highlighted row from the sheet alone (else white on white).
    setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8; "
                                 "border-bottom: 1px solid #d8d8d8; }"
                                 "QTreeView::item:selected { background: palette(highlight); "
                                 "color: palette(highlighted-text); }"));
}

QRect ResultListView::checkBoxRect(const QModelIndex &index) const
{
    const QModelIndex first = index.siblingAtColumn(0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(first);
    option.index = first;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = first.data(Qt::CheckStateRole).value<Qt::CheckState>();
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void ResultListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    pressed_ = index.siblingAtColumn(0);
    pressedOnBox_ = index.isValid() && checkBoxRect(index).contains(event->position().toPoint());
    if (pressedOnBox_) {
        // A press on the box does not highlight the row.
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void ResultListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onBox = index.isValid() && checkBoxRect(index).contains(event->position().toPoint());
    const bool wasOnBox = pressedOnBox_;
    const QModelIndex pressed = pressed_;
    pressed_ = QPersistentModelIndex();
    pressedOnBox_ = false;
    if (!wasOnBox)
        QTreeView::mouseReleaseEvent(event);
    else
        event->accept();
    if (event->button() == Qt::LeftButton && index.isValid() && index.siblingAtColumn(0) == pressed &&
        onBox == wasOnBox)
        emit rowClicked(pressed, onBox);
}

void ResultListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressedOnBox_)
        QTreeView::mouseMoveEvent(event);
}

void ResultListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        emit spacePressed(currentIndex().siblingAtColumn(0));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace tavrin
