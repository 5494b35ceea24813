// The book list of the main window: choosing a category, the display
// filter, paging, sorting and ticking single books.

#include "app/main_window.h"

#include "browse/book_list_statement.h"
#include "browse/book_list_view.h"
#include "browse/book_sort.h"
#include "categories/category_tree_model.h"
#include "core/gbk.h"
#include "selection/selection_ops.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>

namespace tavrin {

CategoryScope TForm1::currentScope() const
{
    return {CurrentTable, CurrentClassNo, CurrentLevel, CurrentChildCount};
}

void TForm1::clearList() { ListView->clear(); }

void TForm1::clearHeaders()
{
    // A node above the collections has no books: page display and header
    // lines go blank.
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
}

void TForm1::fillRows(const std::vector<BookRow> &rows)
{
    std::vector<BookRow> sorted = rows;
    sortBookRows(sorted, SortColumn);
    ListView->setRows(sorted);
}

void TForm1::sortRows() { fillRows(ListView->rows()); }

void TForm1::showPage(const BookListPager::Page &page)
{
    Edit2->setText(QString::number(page.number) + QLatin1Char('/') + QString::number(page.count));
    BitBtn1->setEnabled(page.previousEnabled);
    BitBtn2->setEnabled(page.nextEnabled);
    fillRows(page.rows);
}

void TForm1::VirtualStringTreeChange(const QModelIndex &node)
{
    const TreeNode *n = treeModel_->node(node);
    if (!n)
        return;
    CheckListBox1->setEnabled(true);
    showBusy();
    VirtualStringTree->setEnabled(false);
    CheckListBox1->repaint();

    const NodeRecord &record = n->record;
    const std::string table = truncateToGbkBytes(record.tableName(), 99);
    if (table.empty()) {
        VirtualStringTree->setEnabled(true);
        CheckListBox1->setEnabled(true);
        hideBusy();
        return;
    }
    CurrentTable = table;
    CurrentClassNo = record.classNo();
    CurrentLevel = record.level();
    CurrentChildCount = treeModel_->childCount(node);
    pager_->PageEnd = 0;
    clearList();
    CheckListBox1->repaint();

    const DisplayFilter filter = displayFilterFromText(ComboBox1->currentText().toStdString());
    const CategoryScope scope = currentScope();
    if (!scope.hasBooks()) {
        hideBusy();
        clearHeaders();
        VirtualStringTree->setEnabled(true);
        VirtualStringTree->setFocus();
        return;
    }
    clearList();
    try {
        pager_->open(*categoryListStatement(scope, filter));
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        hideBusy();
        VirtualStringTree->setEnabled(true);
        VirtualStringTree->setFocus();
        return;
    }
    ListView->setUpdatesEnabled(false);
    FillBookList();
    ListView->setUpdatesEnabled(true);
    VirtualStringTree->setEnabled(true);
    VirtualStringTree->setFocus();
    hideBusy();
}

void TForm1::ComboBox1Change()
{
    showBusy();
    pager_->PageEnd = 0;
    clearList();
    CheckListBox1->repaint();
    const QString text = ComboBox1->currentText();
    const DisplayFilter filter = displayFilterFromText(text.toStdString());
    const CategoryScope scope = currentScope();
    if (!scope.hasBooks()) {
        hideBusy();
        clearHeaders();
        VirtualStringTree->setEnabled(true);
    } else {
        bool opened = true;
        try {
            pager_->open(*categoryListStatement(scope, filter));
        } catch (const db::DbError &) {
            opened = false;
            hideBusy();
        }
        if (opened) {
            ListView->setUpdatesEnabled(false);
            FillBookList();
            ListView->setUpdatesEnabled(true);
            VirtualStringTree->setEnabled(true);
            CheckListBox1->setEnabled(true);
            hideBusy();
        }
    }
    Button13->setEnabled(text != QString::fromUtf8(kFilterSelected));
    Button14->setEnabled(text != QString::fromUtf8(kFilterUnselected));
}

void TForm1::FillBookList()
{
    showPage(pager_->first());
    startIntervalCount();
}

void TForm1::BitBtn2Click()
{
    clearList();
    BitBtn1->setEnabled(true);
    if (const auto page = pager_->next()) {
        showPage(*page);
        rereadIfStale();
    }
}

void TForm1::BitBtn1Click()
{
    clearList();
    BitBtn2->setEnabled(true);
    if (const auto page = pager_->previous()) {
        showPage(*page);
        rereadIfStale();
    }
}

void TForm1::rereadIfStale()
{
    // Flags changed by clicks since the list was read: read it again so that
    // the pages that follow show them. The page just shown stays as it is.
    if (pager_->ListStale) {
        showBusy();
        try {
            pager_->reread();
        } catch (const db::DbError &) {
            logs_.WriteLog("insert出错\n");
            hideBusy();
            return;
        }
    }
    pager_->ListStale = false;
    hideBusy();
}

void TForm1::BitBtnJumpClick()
{
    if (!pager_->isOpen())
        return;
    bool ok = false;
    const int t = Edit9->text().trimmed().toInt(&ok);
    if (!ok || t < 1 || t > BookListPager::jumpPageCount(pager_->recordCount())) {
        ui_.message(QStringLiteral("页码超限，请重新输入跳转页码"), QStringLiteral("警告！"), this);
        return;
    }
    clearList();
    showBusy();
    const auto page = pager_->jump(t);
    hideBusy();
    if (page)
        showPage(*page);
}

void TForm1::ListViewColumnClick(int column)
{
    SortColumn = column;
    sortRows();
}

void TForm1::ListViewClick(QTreeWidgetItem *row, bool onCheckBox)
{
    if (!row)
        return;
    // The four cases of a click come down to the box's state C after the
    // click (a click on the box flips it) and the row's highlight H (a click
    // on the text highlights the row): the box shows what was asked for
    // unless the text was clicked, which toggles the book.
    bool ticked = BookListView::isTicked(row);
    if (onCheckBox)
        ticked = !ticked;
    const bool highlighted = !onCheckBox && row->isSelected();
    const bool select = highlighted ? !ticked : ticked;
    const bool before = BookListView::isTicked(row);
    BookListView::setTicked(row, select);
    if (highlighted)
        ListView->clearSelection();
    ListView->viewport()->update();
    pager_->ListStale = true;

    const BookRow book = BookListView::rowOf(row);
    try {
        const int changed = setBookSelected(ADOConn, CurrentTable, book.bookNumber, book.classNumber, select);
        SelectedCount += select ? changed : -changed;
    } catch (const db::DbError &) {
        // Nothing was written: the box goes back and the counter stays.
        logs_.WriteLog("insert出错\n");
        BookListView::setTicked(row, before);
    }
    showCounter();
    CheckListBox1->setEnabled(true);
}

} // namespace tavrin
