#include "app/book_list_view.h"

#include "browse/book_sort.h"

#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace tavrin {
namespace {

constexpr int kPriceColumn = static_cast<int>(ListColumn::Price);
constexpr int kHeldColumn = static_cast<int>(ListColumn::Held);

} // namespace

BookListView::BookListView(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(kListColumnCount);
    setHeaderLabels({QStringLiteral("书名"), QStringLiteral("作者"), QStringLiteral("KX号"),
                     QStringLiteral("出版日期"), QStringLiteral("分类号"), QStringLiteral("ISBN"),
                     QStringLiteral("出版社"), QStringLiteral("定价"), QStringLiteral("馆藏")});
    const int widths[kListColumnCount] = {220, 133, 80, 133, 80, 110, 120, 64, 48};
    for (int i = 0; i < kListColumnCount; ++i)
        setColumnWidth(i, widths[i]);
    headerItem()->setTextAlignment(kPriceColumn, Qt::AlignRight | Qt::AlignVCenter);
    setOfferColumnsShown(false);
    setHeldColumnShown(false);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    showSortColumn(0);
    // Grid lines between rows and columns. A style sheet on the items takes
    // the highlight's background from the sheet alone: without one, a
    // highlighted row would show its text in the highlight's text colour on
    // the plain background (white on white).
    setStyleSheet(QStringLiteral("QTreeWidget::item { border-right: 1px solid #d8d8d8; "
                                 "border-bottom: 1px solid #d8d8d8; }"
                                 "QTreeWidget::item:selected { background: palette(highlight); "
                                 "color: palette(highlighted-text); }"));
}

void BookListView::setRows(const std::vector<BookRow> &rows)
{
    setUpdatesEnabled(false);
    clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const BookRow &row : rows) {
        auto *item = new QTreeWidgetItem(QStringList{QString::fromStdString(row.title),
                                                     QString::fromStdString(row.author),
                                                     QString::fromStdString(row.bookNumber),
                                                     QString::fromStdString(row.published),
                                                     QString::fromStdString(row.classNumber),
                                                     QString::fromStdString(row.isbn),
                                                     QString::fromStdString(row.publisher),
                                                     QString::fromStdString(row.price),
                                                     row.held ? QString::fromUtf8(kHeldMark) : QString()});
        item->setTextAlignment(kPriceColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, Qt::UserRole, QVariant::fromValue<qint64>(row.rowid));
        if (row.held)
            item->setForeground(kHeldColumn, QColor(Qt::red));
        // Enabled and selectable, but not user-checkable: the window sets
        // the box after the catalogue was written.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setTicked(item, row.selected);
        items.append(item);
    }
    addTopLevelItems(items);
    setUpdatesEnabled(true);
}

std::vector<BookRow> BookListView::rows() const
{
    std::vector<BookRow> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        out.push_back(rowOf(topLevelItem(i)));
    return out;
}

BookRow BookListView::rowOf(const QTreeWidgetItem *item)
{
    BookRow row;
    row.title = item->text(0).toStdString();
    row.author = item->text(1).toStdString();
    row.bookNumber = item->text(2).toStdString();
    row.published = item->text(3).toStdString();
    row.classNumber = item->text(4).toStdString();
    row.selected = isTicked(item);
    row.isbn = item->text(5).toStdString();
    row.publisher = item->text(6).toStdString();
    row.price = item->text(kPriceColumn).toStdString();
    row.rowid = item->data(0, Qt::UserRole).toLongLong();
    row.held = !item->text(kHeldColumn).isEmpty();
    return row;
}

void BookListView::setOfferColumnsShown(bool shown)
{
    offerColumnsShown_ = shown;
    for (int column = static_cast<int>(ListColumn::Isbn); column <= kPriceColumn; ++column)
        setColumnHidden(column, !shown);
}

void BookListView::setHeldColumnShown(bool shown) { setColumnHidden(kHeldColumn, !shown); }

void BookListView::setTicked(QTreeWidgetItem *item, bool ticked)
{
    item->setData(0, Qt::CheckStateRole, ticked ? Qt::Checked : Qt::Unchecked);
}

bool BookListView::isTicked(const QTreeWidgetItem *item)
{
    return item->data(0, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void BookListView::showSortColumn(int column)
{
    header()->setSortIndicator(column, column == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QRect BookListView::checkBoxRect(const QTreeWidgetItem *item) const
{
    const QModelIndex index = indexFromItem(item, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.index = index;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = isTicked(item) ? Qt::Checked : Qt::Unchecked;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void BookListView::mousePressEvent(QMouseEvent *event)
{
    pressedItem_ = itemAt(event->position().toPoint());
    pressedOnBox_ = pressedItem_ && checkBoxRect(pressedItem_).contains(event->position().toPoint());
    if (pressedOnBox_) {
        // A press on the box does not highlight the row.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void BookListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->position().toPoint());
    const bool onBox = item && checkBoxRect(item).contains(event->position().toPoint());
    const bool wasOnBox = pressedOnBox_;
    QTreeWidgetItem *pressed = pressedItem_;
    pressedItem_ = nullptr;
    pressedOnBox_ = false;
    if (!wasOnBox)
        QTreeWidget::mouseReleaseEvent(event);
    else
        event->accept();
    if (event->button() == Qt::LeftButton && item && item == pressed && onBox == wasOnBox)
        emit rowClicked(item, onBox);
}

void BookListView::mouseMoveEvent(QMouseEvent *event)
{
    emit mouseMoved();
    if (!pressedOnBox_)
        QTreeWidget::mouseMoveEvent(event);
}

void BookListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && currentItem()) {
        emit spacePressed(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace tavrin
