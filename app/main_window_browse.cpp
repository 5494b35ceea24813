// The book list of the main window: choosing a category, the display
// filter, paging, sorting and ticking single books. Each handler forwards to
// the presenter and draws what it returns.

#include "app/main_window.h"

#include "app/book_list_view.h"
#include "app/category_tree_view.h"
#include "categories/category_tree_model.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace tavrin {

void TForm1::clearList() { ListView->clear(); }

void TForm1::clearHeaders()
{
    // A node above the collections has no books: page display and header
    // lines go blank.
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
}

void TForm1::showPage(const PageView &page)
{
    Edit2->setText(page.pageText);
    BitBtn1->setEnabled(page.previousEnabled);
    BitBtn2->setEnabled(page.nextEnabled);
    ListView->setUpdatesEnabled(false);
    ListView->setRows(page.rows);
    ListView->setUpdatesEnabled(true);
}

void TForm1::showList(const ListOutcome &outcome)
{
    switch (outcome.kind) {
    case ListOutcome::Kind::Unchanged:
        break;
    case ListOutcome::Kind::Emptied:
        clearList();
        clearHeaders();
        break;
    case ListOutcome::Kind::Failed:
        clearList();
        break;
    case ListOutcome::Kind::Shown:
        showPage(*outcome.page);
        break;
    }
}

void TForm1::VirtualStringTreeChange(const QModelIndex &node)
{
    const TreeNode *n = treeModel_->node(node);
    if (!n)
        return;
    CheckListBox1->setEnabled(true);
    showBusy();
    VirtualStringTree->setEnabled(false);
    const NodeRecord &record = n->record;
    showList(presenter_.chooseCategory(
        {record.tableName(), record.classNo(), record.level(), treeModel_->childCount(node)}));
    VirtualStringTree->setEnabled(true);
    VirtualStringTree->setFocus();
    hideBusy();
}

void TForm1::ComboBox1Change()
{
    showBusy();
    const QString text = ComboBox1->currentText();
    const ListOutcome outcome = presenter_.changeFilter(displayFilterFromText(text.toStdString()));
    showList(outcome);
    if (outcome.shown())
        CheckListBox1->setEnabled(presenter_.hasCategory());
    VirtualStringTree->setEnabled(true);
    hideBusy();
    Button13->setEnabled(text != QString::fromUtf8(kFilterSelected));
    Button14->setEnabled(text != QString::fromUtf8(kFilterUnselected));
}

void TForm1::BitBtn2Click()
{
    if (const auto page = presenter_.nextPage())
        showPage(*page);
    else
        clearList();
}

void TForm1::BitBtn1Click()
{
    if (const auto page = presenter_.previousPage())
        showPage(*page);
}

void TForm1::BitBtnJumpClick()
{
    if (!presenter_.pager().isOpen())
        return;
    const auto page = presenter_.jumpTo(Edit9->text());
    if (!page) {
        ui_.message(QStringLiteral("页码超限，请重新输入跳转页码"), QStringLiteral("警告！"), this);
        return;
    }
    showPage(*page);
}

void TForm1::ListViewColumnClick(int column)
{
    presenter_.setSortColumn(column);
    ListView->setRows(presenter_.sorted(ListView->rows()));
    ListView->showSortColumn(column);
}

void TForm1::ListViewClick(QTreeWidgetItem *row, bool onCheckBox)
{
    if (!row)
        return;
    // The four cases of a click come down to the box's state after the click
    // (a click on the box flips it) and the row's highlight (a click on the
    // text highlights the row): the box shows what was asked for unless the
    // text was clicked, which toggles the book.
    const bool before = BookListView::isTicked(row);
    const bool ticked = onCheckBox ? !before : before;
    const bool highlighted = !onCheckBox && row->isSelected();
    const bool select = highlighted ? !ticked : ticked;
    BookListView::setTicked(row, select);
    if (highlighted)
        ListView->clearSelection();
    ListView->viewport()->update();
    // A held book or a pick beyond the budget is asked about first; declined,
    // the box goes back.
    BudgetCrossing crossing = BudgetCrossing::None;
    if (select && !counter_.selectionsHeld() && !confirmBookTick(BookListView::rowOf(row), crossing)) {
        BookListView::setTicked(row, before);
        ListView->viewport()->update();
        return;
    }
    // Nothing was written: the box goes back and the counter stays.
    if (!presenter_.setBookSelected(BookListView::rowOf(row), select))
        BookListView::setTicked(row, before);
    else
        warnAfterTick(crossing);
    CheckListBox1->setEnabled(true);
}

} // namespace tavrin
