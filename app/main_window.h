#pragma once
// TForm1, the main window: the category tree on the left; on the right the
// header lines, the selection counter, the display filter, the whole-category
// buttons, the book list with its floating paging panels, the interval list
// and the toolbar. The window owns its controls and draws what its presenter
// (presenter/main_presenter.h) returns; every statement, count and selection
// rule lives there.

#include "core/settings.h"
#include "core/ui_port.h"
#include "presenter/main_presenter.h"

#include <QFrame>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;

namespace tavrin {

class BookListView;
class CategoryTreeModel;
class CategoryTreeView;
class StatisticsWindow;
class DragStrip;
class TForm2;
class TForm4;
class TForm5;
class ExportFlow;
class OfferImportDialog;
class PickDuplicatesWindow;
namespace offerimport {
class OfferImportJob;
struct ImportOutcome;
} // namespace offerimport

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(UiPort &ui, std::filesystem::path programDirectory, Settings settings, SelectionCounter &counter,
           QWidget *parent = nullptr);
    // FormDestroy: writes the task record and closes the connections.
    ~TForm1() override;

    // The create event: caption, display filter, task record, tree, catalogue.
    // On a missing or bad tree file or catalogue it shows the message, asks
    // the UI port to end the process with code 1 and returns false.
    bool FormCreate();
    void setOtherWindows(TForm2 *search, TForm4 *merge, TForm5 *resume = nullptr);

    void ButtonEnable();
    void ButtonDisable();
    void showBusy(const QString &text = QString());
    void hideBusy();
    void closeConnections();

    // ---- controls (names as in the layout)
    CategoryTreeView *VirtualStringTree = nullptr;
    QFrame *Panel3 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QLabel *Label3 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QPushButton *Button13 = nullptr;
    QPushButton *Button14 = nullptr;
    BookListView *ListView = nullptr;
    QListWidget *CheckListBox1 = nullptr;
    QFrame *Panel6 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    DragStrip *Panel9 = nullptr;
    QFrame *Panel10 = nullptr;
    QLineEdit *Edit2 = nullptr;
    DragStrip *Panel11 = nullptr;
    QLabel *Panel13 = nullptr;
    QFrame *Panel12 = nullptr;
    QLineEdit *Edit10 = nullptr;
    QLineEdit *Edit9 = nullptr;
    QPushButton *BitBtnJump = nullptr;
    QFrame *Panel7 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button15 = nullptr;
    QPushButton *Button16 = nullptr;
    QLabel *Panel2 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton3 = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QToolButton *ToolButton5 = nullptr;
    QToolButton *ToolButton7 = nullptr;
    QToolButton *ToolButton9 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N5 = nullptr;
    QAction *N2 = nullptr;
    QAction *N6 = nullptr;
    QAction *N7 = nullptr; // 导入征订目录
    QAction *N8 = nullptr; // 馆藏查重...
    QAction *N9 = nullptr; // 预算...
    QAction *N10 = nullptr; // 已选查重...
    QLabel *LabelBudget = nullptr; // the picks' total 定价, with prices only
    QLabel *LabelServer = nullptr; // the shared catalogue's state, on a server only
    QAction *N4 = nullptr;
    QAction *N3 = nullptr;
    // "撤销" (Ctrl+Z) and "重做" (Ctrl+Y), at the head of the menu.
    QAction *NUndo = nullptr;
    QAction *NRedo = nullptr;
    QFrame *Panel5 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button3 = nullptr;
    QFrame *panDB = nullptr;
    QLabel *Panel4 = nullptr;

    // ---- paths and the task record of the last run
    std::filesystem::path LogDir;
    std::filesystem::path TreeFilePath;
    std::filesystem::path CatalogPath;
    bool ResumeFound = false;
    std::string TaskRecordName;
    std::string TaskRecordText;

