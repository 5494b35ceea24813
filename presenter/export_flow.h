#pragma once
// The export as the user meets it, without widgets of its own: the main window
// implements ExportHost and calls exportSelected() for the toolbar button
// "导出已选书目" (ToolButton1Click) and exportSavedList() for "导出书目"
// (Button4Click). Dialogs and message boxes go through the UI port.

#include "core/logs.h"
#include "core/ui_port.h"
#include "results/export.h"
#include "results/export_history.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

namespace tavrin::db {
class Connection;
}

namespace tavrin {

// What the export needs of the main window.
class ExportHost {
public:
    virtual ~ExportHost() = default;
    // Shows the busy notice with a text (again with a new text while shown).
    virtual void showBusy(const QString &text) = 0;
    virtual void hideBusy() = 0;
    // Switches the commands that could start another long operation.
    virtual void setCommandsEnabled(bool enabled) = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
    virtual std::filesystem::path programDirectory() const = 0;
};

class ExportFlow : public QObject {
    Q_OBJECT
public:
    // owner is the window that owns the message about a result database that
    // cannot be made; every other box has no owner.
    ExportFlow(db::Connection &catalogue, ExportHost &host, UiPort &ui, const Logs &logs, QWidget *owner = nullptr);

    ~ExportFlow() override;

    // The export of the selected books: choose the file (asking before an
    // existing one is replaced), note it in the export history, then write
    // every selected book of the flagged collections on a worker thread with
    // its own connection (the busy notice shows each collection and the
    // commands stay off), and report the end. Returns once the writing has
    // started.
    void exportSelected();
    bool isExporting() const { return job_.isRunning() || finishing_; }
    // Blocks until an export under way has ended and its end was reported
    // (shutdown and tests).
    void waitForExport();

    // The saved-list export: KX号 and 书名 of every row of 数据保存表 appended
    // to the file chosen in the dialog as its last use left it (no extension
    // added, no question asked). Returns the counter label's new text, or
    // nothing when the dialog was cancelled or the table cannot be read.
    std::optional<QString> exportSavedList();

    // The result file of the last export (extension included); empty at first.
    const std::filesystem::path &resultPath() const { return resultPath_; }
    // The file type offered first by the dialog (1-based); it remembers the
    // type chosen last, also by another user of the same dialog.
    int filterIndex() const { return *filterIndex_; }
    void setFilterIndex(int index) { *filterIndex_ = index; }
    // Keeps the remembered type in a place shared with the other users of
    // the main window's dialog (the merge) instead of the flow's own.
    void shareFilterIndex(int &shared) { filterIndex_ = &shared; }
    // The template of database results that the settings choose; unset, the
    // default template of the program directory.
    void setResultTemplate(std::filesystem::path file) { resultTemplate_ = std::move(file); }

private:
    void endBusy();
    void exportFinished(const results::ExportOutcome &outcome);
    // The message that refuses a result path, or nothing when it may be written.
    std::optional<QString> refusal(const std::filesystem::path &path) const;

    db::Connection &catalogue_;
    ExportHost &host_;
    UiPort &ui_;
    const Logs &logs_;
    QWidget *owner_;

    // The result template the settings choose (resultTemplate()).
    std::filesystem::path resultTemplate() const;

    std::filesystem::path resultPath_;
    std::filesystem::path resultTemplate_;
    // The dialog's settings as its last use left them.
    QString dialogDirectory_;
    QString dialogName_;
    int ownFilterIndex_ = 1;
    int *filterIndex_ = &ownFilterIndex_;
    QFutureWatcher<results::ExportOutcome> job_;
    bool finishing_ = false; // the job ended, its end not yet reported
};

} // namespace tavrin
