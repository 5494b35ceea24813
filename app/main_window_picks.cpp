// Duplicates among the picks ("已选查重..."): the window that lists them, and
// the jump from one of them to the book in the main window's list.

#include "app/main_window.h"

#include "app/book_list_view.h"
#include "app/category_tree_view.h"
#include "app/pick_duplicates_window.h"
#include "categories/category_tree_model.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

#include <functional>

namespace tavrin {

void TForm1::buildPickControls()
{
    N10 = new QAction(QStringLiteral("已选查重..."), this);
    N10->setObjectName(QStringLiteral("N10"));
    connect(N10, &QAction::triggered, this, &TForm1::N10Click);
    PopupMenu1->insertAction(N4, N10);
}

void TForm1::N10Click()
{
    if (!pickDuplicatesWindow_) {
        pickDuplicatesWindow_ = new PickDuplicatesWindow(ui_, presenter_.connectionSettings(), programDirectory_, this);
        connect(pickDuplicatesWindow_, &PickDuplicatesWindow::showBook, this,
                [this](const holdings::PickDuplicate &book) {
                    showBookInList(book.table, book.classNumber, book.rowid);
                });
    }
    pickDuplicatesWindow_->show();
    pickDuplicatesWindow_->raise();
    pickDuplicatesWindow_->check();
}

QModelIndex TForm1::categoryNodeOf(const std::string &table, const std::string &classNumber) const
{
    QModelIndex best;
    int bestDepth = -1;
    const std::function<void(const QModelIndex &, int)> visit = [&](const QModelIndex &parent, int depth) {
        for (int row = 0; row < treeModel_->rowCount(parent); ++row) {
            const QModelIndex index = treeModel_->index(row, 0, parent);
            const TreeNode *n = treeModel_->node(index);
            if (!n)
                continue;
            const CategoryScope scope{n->record.tableName(), n->record.classNo(), n->record.level(),
                                      treeModel_->childCount(index)};
            // The scope's own rule (browse/category_scope.h): a collection
            // its whole table, a node with children the class numbers that
            // begin with its own, a leaf its class number.
            const bool holds =
                scope.table == table && scope.hasBooks() &&
                ((scope.childCount > 0 && scope.level == "1") ||
                 (scope.childCount > 0 && classNumberBeginsWith(classNumber, scope.classNo)) ||
                 (scope.childCount == 0 && classNumber.size() == scope.classNo.size() &&
                  classNumberBeginsWith(classNumber, scope.classNo)));
            if (holds && depth > bestDepth) {
                best = index;
                bestDepth = depth;
            }
            visit(index, depth + 1);
        }
    };
    visit({}, 0);
    return best;
}

bool TForm1::showBookInList(const std::string &table, const std::string &classNumber, std::int64_t rowid)
{
    if (counter_.selectionsHeld())
        return false; // all selections are being cleared: the list is empty
    const QModelIndex node = categoryNodeOf(table, classNumber);
    if (!node.isValid()) {
        ui_.message(QStringLiteral("分类树中没有列出该书的分类：") + QString::fromStdString(table) + QStringLiteral(" ") +
                        QString::fromStdString(classNumber),
                    QStringLiteral("Tavrin"), this);
        return false;
    }
    // The category is listed afresh (an interval's list may be shown).
    if (VirtualStringTree->currentIndex() != node)
        VirtualStringTree->setCurrentIndex(node);
    else
        VirtualStringTreeChange(node);
    auto page = presenter_.pageOfBook(rowid);
    if (!page && presenter_.filter() != FlagFilter::All) {
        // The filter hides it: all books are shown.
        ComboBox1->setCurrentText(QString::fromUtf8(kFilterAll));
        page = presenter_.pageOfBook(rowid);
    }
    if (!page) {
        ui_.message(QStringLiteral("列表中找不到该书。"), QStringLiteral("Tavrin"), this);
        return false;
    }
    showPage(*page);
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView->topLevelItem(i);
        if (BookListView::rowOf(item).rowid == rowid) {
            ListView->setCurrentItem(item);
            ListView->scrollToItem(item);
            break;
        }
    }
    raise();
    activateWindow();
    return true;
}

} // namespace tavrin
