#pragma once
// TForm2, the search window "高级查询": the scope, field and operator lists,
// the keyword box, "检索" and "确定", the display filter's radio buttons, the
// result line with "全部选择" and "取消选择", and the result list over the
// search session's rows. Searches run on a worker with its own connection
// and fill the list collection by collection; the window stays responsive
// and "检索" pressed again supersedes the running search. "全部选择" and
// "取消选择" write on a worker of their own, collection by collection under
// the busy panel, with "检索" and both buttons off until they end.
// Selections made here move the shared selection counter by what they
// changed. Closing the window or "确定" only hides it.
//
// From its creation the window keeps the text index ready in the background
// (search/index_keeper.h): a build shows its progress in the status line
// IndexStatus, and once the index is ready the search worker searches
// through it; until then, and while books are being deleted by another
// connection (an import of holdings), searches scan. A search that finds a
// collection changed by another program since the index was checked scans
// that collection and has the index checked (and rebuilt) again.

#include "db/database.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/ui_port.h"
#include "search/index_keeper.h"
#include "search/result_list_model.h"
#include "search/search_runner.h"
#include "search/search_session.h"

#include "selection/budget.h"

#include <QFutureWatcher>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrin {

class ResultListView;
class SelectionCounter;
class SelectionHistory;
struct ReplayReport;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // Opens the window's own connection to class.mdb in the program
    // directory; when that fails it shows the error with
    // "请检查class.mdb文件是否存在" and stays hidden (each later statement
    // tries the connection again).
    TForm2(UiPort &ui, std::filesystem::path programDirectory, const Settings &settings, SelectionCounter &counter,
           Logs logs, QWidget *parent = nullptr);
    ~TForm2() override;

    // Empties the result list and the result line, as clearing all
    // selections does; a running search is dropped.
    void clearResults();
    // Blocks until the running search (or sort, or bulk selection) has
    // delivered everything and hands it to the window (tests and shutdown).
    void waitForSearch();
    // Blocks until the text index's worker has answered every request, and
    // hands its answers to the window (tests and the benchmark).
    void waitForIndex();
    // Whether searches go through the text index now.
    bool indexInUse() const { return indexInUse_; }
    search::IndexKeeper &indexKeeper() { return keeper_; }
    // The journal of undoable selections shared with the main window: the
    // selections made here are recorded in it, and "撤销"/"重做" (Ctrl+Z,
    // Ctrl+Y, and the result list's context menu) replay it.
    void setSelectionHistory(SelectionHistory *history);
    // What "全部选择" asks before it adds books beyond the budget: wanted()
    // tells whether the sum is needed at all (a catalogue with prices and a
    // budget); confirm() is given what the listed unselected books add, asks
    // when that crosses the warning level or the budget, and returns whether
    // to go on. The sum is made on a worker before anything is written.
    struct BulkBudgetCheck {
        std::function<bool()> wanted;
        std::function<bool(const BudgetSum &added)> confirm;
    };
    void setBulkBudgetCheck(BulkBudgetCheck check) { budgetCheck_ = std::move(check); }

    const search::SearchSession &session() const { return session_; }
    search::ResultListModel &model() { return *model_; }
    db::Connection &catalogue() { return ADOConn; }

    // ---- controls (names as in the layout)
    QComboBox *CBBookKind = nullptr;
    QComboBox *CBField = nullptr;
    QComboBox *CBOprSymbol = nullptr;
    QLineEdit *Edit = nullptr;
    QPushButton *Button1 = nullptr;
    QRadioButton *RadioButton1 = nullptr; // 显示全部图书
    QRadioButton *RadioButton2 = nullptr; // 显示未选择图书
    QRadioButton *RadioButton3 = nullptr; // 显示已选择
    QPushButton *Button5 = nullptr;
    ResultListView *ListView = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QLabel *Panel3 = nullptr;
    QLabel *IndexStatus = nullptr; // the text index's build, while it runs
    QAction *NUndo = nullptr;
    QAction *NRedo = nullptr;

    // ---- state
    std::string FieldName = "书名";
    std::string Keyword;
    int SortColumn = 0;

signals:
    // The status line's text changed: a build's progress, or empty when the
    // line is hidden.
    void indexStatusChanged(const QString &text);

public slots:
    void CBFieldChange();
    void EditChange();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void ListViewClick(const QModelIndex &index, bool onCheckBox);
    void ListViewColumnClick(int column);
    void NUndoClick();
    void NRedoClick();
    // Books are about to be deleted (or retitled) through another
    // connection: searches scan from now on. booksChanged() afterwards has
    // the index checked again (and rebuilt if it no longer describes the
    // catalogue) before searches use it again.
    void booksChanging();
    void booksChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void FormCreate();
    search::SearchCondition condition() const;
    void acceptBatch(search::SearchBatch &&batch);
    void showProgress(std::uint64_t generation, const std::string &table);
    void searchFinished(std::uint64_t generation);
    void startSort();
    void applySort(search::SortResult &&result);
    void selectAll(bool select);
    // The sum of a "全部选择" is ready: asks, then writes or gives up.
    void bulkSumReady();
    void startBulkWriting(search::BulkRequest &&request);
    void showWriting(const std::string &table);
    void acceptBulkStep(const search::BulkStep &step);
    void bulkFinished(std::uint64_t generation);
    void setBulkRunning(bool running);
    void applyOutcome(const search::SearchSession::Outcome &outcome, const std::string &action = {});
    void showUndoState();
    void replayStarted(bool undo, const QString &caption);
    void replayed(const ReplayReport &report);
    void showResultLine();
    void placeBusyPanel();
    void setSearching(bool searching);
    void showIndexBuilding(int percent);
    void indexSettled(std::uint64_t epoch, const search::IndexReport &report);

    UiPort &ui_;
    std::filesystem::path programDirectory_;
    Settings settings_;
    SelectionCounter &counter_;
    db::Connection ADOConn;
    search::ResultRowReader reader_{ADOConn};
    search::SearchSession session_;
    search::ResultListModel *model_ = nullptr;
    search::SearchRunner runner_;
    // A header was clicked while a search ran: sort when it has finished.
    bool sortWhenFinished_ = false;
    // The latest sort asked of the worker; older answers are dropped.
    std::uint64_t sortToken_ = 0;
    search::IndexKeeper keeper_;
    // Moves on at the start and at the end of every change of books made
    // elsewhere: the keeper's answers for an older epoch are dropped.
    std::uint64_t indexEpoch_ = 0;
    bool indexInUse_ = false;
    SelectionHistory *history_ = nullptr;
    // What the bulk action under way has written, recorded when it ends.
    JournalEntry bulkWritten_;
    BulkBudgetCheck budgetCheck_;
    // "全部选择" waiting for the sum of what it adds, and its request.
    struct BulkSum {
        BudgetSum added;
        bool ok = true;
    };
    QFutureWatcher<BulkSum> bulkSum_;
    std::optional<search::BulkRequest> pendingBulk_;
    // This window asked for the replay under way (its outcome is told here).
    bool replayAsked_ = false;
    // The busy panel stands for the replay under way.
    bool replayBusyShown_ = false;
};

} // namespace tavrin
