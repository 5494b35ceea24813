#pragma once
// TForm1, the main window: the category tree on the left; on the right the
// header lines, the selection counter, the display filter, the whole-category
// buttons, the book list with its floating paging panels, the interval list
// and the toolbar. The window owns its controls and its state and wires their
// events to the browse, selection and results operations.

#include "browse/book_list_pager.h"
#include "catalogue/database.h"
#include "core/logs.h"
#include "core/settings.h"
#include "core/ui_port.h"
#include "selection/interval_counter.h"
#include "selection/years.h"

#include <QFrame>
#include <QWidget>

#include <filesystem>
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
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidgetItem;

namespace tavrin {

class BookListView;
class CategoryTreeModel;
class DragStrip;
class TForm2;
namespace results {
class ExportFlow;
}
class TForm4;
struct TreeNode;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1(UiPort &ui, std::filesystem::path programDirectory, Settings settings, QWidget *parent = nullptr);
    // FormDestroy: writes the task record and closes the connections.
    ~TForm1() override;

    // The create event: caption, display filter, task record, tree, catalogue.
    // On a missing or bad tree file or catalogue it shows the message, asks
    // the UI port to end the process with code 1 and returns false.
    bool FormCreate();
    void setOtherWindows(TForm2 *search, TForm4 *merge);

    void ButtonEnable();
    void ButtonDisable();
    void showBusy(const QString &text = QString());
    void hideBusy();
    void closeConnections();
    // Sets the counter label after a change of SelectedCount.
    void showCounter(int trailingSpaces = 7);
    // Runs a statement without rows on qry; a failure is logged.
    bool UpdateDB(const db::Statement &statement);

    // ---- controls (names as in the layout)
    QTreeView *VirtualStringTree = nullptr;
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
    QAction *N4 = nullptr;
    QAction *N3 = nullptr;
    QFrame *Panel5 = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button3 = nullptr;
    QFrame *panDB = nullptr;
    QLabel *Panel4 = nullptr;

    // ---- state
    std::filesystem::path LogDir;
    std::filesystem::path TreeFilePath;
    std::filesystem::path CatalogPath;
    bool ResumeFound = false;
    std::string TaskRecordText;
    std::string TaskRecordName;
    std::int32_t SelectedCount = 0;
    std::string CurrentTable;
    std::string CurrentClassNo;
    std::string CurrentLevel;
    int CurrentChildCount = 0;
    std::string CurrentCategoryName;
    int SortColumn = 0;
    std::vector<IntervalYear> Intervals;
    QStringList IntervalCaptions;

    // The book list's result, paging state, re-read mark and statement.
    BookListPager &pager() { return *pager_; }
    const Logs &logs() const { return logs_; }
    db::Connection &catalogue() { return ADOConn; }
    const std::filesystem::path &programDirectory() const { return programDirectory_; }
    CategoryTreeModel *treeModel() const { return treeModel_; }
    // Waits for the interval counts still running (tests and shutdown).
    void waitForCounts();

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
    void Button16Click();
    void Button4Click();
    void N1Click();
    void N2Click();
    void Panel13MouseMove();
    void ListViewMouseMove();

signals:
    // Emitted by "保存退出" after the connections are closed.
    void exitRequested(int code);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void setDateCaption();
    void switchCommands(bool enabled);
    void buildToolBar();
    void FormResize();
    void FillBookList();
    void rereadIfStale();
    void selectWholeCategory(bool select);
    void showPage(const BookListPager::Page &page);
    void clearList();
    void clearHeaders();
    void fillRows(const std::vector<BookRow> &rows);
    void sortRows();
    void startIntervalCount();
    void applyIntervalCount(const IntervalCount &count);
    bool refillFirstPage(const db::Statement &statement);
    void loadYears();
    CategoryScope currentScope() const;
    results::ExportFlow &exportFlow();
    void findTaskRecord();
    void writeTaskRecord();

    UiPort &ui_;
    std::filesystem::path programDirectory_;
    Settings settings_;
    Logs logs_;
    TForm2 *searchWindow_ = nullptr;
    TForm4 *mergeWindow_ = nullptr;
    CategoryTreeModel *treeModel_ = nullptr;

    db::Connection ADOConn;
    db::Query ADOQry{ADOConn};
    db::Query qry{ADOConn};
    db::Query qrySave{ADOConn};
    db::Connection ADOConMDB;
    std::unique_ptr<BookListPager> pager_;
    IntervalCounter counter_;
    // The generation of the last interval count started; a count of an
    // older generation is dropped when it finishes.
    std::uint64_t countGeneration_ = 0;
    // years.ini asked for more intervals than the list takes.
    bool yearsCut_ = false;
    class ExportHostAdapter;
    std::unique_ptr<ExportHostAdapter> exportHost_;
    std::unique_ptr<results::ExportFlow> exportFlow_;
};

} // namespace tavrin
