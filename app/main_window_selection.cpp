// Whole-category and year-interval selection on the main window, and the
// interval counts that follow every fill of the book list.

#include "app/main_window.h"

#include "browse/book_list_view.h"
#include "browse/book_list_statement.h"
#include "core/gbk.h"
#include "selection/selection_ops.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace tavrin {
namespace {

// Item data: the interval's years, so that the condition never depends on
// the item's caption text.
constexpr int kIntervalRole = Qt::UserRole + 1;

IntervalItem intervalOf(const QListWidgetItem *item)
{
    const QList<QVariant> v = item->data(kIntervalRole).toList();
    if (v.size() != 3)
        return {};
    return {item->text(), v[0].toInt(), v[1].toInt(), v[2].toInt()};
}

} // namespace

void TForm1::loadYears()
{
    const auto records = loadYearsFile(programDirectory_ / kYearsFileName);
    Intervals = records ? *records : defaultIntervals();
    const QSignalBlocker block(CheckListBox1);
    CheckListBox1->clear();
    IntervalCaptions.clear();
    const IntervalItems list = intervalItems(Intervals);
    yearsCut_ = list.cut;
    for (const IntervalItem &interval : list.items) {
        auto *item = new QListWidgetItem(interval.caption, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(kIntervalRole, QList<QVariant>{interval.type, interval.first, interval.last});
        item->setSizeHint(QSize(0, 15));
        IntervalCaptions.append(interval.caption);
    }
    if (records)
        setDateCaption();
}

void TForm1::startIntervalCount()
{
    IntervalCountRequest request;
    request.generation = ++countGeneration_;
    request.scope = currentScope();
    for (int i = 0; i < CheckListBox1->count(); ++i)
        request.intervals.push_back(intervalOf(CheckListBox1->item(i)));
    counter_.start(std::move(request));
}

void TForm1::waitForCounts()
{
    counter_.waitForIdle();
    QCoreApplication::sendPostedEvents(&counter_);
}

void TForm1::applyIntervalCount(const IntervalCount &count)
{
    if (count.generation != countGeneration_)
        return; // a newer fill has started another count
    CheckListBox1->setEnabled(true);
    const QString name = QString::fromStdString(count.categoryName);
    {
        const QSignalBlocker block(CheckListBox1);
        const int n = std::min<int>(CheckListBox1->count(), static_cast<int>(count.counts.size()));
        for (int j = 0; j < n && j < IntervalCaptions.size(); ++j)
            CheckListBox1->item(j)->setText(countCaption(name, IntervalCaptions[j], count.counts[static_cast<std::size_t>(j)]));
    }
    CurrentCategoryName = truncateToGbkBytes(count.categoryName, 199);
    Edit3->setText(QString::fromStdString(count.scope.table) + QStringLiteral("->") + name);
    Edit4->setText(QStringLiteral("总数量 : ") + QString::number(count.total));
}

bool TForm1::refillFirstPage(const db::Statement &statement)
{
    clearList();
    try {
        pager_->open(statement);
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        hideBusy();
        return false;
    }
    showPage(pager_->first());
    return true;
}

void TForm1::Button13Click() { selectWholeCategory(true); }

void TForm1::Button14Click() { selectWholeCategory(false); }

void TForm1::selectWholeCategory(bool select)
{
    ButtonDisable();
    showBusy();
    const CategoryScope scope = currentScope();
    if (scope.table.empty() || !scope.hasBooks()) {
        // No category chosen yet: nothing to select.
        hideBusy();
        ButtonEnable();
        return;
    }
    try {
        const int changed = setScopeSelected(ADOConn, scope, {}, select);
        SelectedCount += select ? changed : -changed;
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        hideBusy();
        ButtonEnable();
        return;
    }
    counter_.checkpoint();
    showCounter(5);
    if (select) {
        // Selecting ticks every interval; releasing leaves the ticks alone.
        const QSignalBlocker block(CheckListBox1);
        for (int i = 0; i < CheckListBox1->count(); ++i)
            CheckListBox1->item(i)->setCheckState(Qt::Checked);
    }
    ButtonEnable();
    if (refillFirstPage(scopedListStatement(scope, {}, DisplayFilter::All, false))) {
        hideBusy();
        BitBtn1->setEnabled(false);
        CheckListBox1->setEnabled(true);
    }
}

void TForm1::CheckListBox1MouseDown(QListWidgetItem *)
{
    QListWidgetItem *item = CheckListBox1->currentItem();
    if (!item)
        return;
    BitBtn1->setEnabled(false);
    CheckListBox1->setEnabled(false);
    showBusy();
    const DisplayFilter filter = displayFilterFromText(ComboBox1->currentText().toStdString());
    const db::Statement list = scopedListStatement(currentScope(), IntervalWhere(intervalOf(item)), filter, true);
    try {
        // The list is emptied only once the statement is open.
        pager_->open(list);
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        hideBusy();
        CheckListBox1->setEnabled(true);
        return;
    }
    clearList();
    showPage(pager_->first());
    hideBusy();
    CheckListBox1->setEnabled(true);
}

void TForm1::CheckListBox1ClickCheck(QListWidgetItem *item)
{
    if (!item)
        return;
    showBusy();
    const bool select = item->checkState() == Qt::Checked;
    const CategoryScope scope = currentScope();
    const Condition years = IntervalWhere(intervalOf(item));
    try {
        const int changed = setScopeSelected(ADOConn, scope, years, select);
        SelectedCount += select ? changed : -changed;
    } catch (const db::DbError &) {
        logs_.WriteLog("insert出错\n");
        hideBusy();
        CheckListBox1->setEnabled(true);
        return;
    }
    counter_.checkpoint();
    showCounter();
    CheckListBox1->setEnabled(true);
    if (!refillFirstPage(scopedListStatement(scope, years, DisplayFilter::All, false)))
        return;
    hideBusy();
    CheckListBox1->setEnabled(true);
}

} // namespace tavrin