    MainPresenter &presenter() { return presenter_; }
    SelectionCounter &counter() { return counter_; }
    const Logs &logs() const { return presenter_.logs(); }
    const std::filesystem::path &programDirectory() const { return programDirectory_; }
    // The file type the save dialog offers first, shared by the export and
    // the merge window (1-based).
    int &resultFilterIndex() { return resultFilterIndex_; }
    CategoryTreeModel *treeModel() const { return treeModel_; }
    // Waits for the interval counts still running and applies the last (tests).
    void waitForCounts();
    // Waits for an export under way to end and be reported (tests, shutdown).
    void waitForExport();
    // Waits for an import of offers under way to end and be reported (tests).
    void waitForOfferImport();
    OfferImportDialog *offerImportDialog() const { return offerImportDialog_; }
    // Waits for a check against the holdings under way to end and be reported (tests).
    void waitForHoldingsCheck();
    PickDuplicatesWindow *pickDuplicatesWindow() const { return pickDuplicatesWindow_; }
    // Shows a book in the list: its category chosen in the tree, the list at
    // the page that holds it (all books shown when the filter hides it), the
    // book's row current. False (the user told) when the tree has no
    // category that lists it.
    bool showBookInList(const std::string &table, const std::string &classNumber, std::int64_t rowid);

public slots:
    void VirtualStringTreeChange(const QModelIndex &node);
    void ComboBox1Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtnJumpClick();
    void ListViewColumnClick(int column);
    void ListViewClick(QTreeWidgetItem *row, bool onCheckBox);
    void Button13Click();
    void Button14Click();
    void CheckListBox1MouseDown(QListWidgetItem *item);
    void CheckListBox1ClickCheck(QListWidgetItem *item);
    void ToolButton1Click();
    void ToolButton3Click();
    void ToolButton5Click();
    void ToolButton7Click();
    void ToolButton9Click();
    void Button15Click();
    void Button16Click();
    void Button4Click();
    void N1Click();
    void N2Click();
    void N5Click();
    void N6Click();
    void N7Click();
    void NUndoClick();
    void NRedoClick();
    void N8Click();
    void N9Click();
    void N10Click();
    void Panel13MouseMove();
    void ListViewMouseMove();

signals:
    // Emitted by "保存退出" after the connections are closed.
    void exitRequested(int code);
    // Clearing all selections begins, or books were deleted by an import of
    // holdings: the search window's results go.
    void searchResultsStale();
    // An import of holdings is about to delete books through a connection
    // of its own, and has ended: the text index must not answer searches
    // in between, and is checked again afterwards.
    void booksChanging();
    void booksChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void buildToolBar();
    void nameForScreenReaders();
    void setDateCaption();
    void switchCommands(bool enabled);
    void FormResize();
    void centreOnScreen();
    void showOver(QWidget *window);
    void setTabOrder();
    void loadYears();
    // Draws what an action did to the book list.
    void showList(const ListOutcome &outcome);
    void showPage(const PageView &page);
    void clearList();
    void clearHeaders();
    void showCounts(const QStringList &captions, const QString &header, const QString &total);
    void showCounter(std::int64_t value, int trailingSpaces);
    void selectWholeCategory(bool select);
    void setIntervalTick(QListWidgetItem *item, Qt::CheckState state);
    ExportFlow &exportFlow();
    void findTaskRecord();
    void restoreCounter();
    void writeTaskRecord();
    void setResumeDialog(TForm5 *dialog);
    // The clearing of all selections, from the confirmation panel or the
    // resume dialog; then() runs when it has ended.
    void clearAllSelections(std::function<void()> then);
    void holdSelectionControls(bool held);
    void showClearingCollection(const QString &table);
    void selectionsCleared(const QString &failedTables);
    void showImportNotice(const QString &notice);
    void holdingsImported(const QString &message, bool booksDeleted);
    void offersImported(const offerimport::ImportOutcome &outcome, const std::filesystem::path &directory);
    // Starts a new Tavrin on a catalogue directory and ends this one as
    // "保存退出" does.
    void openCatalogueDirectory(const std::filesystem::path &directory);
    // Stops an import of offers under way and waits for it (shutdown).
    void cancelOfferImport();
    // Undo and redo: the menu's texts, the busy state while a replay runs,
    // the list and counts afterwards.
    void showUndoState();
    void replayStarted(bool undo, const QString &caption);
    void replayed(const ReplayReport &report);
    // Other desks on a shared catalogue (main_window_desks.cpp): their
    // changes shown in place, the state of the connection in LabelServer.
    void buildDeskControls();
    void followOtherDesks();
    void showOtherDesksFlags();
    void showServerState(const QString &text, bool trouble);
    // The budget line and the checks before a selection (main_window_budget.cpp).
    void buildBudgetControls();
    void showBudget(const BudgetSum &sum);
    // A tick of one book: false when the user would rather not (a held book,
    // a pick beyond the budget). After the tick, warnAfterTick() tells when
    // the warning level was reached.
    bool confirmBookTick(const BookRow &book, BudgetCrossing &crossing);
    void warnAfterTick(BudgetCrossing crossing);
    // A selection of many books: states what it adds when that would cross
    // the warning level or the budget; false when the user declines.
    // The question's owner is this window unless another is given.
    bool confirmBulkSelection(const BudgetSum &added, QWidget *owner = nullptr);
    void holdingsChecked(const QString &message);
    // The window of duplicates among the picks (main_window_picks.cpp).
    void buildPickControls();
    // The deepest category of the tree whose books hold the book.
    QModelIndex categoryNodeOf(const std::string &table, const std::string &classNumber) const;
    // The 馆藏 column and the filter "显示已有馆藏", while the catalogue holds
    // marks of a check against the holdings.
    void showHoldingsMarks();

    UiPort &ui_;
    std::filesystem::path programDirectory_;
    Settings settings_;
    SelectionCounter &counter_;
    MainPresenter presenter_;
    TForm2 *searchWindow_ = nullptr;
    TForm4 *mergeWindow_ = nullptr;
    TForm5 *resumeDialog_ = nullptr;
    StatisticsWindow *statisticsWindow_ = nullptr;
    bool shown_ = false;
    bool created_ = false; // FormCreate succeeded
    // What to do when the clearing under way has ended.
    std::function<void()> afterClearing_;
    CategoryTreeModel *treeModel_ = nullptr;
    QSplitter *splitter_ = nullptr;
    // years.ini asked for more intervals than the list takes.
    bool yearsCut_ = false;
    class ExportHostAdapter;
    std::unique_ptr<ExportHostAdapter> exportHost_;
    std::unique_ptr<ExportFlow> exportFlow_;
    int resultFilterIndex_ = 1;
    offerimport::OfferImportJob *offerImport_ = nullptr;
    OfferImportDialog *offerImportDialog_ = nullptr;
    // This window asked for the replay under way (its outcome is told here).
    bool replayAsked_ = false;
    // The busy notice stands for the replay under way.
    bool replayBusyShown_ = false;
    QFuture<void> holdingsCheck_;
    PickDuplicatesWindow *pickDuplicatesWindow_ = nullptr;
};

} // namespace tavrin
