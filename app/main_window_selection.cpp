// Whole-category and year-interval selection on the main window, the
// interval counts that follow every fill of the book list, and the undo and
// redo of selections.

#include "app/main_window.h"

#include "app/book_list_view.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <utility>

namespace tavrin {

void TForm1::loadYears()
{
    const auto records = loadYearsFile(programDirectory_ / kYearsFileName);
    IntervalItems list = intervalItems(records ? *records : defaultIntervals());
    yearsCut_ = list.cut;
    {
        const QSignalBlocker block(CheckListBox1);
        CheckListBox1->clear();
        for (const IntervalItem &interval : list.items) {
            auto *item = new QListWidgetItem(interval.caption, CheckListBox1);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
            item->setSizeHint(QSize(0, 15));
        }
    }
    presenter_.setIntervals(std::move(list.items));
    if (records)
        setDateCaption();
}

void TForm1::waitForCounts()
{
    presenter_.waitForCounts();
    QCoreApplication::sendPostedEvents();
}

void TForm1::showCounts(const QStringList &captions, const QString &header, const QString &total)
{
    CheckListBox1->setEnabled(true);
    {
        const QSignalBlocker block(CheckListBox1);
        const int n = std::min<int>(CheckListBox1->count(), static_cast<int>(captions.size()));
        for (int j = 0; j < n; ++j)
            CheckListBox1->item(j)->setText(captions[j]);
    }
    Edit3->setText(header);
    Edit4->setText(total);
}

void TForm1::setIntervalTick(QListWidgetItem *item, Qt::CheckState state)
{
    const QSignalBlocker block(CheckListBox1);
    item->setCheckState(state);
}

void TForm1::Button13Click() { selectWholeCategory(true); }

void TForm1::Button14Click() { selectWholeCategory(false); }

void TForm1::selectWholeCategory(bool select)
{
    if (select && !counter_.selectionsHeld() && !confirmBulkSelection(presenter_.budgetToSelectCategory()))
        return;
    ButtonDisable();
    showBusy();
    const SelectionOutcome outcome = presenter_.selectCategory(select);
    if (outcome.written && select) {
        // Selecting ticks every interval; releasing leaves the ticks alone.
        for (int i = 0; i < CheckListBox1->count(); ++i)
            setIntervalTick(CheckListBox1->item(i), Qt::Checked);
    }
    ButtonEnable();
    showList(outcome.list);
    hideBusy();
    if (outcome.list.shown()) {
        BitBtn1->setEnabled(false);
        CheckListBox1->setEnabled(true);
    }
}

void TForm1::CheckListBox1MouseDown(QListWidgetItem *)
{
    QListWidgetItem *item = CheckListBox1->currentItem();
    if (!item || !presenter_.hasCategory())
        return;
    BitBtn1->setEnabled(false);
    CheckListBox1->setEnabled(false);
    showBusy();
    const ListOutcome outcome = presenter_.listInterval(static_cast<std::size_t>(CheckListBox1->row(item)));
    // The list keeps its rows when the interval cannot be listed.
    if (outcome.shown())
        showPage(*outcome.page);
    hideBusy();
    CheckListBox1->setEnabled(true);
}

void TForm1::CheckListBox1ClickCheck(QListWidgetItem *item)
{
    if (!item)
        return;
    const bool select = item->checkState() == Qt::Checked;
    if (select && !counter_.selectionsHeld() &&
        !confirmBulkSelection(presenter_.budgetToSelectInterval(static_cast<std::size_t>(CheckListBox1->row(item))))) {
        setIntervalTick(item, Qt::Unchecked);
        return;
    }
    showBusy();
    const SelectionOutcome outcome = presenter_.selectInterval(static_cast<std::size_t>(CheckListBox1->row(item)), select);
    // Nothing was selected (no category yet, or the write failed): the box
    // goes back to what the catalogue holds.
    if (!outcome.written)
        setIntervalTick(item, select ? Qt::Unchecked : Qt::Checked);
    showList(outcome.list);
    hideBusy();
    CheckListBox1->setEnabled(true);
    // Space goes on working in the list after a tick, on the item ticked.
    CheckListBox1->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    CheckListBox1->setFocus();
}

// ---------------------------------------------------------------- undo and redo

namespace {

// A menu text shows "&" as it is.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

void TForm1::showUndoState()
{
    const SelectionHistory &history = presenter_.history();
    NUndo->setText(menuText(history.undoText()));
    NRedo->setText(menuText(history.redoText()));
    NUndo->setEnabled(history.canUndo());
    NRedo->setEnabled(history.canRedo());
}

void TForm1::NUndoClick() { replayAsked_ = presenter_.history().undo(); }

void TForm1::NRedoClick() { replayAsked_ = presenter_.history().redo(); }

void TForm1::replayStarted(bool undo, const QString &caption)
{
    // Whichever window asked, the main window shows the busy notice until
    // the books are written (unless another operation's notice stands); it
    // stays responsive, and a selection made meanwhile is safe: the replay
    // changes only rows that still hold what it expects.
    if (Panel2->isVisible())
        return;
    replayBusyShown_ = true;
    showBusy((undo ? QStringLiteral("正在撤销：") : QStringLiteral("正在重做：")) + caption +
             QStringLiteral(",请稍候... ..."));
}

void TForm1::replayed(const ReplayReport &report)
{
    if (std::exchange(replayBusyShown_, false))
        hideBusy();
    // The page shown, its ticks and the interval counts follow.
    if (const std::optional<PageView> page = presenter_.followReplay())
        showPage(*page);
    const bool asked = std::exchange(replayAsked_, false);
    if (asked && !report.message().isEmpty())
        ui_.message(report.message(), QStringLiteral("提示"), this);
}

} // namespace tavrin
