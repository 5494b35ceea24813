// The task record of the main window, the resume dialog over it at start,
// and clearing all selections (from the confirmation panel or as a new task).

#include "app/main_window.h"

#include "app/book_list_view.h"
#include "app/category_tree_view.h"
#include "app/resume_dialog.h"
#include "app/task_record.h"
#include "catalogue/collection_flags.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <ctime>

namespace tavrin {

void TForm1::findTaskRecord()
{
    const auto record = tavrin::findTaskRecord(programDirectory_);
    ResumeFound = record.has_value();
    if (!record)
        return;
    TaskRecordName = record->name;
    TaskRecordText = record->text;
    // The commands wait until the resume dialog is answered.
    ButtonDisable();
}

void TForm1::restoreCounter()
{
    // The catalogue holds the picks, whatever the record says: a start after
    // a crash, or without a record at all, begins with the truth.
    try {
        counter_.restore(countSelectedBooks(presenter_.catalogue()));
    } catch (const db::DbError &) {
        counter_.restore(ResumeFound ? TaskRecord{TaskRecordName, TaskRecordText}.count() : 0);
    }
}

void TForm1::writeTaskRecord()
{
    if (!created_)
        return; // the start failed: the process ends without a record
    const std::string text =
        taskRecordText(presenter_.scope().table, presenter_.categoryName(), counter_.value());
    tavrin::writeTaskRecord(programDirectory_, text, std::time(nullptr));
}

void TForm1::setResumeDialog(TForm5 *dialog)
{
    resumeDialog_ = dialog;
    if (!dialog)
        return;
    if (ResumeFound)
        dialog->setRecord(TaskRecord{TaskRecordName, TaskRecordText}.endTime(), counter_.value());
    connect(dialog, &TForm5::continueChosen, this, [this] {
        ButtonEnable();
        resumeDialog_->hide();
        showCounter(counter_.value(), SelectionCounter::kTrailingSpaces);
    });
    connect(dialog, &TForm5::newTaskChosen, this, [this] {
        resumeDialog_->Button1->setEnabled(false);
        resumeDialog_->Button2->setEnabled(false);
        clearAllSelections([this] {
            resumeDialog_->Button1->setEnabled(true);
            resumeDialog_->Button2->setEnabled(true);
            ButtonEnable();
            resumeDialog_->hide();
        });
    });
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow: the resume dialog stands over the window at the first show.
    if (!shown_ && ResumeFound && resumeDialog_)
        resumeDialog_->show();
    shown_ = true;
}

void TForm1::ToolButton3Click()
{
    Panel7->show();
    Panel7->raise();
    ButtonDisable();
}

void TForm1::Button16Click()
{
    Panel7->hide();
    ButtonEnable();
}

void TForm1::Button15Click()
{
    clearAllSelections([this] {
        Panel7->hide();
        ButtonEnable();
    });
}

void TForm1::clearAllSelections(std::function<void()> then)
{
    if (presenter_.isClearing())
        return;
    afterClearing_ = std::move(then);
    emit searchResultsStale();
    Button15->setEnabled(false);
    Button16->setEnabled(false);
    showBusy();
    clearList();
    presenter_.clearAllSelections();
}

void TForm1::holdSelectionControls(bool held)
{
    // While all selections are being cleared nothing is ticked here: the
    // tree, the display filter, the book list and the interval list rest
    // until the end (the list stays empty meanwhile).
    VirtualStringTree->setEnabled(!held);
    ComboBox1->setEnabled(!held);
    ListView->setEnabled(!held);
    CheckListBox1->setEnabled(!held && presenter_.hasCategory());
}

void TForm1::showClearingCollection(const QString &table)
{
    showBusy(QStringLiteral("正在处理") + table + QStringLiteral(",请稍候... ..."));
}

void TForm1::selectionsCleared(const QString &failedTables)
{
    Button15->setEnabled(true);
    Button16->setEnabled(true);
    CheckListBox1->update();
    hideBusy();
    // The counter holds the catalogue's count by now: the label goes empty
    // when nothing is selected any more, and shows what is left otherwise.
    if (counter_.value() == 0)
        Label3->clear();
    if (!failedTables.isEmpty())
        ui_.message(QStringLiteral("以下书库的已选数据未能清空，请再试一次：") + failedTables, QStringLiteral("提示"),
                    this);
    if (auto then = std::exchange(afterClearing_, {}))
        then();
}

} // namespace tavrin
