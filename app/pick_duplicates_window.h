#pragma once
// The window "已选查重": the picks that are the same book as another pick of
// the catalogue, or as a book that a colleague's result file already holds
// (holdings/pick_duplicates.h). The check runs on a worker with a connection
// of its own; the window shows its progress and stays responsive. A double
// click on a line, or "转到", asks the main window to show that book in its
// list (showBook).

#include "core/ui_port.h"
#include "db/connection_settings.h"
#include "holdings/pick_duplicates.h"

#include <QDialog>
#include <QFutureWatcher>

#include <filesystem>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tavrin {

class PickDuplicatesWindow : public QDialog {
    Q_OBJECT
public:
    PickDuplicatesWindow(UiPort &ui, db::ConnectionSettings settings, std::filesystem::path directory,
                         QWidget *parent = nullptr);
    ~PickDuplicatesWindow() override;

    // Starts a check of the picks against each other and against the result
    // files chosen last; false while one runs.
    bool check();
    bool isChecking() const { return watcher_.isRunning(); }
    // Blocks until a check under way has ended and is shown (tests, closing).
    void waitForCheck();
    const std::vector<holdings::PickDuplicate> &duplicates() const { return duplicates_; }
    const std::vector<std::filesystem::path> &resultFiles() const { return resultFiles_; }

    // ---- controls
    QLabel *LabelStatus = nullptr;
    QTableWidget *GridDuplicates = nullptr;
    QPushButton *ButtonFiles = nullptr; // 比对结果文件...
    QPushButton *ButtonCheck = nullptr; // 重新查重
    QPushButton *ButtonGo = nullptr;    // 转到

public slots:
    void ButtonFilesClick();
    void ButtonGoClick();

signals:
    void showBook(const holdings::PickDuplicate &book);

private:
    struct Outcome {
        std::vector<holdings::PickDuplicate> found;
        QString error;
    };
    void finished();
    void showProgress(const QString &text);

    UiPort &ui_;
    db::ConnectionSettings settings_;
    std::filesystem::path directory_;
    std::vector<std::filesystem::path> resultFiles_;
    std::vector<holdings::PickDuplicate> duplicates_;
    QFutureWatcher<Outcome> watcher_;
};

} // namespace tavrin
