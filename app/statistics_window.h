#pragma once
// The statistics window: a category's books per publication-year interval,
// one row per sub-category, "其他" and a total row, in a report list that can
// be copied to the clipboard (the selected rows, or all with the header) and
// saved as a tab-separated file (GBK, CR LF). The count runs on a worker
// thread with its own catalogue connection; the window only draws its result.
//
// The main window shows it for the current category:
//     statisticsWindow->showFor(currentScope(), categoryName);

#include "browse/category_scope.h"
#include "categories/sub_category_stats.h"
#include "categories/sub_category_stats_worker.h"
#include "core/logs.h"
#include "core/ui_port.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tavrin {

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    StatisticsWindow(UiPort &ui, Logs logs, QWidget *parent = nullptr);
    ~StatisticsWindow() override;

    // The catalogue the counts read (its own connection, on the worker).
    void setConnectionSettings(db::ConnectionSettings settings);
    // Shows the window and counts the category's sub-categories (or the
    // category alone when it has none).
    void showFor(const CategoryScope &scope, const QString &categoryName);
    // Waits for the running count and draws its result (tests).
    void waitForCount();

    // The rows of the last count, in list order (the total row not included).
    const std::vector<tagCTGData> &rows() const { return rows_; }

    // ---- controls
    QLabel *Label1 = nullptr;      // the category counted
    QTreeWidget *ListView = nullptr;
    QLabel *StatusLabel = nullptr; // counting, the books counted, or what went wrong
    QPushButton *CopyButton = nullptr;
    QPushButton *CopyAllButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *CloseButton = nullptr;

public slots:
    // The selected rows, tab-separated, to the clipboard (all when none is selected).
    void CopyButtonClick();
    // The header and every row with the total, to the clipboard.
    void CopyAllButtonClick();
    // The whole table into a tab-separated file chosen in the save dialog.
    void SaveButtonClick();
    void CloseButtonClick();

protected:
    // Ctrl+C in the list copies as CopyButton does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyResult(std::uint64_t generation, const StatsResult &result);
    void fillList();
    void setTableCommands(bool enabled);

    UiPort &ui_;
    SubCategoryStatsWorker worker_;
    std::uint64_t generation_ = 0;
    QString categoryName_;
    std::vector<tagCTGData> rows_;
    QString saveDirectory_;
    int filterIndex_ = 1;
};

} // namespace tavrin
