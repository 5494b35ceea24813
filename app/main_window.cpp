#include "app/main_window.h"

#include "app/book_list_view.h"
#include "app/category_tree_view.h"
#include "app/drag_strip.h"
#include "app/export_host_adapter.h"
#include "app/merge_window.h"
#include "app/search_window.h"
#include "app/statistics_window.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/offer_columns.h"
#include "categories/category_tree_model.h"
#include "categories/tree_file.h"
#include "presenter/export_flow.h"
#include "core/replacement_file.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace tavrin {
namespace {

// The tree's default width; it can be widened with the splitter.
constexpr int kTreeWidth = 213;
constexpr int kTreeMinimumWidth = 120;
// Below these the controls of the right-hand side would overlap: the toolbar
// with its five buttons, the header lines, the filter with the two buttons,
// a few rows of the list and the nine intervals.
constexpr int kPanelMinimumWidth = 560;
constexpr int kPanelMinimumHeight = 420;
constexpr const char *kBusyText = "正在处理中,请稍候... ...";

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit *headerLine(QWidget *parent, const char *name)
{
    auto *edit = named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    edit->setFrame(false);
    QFont f = edit->font();
    f.setBold(true);
    edit->setFont(f);
    edit->setStyleSheet(QStringLiteral("background: transparent;"));
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

} // namespace

TForm1::TForm1(UiPort &ui, std::filesystem::path programDirectory, Settings settings, SelectionCounter &counter,
               QWidget *parent)
    : QWidget(parent), ui_(ui), programDirectory_(std::move(programDirectory)), settings_(std::move(settings)),
      counter_(counter), presenter_(counter)
{
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    resize(1018, 623);
    centreOnScreen();

    // Construction: hidden panels, the interval list off until a category is
    // chosen, then the intervals of years.ini.
    Panel5->hide();
    Panel7->hide();
    Panel12->hide();
    Panel2->hide();
    Button3->hide();
    CheckListBox1->setEnabled(false);
    loadYears();

    connect(&presenter_, &MainPresenter::countsReady, this, &TForm1::showCounts);
    connect(&presenter_, &MainPresenter::clearingCollection, this, &TForm1::showClearingCollection);
    connect(&presenter_, &MainPresenter::selectionsCleared, this, &TForm1::selectionsCleared);
    connect(&presenter_, &MainPresenter::clearingRefused, this,
            [this](const QString &message) { ui_.message(message, QStringLiteral("提示"), this); });
    connect(&presenter_, &MainPresenter::importReached, this, &TForm1::showImportNotice);
    connect(&presenter_, &MainPresenter::holdingsImported, this, &TForm1::holdingsImported);
    connect(&counter_, &SelectionCounter::changed, this, &TForm1::showCounter);
    connect(&counter_, &SelectionCounter::selectionsHeldChanged, this, &TForm1::holdSelectionControls);
    SelectionHistory &history = presenter_.history();
    connect(&history, &SelectionHistory::changed, this, &TForm1::showUndoState);
    connect(&history, &SelectionHistory::replayStarted, this, &TForm1::replayStarted);
    connect(&history, &SelectionHistory::replayed, this, &TForm1::replayed);
    showUndoState();
}

TForm1::~TForm1()
{
    // FormDestroy: the workers end, then the task record is written, then
    // the list and the connections go.
    waitForExport();
    cancelOfferImport();
    presenter_.history().waitForReplay();
    holdingsCheck_.waitForFinished();
    presenter_.waitForImport();
    presenter_.waitForClearing();
    presenter_.waitForCounts();
    writeTaskRecord();
    ListView->clear();
    closeConnections();
}

void TForm1::setOtherWindows(TForm2 *search, TForm4 *merge, TForm5 *resume)
{
    if (searchWindow_)
        disconnect(searchWindow_);
    if (search) {
        // Clearing all selections, or books deleted by an import, empty its
        // results; an import's deletions go through a connection of its own,
        // so the text index rests until it has been checked again.
        connect(this, &TForm1::searchResultsStale, search, &TForm2::clearResults);
        connect(this, &TForm1::booksChanging, search, &TForm2::booksChanging);
        connect(this, &TForm1::booksChanged, search, &TForm2::booksChanged);
        // One journal of undoable selections for both windows.
        search->setSelectionHistory(&presenter_.history());
        // Its "全部选择" states what it adds as a whole category does here.
        search->setBulkBudgetCheck(
            {[this] { return presenter_.hasPrices() && presenter_.budgetSettings().hasBudget(); },
             [this, search](const BudgetSum &added) { return confirmBulkSelection(added, search); }});
    }
    searchWindow_ = search;
    mergeWindow_ = merge;
    setResumeDialog(resume);
}

void TForm1::buildControls()
{
    // The tree on the left, the client panel beside it, a splitter between.
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    VirtualStringTree = named(new CategoryTreeView(splitter_), "VirtualStringTree");
    VirtualStringTree->setMinimumWidth(kTreeMinimumWidth);
    treeModel_ = new CategoryTreeModel(this);
    VirtualStringTree->setCategoryModel(treeModel_);
    connect(VirtualStringTree, &CategoryTreeView::nodeChanged, this, &TForm1::VirtualStringTreeChange);

    Panel3 = named(new QFrame(splitter_), "Panel3");
    Panel3->setMinimumSize(kPanelMinimumWidth, kPanelMinimumHeight);
    Panel3->installEventFilter(this);
    splitter_->addWidget(VirtualStringTree);
    splitter_->addWidget(Panel3);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({kTreeWidth, 1018 - kTreeWidth});

    Edit3 = headerLine(Panel3, "Edit3");
    Edit4 = headerLine(Panel3, "Edit4");
    Label3 = named(new QLabel(QStringLiteral("ready  "), Panel3), "Label3");
    {
        QFont f(QStringLiteral("Arial"));
        f.setBold(true);
        f.setPointSize(10);
        Label3->setFont(f);
        Label3->setStyleSheet(QStringLiteral("color: maroon;"));
    }

    ComboBox1 = named(new QComboBox(Panel3), "ComboBox1");
    ComboBox1->setEditable(true);
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this] { ComboBox1Change(); });

    Button13 = named(new QPushButton(QStringLiteral("全选本分类图书"), Panel3), "Button13");
    Button13->setToolTip(QStringLiteral("选择选中分类的所有书籍"));
    connect(Button13, &QPushButton::clicked, this, &TForm1::Button13Click);
    Button14 = named(new QPushButton(QStringLiteral("取消全选"), Panel3), "Button14");
    Button14->setToolTip(QStringLiteral("取消全部此分类的已选书籍"));
    connect(Button14, &QPushButton::clicked, this, &TForm1::Button14Click);

    ListView = named(new BookListView(Panel3), "ListView");
    ListView->setToolTip(QStringLiteral("勾选各本书前的复选框可以选中该本图书"));
    connect(ListView, &BookListView::rowClicked, this, &TForm1::ListViewClick);
    connect(ListView, &BookListView::spacePressed, this, [this](QTreeWidgetItem *row) { ListViewClick(row, true); });
    connect(ListView, &BookListView::mouseMoved, this, &TForm1::ListViewMouseMove);
    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TForm1::ListViewColumnClick);

    CheckListBox1 = named(new QListWidget(Panel3), "CheckListBox1");
    CheckListBox1->setToolTip(QStringLiteral("\"勾选各个年代前的复选框可以选中本类该年代的所有图书\""));
    CheckListBox1->setUniformItemSizes(true);
    connect(CheckListBox1, &QListWidget::itemPressed, this, &TForm1::CheckListBox1MouseDown);
    connect(CheckListBox1, &QListWidget::itemChanged, this, &TForm1::CheckListBox1ClickCheck);

    // Previous and next page, on a floating panel.
    Panel6 = named(new QFrame(Panel3), "Panel6");
    Panel6->setFrameShape(QFrame::Panel);
    Panel6->setFrameShadow(QFrame::Raised);
    Panel6->setAutoFillBackground(true);
    BitBtn1 = named(new QPushButton(Panel6), "BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    BitBtn1->setToolTip(QStringLiteral("上一页"));
    BitBtn1->setCursor(Qt::ArrowCursor);
    BitBtn2 = named(new QPushButton(Panel6), "BitBtn2");
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    BitBtn2->setToolTip(QStringLiteral("下一页"));
    Panel9 = named(new DragStrip(Panel6), "Panel9");
    Panel9->setGeometry(2, 2, 10, 26);
    BitBtn1->setGeometry(14, 2, 32, 26);
    BitBtn2->setGeometry(48, 2, 32, 26);
    Panel6->resize(82, 30);
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);

    // The page display, on a floating panel.
    Panel10 = named(new QFrame(Panel3), "Panel10");
    Panel10->setFrameShape(QFrame::Panel);
    Panel10->setFrameShadow(QFrame::Raised);
    Panel10->setAutoFillBackground(true);
    Panel11 = named(new DragStrip(Panel10), "Panel11");
    Panel11->setGeometry(2, 2, 10, 22);
    Edit2 = named(new QLineEdit(Panel10), "Edit2");
    Edit2->setReadOnly(true);
    Edit2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit2->setCursor(Qt::ArrowCursor);
    {
        QFont f = Edit2->font();
        f.setBold(true);
        Edit2->setFont(f);
    }
    Edit2->setGeometry(14, 2, 80, 22);
    Panel10->resize(96, 26);

    // The jump box and the strip that opens it.
    Panel13 = named(new QLabel(QStringLiteral("-------------"), Panel3), "Panel13");
    Panel13->setAlignment(Qt::AlignCenter);
    Panel13->setMouseTracking(true);
    Panel13->setToolTip(QStringLiteral("跳转至"));
    Panel13->installEventFilter(this);
    Panel12 = named(new QFrame(Panel3), "Panel12");
    Panel12->setFrameShape(QFrame::Panel);
    Panel12->setFrameShadow(QFrame::Raised);
    Panel12->setAutoFillBackground(true);
    Edit10 = named(new QLineEdit(QStringLiteral("跳转至："), Panel12), "Edit10");
    Edit10->setReadOnly(true);
    Edit10->setFrame(false);
    Edit10->setFocusPolicy(Qt::NoFocus);
    Edit9 = named(new QLineEdit(Panel12), "Edit9");
    Edit9->setToolTip(QStringLiteral("页码"));
    BitBtnJump = named(new QPushButton(QStringLiteral("GO!"), Panel12), "BitBtnJump");
    Edit10->setGeometry(4, 4, 60, 22);
    Edit9->setGeometry(66, 4, 50, 22);
    BitBtnJump->setGeometry(120, 3, 44, 24);
    Panel12->resize(168, 30);
    for (QWidget *panel : {static_cast<QWidget *>(Panel6), static_cast<QWidget *>(Panel10),
                           static_cast<QWidget *>(Panel12), static_cast<QWidget *>(Panel13)})
        panel->setProperty(DragStrip::kFloatingProperty, true);
    connect(BitBtnJump, &QPushButton::clicked, this, &TForm1::BitBtnJumpClick);
    connect(Edit9, &QLineEdit::returnPressed, this, &TForm1::BitBtnJumpClick);

    // The confirmation of clearing all selections.
    Panel7 = named(new QFrame(Panel3), "Panel7");
    Panel7->setFrameShape(QFrame::Panel);
    Panel7->setFrameShadow(QFrame::Raised);
    Panel7->setAutoFillBackground(true);
    Memo1 = named(new QPlainTextEdit(Panel7), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(QStringLiteral("  \n     选择\"清空所有已选数据按\n  钮\"将清空所有已经选择的书\n  目，退出程序后不可恢复。是否\n"
                                       "  确定清空已选数据？"));
    Button15 = named(new QPushButton(QStringLiteral("确定"), Panel7), "Button15");
    Button16 = named(new QPushButton(QStringLiteral("取消"), Panel7), "Button16");
    Memo1->setGeometry(6, 6, 228, 110);
    Button15->setGeometry(30, 122, 80, 26);
    Button16->setGeometry(130, 122, 80, 26);
    Panel7->resize(240, 156);
    connect(Button15, &QPushButton::clicked, this, &TForm1::Button15Click);
    connect(Button16, &QPushButton::clicked, this, &TForm1::Button16Click);

    buildToolBar();
    buildBudgetControls();
    buildDeskControls();
    buildPickControls();

    // Panels of earlier layouts that stay hidden.
    Panel5 = named(new QFrame(Panel3), "Panel5");
    Button4 = named(new QPushButton(QStringLiteral("导出书目"), Panel5), "Button4");
    Button10 = named(new QPushButton(QStringLiteral("图书细选"), Panel5), "Button10");
    Button5 = named(new QPushButton(QStringLiteral("显示所有选择"), Panel5), "Button5");
    Button2 = named(new QPushButton(QStringLiteral("保存"), Panel5), "Button2");
    Button1 = named(new QPushButton(QStringLiteral("查询"), Panel5), "Button1");
    Button3 = named(new QPushButton(QStringLiteral("连接数据库"), Panel5), "Button3");
    panDB = named(new QFrame(Panel5), "panDB");
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    // The notice of the import of holdings.
    Panel4 = named(new QLabel(QStringLiteral("   "), this), "Panel4");
    Panel4->setFrameShape(QFrame::Panel);
    Panel4->setFrameShadow(QFrame::Raised);
    Panel4->setLineWidth(2);
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setAutoFillBackground(true);
    Panel4->resize(420, 48);
    Panel4->hide();

    // The busy notice stands over everything.
    Panel2 = named(new QLabel(QString::fromUtf8(kBusyText), this), "Panel2");
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);
    Panel2->setLineWidth(2);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setAutoFillBackground(true);
    {
        QFont f = Panel2->font();
        f.setBold(true);
        f.setPixelSize(13);
        Panel2->setFont(f);
    }
    Panel2->resize(380, 48);

    Edit3->setGeometry(21, 6, 441, 20);
    Edit4->setGeometry(21, 30, 100, 20);
    Label3->setGeometry(141, 30, 320, 20);
    ComboBox1->setGeometry(0, 54, 110, 24);
    Button13->setGeometry(0, 54, 116, 24);
    Button14->setGeometry(0, 54, 80, 24);
    ListView->move(10, 79);
    CheckListBox1->setGeometry(10, 0, 100, 9 * 15 + 6);
    setTabOrder();
    nameForScreenReaders();
}

void TForm1::nameForScreenReaders()
{
    // Controls without a caption of their own are named as their tooltip or
    // the text beside them says; buttons with a caption go by it.
    const std::pair<QWidget *, const char *> names[] = {
        {VirtualStringTree, "图书分类"}, {Edit3, "当前分类"},      {Edit4, "总数量"},
        {ComboBox1, "显示方式"},        {ListView, "图书列表"},    {CheckListBox1, "出版年代区间"},
        {BitBtn1, "上一页"},            {BitBtn2, "下一页"},        {Edit2, "当前页"},
        {Edit10, "跳转至"},             {Edit9, "跳转页码"},        {Memo1, "清空确认"},
    };
    for (const auto &[widget, name] : names)
        widget->setAccessibleName(QString::fromUtf8(name));
    // The toolbar's own button for what does not fit beside the others.
    if (auto *more = ToolBar1->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("更多功能"));
}

void TForm1::buildToolBar()
{
    ToolBar1 = named(new QToolBar(Panel3), "ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setMovable(false);
    auto addButton = [this](const char *name, const QString &caption, void (TForm1::*handler)()) {
        auto *button = named(new QToolButton(ToolBar1), name);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedSize(103, 21);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, handler);
        ToolBar1->addWidget(button);
        return button;
    };
    auto addSeparator = [this](const char *name) { ToolBar1->addSeparator()->setObjectName(QString::fromLatin1(name)); };
    ToolButton3 = addButton("ToolButton3", QStringLiteral("清空所有已选数据"), &TForm1::ToolButton3Click);
    addSeparator("ToolButton4");
    ToolButton1 = addButton("ToolButton1", QStringLiteral("导出已选书目"), &TForm1::ToolButton1Click);
    addSeparator("ToolButton2");
    ToolButton5 = addButton("ToolButton5", QStringLiteral("其他功能"), &TForm1::ToolButton5Click);
    addSeparator("ToolButton10");
    ToolButton7 = addButton("ToolButton7", QStringLiteral("使用帮助"), &TForm1::ToolButton7Click);
    addSeparator("ToolButton6");
    ToolButton9 = addButton("ToolButton9", QStringLiteral("保存退出"), &TForm1::ToolButton9Click);
    ToolBar1->adjustSize();

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    // Undo and redo stand in the menu with what they would undo, and answer
    // their keys anywhere in the window.
    NUndo = PopupMenu1->addAction(QStringLiteral("撤销"), this, &TForm1::NUndoClick);
    NUndo->setObjectName(QStringLiteral("NUndo"));
    NUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    NRedo = PopupMenu1->addAction(QStringLiteral("重做"), this, &TForm1::NRedoClick);
    NRedo->setObjectName(QStringLiteral("NRedo"));
    NRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    for (QAction *action : {NUndo, NRedo}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("NUndoSeparator"));
    N1 = PopupMenu1->addAction(QStringLiteral("高级查询"), this, &TForm1::N1Click);
    N1->setObjectName(QStringLiteral("N1"));
    N5 = PopupMenu1->addAction(QStringLiteral("导入本地图书信息"), this, &TForm1::N5Click);
    N5->setObjectName(QStringLiteral("N5"));
    N7 = PopupMenu1->addAction(QStringLiteral("导入征订目录"), this, &TForm1::N7Click);
    N7->setObjectName(QStringLiteral("N7"));
    N2 = PopupMenu1->addAction(QStringLiteral("文件合并"), this, &TForm1::N2Click);
    N2->setObjectName(QStringLiteral("N2"));
    N6 = PopupMenu1->addAction(QStringLiteral("分类统计"), this, &TForm1::N6Click);
    N6->setObjectName(QStringLiteral("N6"));
    N4 = PopupMenu1->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    // Choosing "退出菜单" only closes the menu.
    N3 = PopupMenu1->addAction(QStringLiteral("退出菜单"));
    N3->setObjectName(QStringLiteral("N3"));
}

bool TForm1::FormCreate()
{
    LogDir = settings_.logDirectory;
    QDir().mkpath(QString::fromStdString(LogDir.string()));
    presenter_.setLogs(Logs(LogDir));
    if (yearsCut_)
        presenter_.logs().WriteLog("years.ini: 区间过多，只取前 " + std::to_string(kMaxIntervalItems) + " 项\n");
    setDateCaption();

    {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->clear();
        ComboBox1->addItems({QString::fromUtf8(kFilterAll), QString::fromUtf8(kFilterSelected),
                             QString::fromUtf8(kFilterUnselected)});
        ComboBox1->setCurrentIndex(0);
    }

    // What an export, merge or import killed part way left in the program
    // directory under a temporary name goes now; a file that a live writer
    // (another Tavrin, the command-line companion) still holds stays.
    removeAbandonedTemporaryFiles(programDirectory_);

    TreeFilePath = programDirectory_ / kTreeFileName;
    findTaskRecord();

    try {
        treeModel_->setNodes(readTreeFile(TreeFilePath));
    } catch (const std::exception &e) {
        ui_.message(QStringLiteral("%1,%2").arg(QString::fromUtf8(e.what()), QStringLiteral("请检查testlevel.bin文件是否存在")),
                    QStringLiteral("Tavrin"), this);
        ui_.exitProcess(1);
        return false;
    }
    VirtualStringTree->applyNodeStates();

    CatalogPath = catalogueFileIn(programDirectory_);
    try {
        presenter_.setBudgetSettings(BudgetSettings::load(programDirectory_));
        presenter_.openCatalogue(programCatalogue(programDirectory_, settings_));
    } catch (const std::exception &e) {
        ui_.message(QStringLiteral("%1,%2").arg(QString::fromUtf8(e.what()), QStringLiteral("请检查class.mdb文件是否存在")),
                    QStringLiteral("Tavrin"), this);
        ui_.exitProcess(1);
        return false;
    }
    restoreCounter();
    // ISBN, 出版社 and 定价 are shown for a catalogue made from an offer only.
    ListView->setOfferColumnsShown(catalogue::hasOfferColumns(presenter_.catalogue()));
    showHoldingsMarks();
    followOtherDesks();
    statisticsWindow_ = new StatisticsWindow(ui_, presenter_.logs(), this);
    statisticsWindow_->setConnectionSettings(presenter_.connectionSettings());
    created_ = true;
    return true;
}

void TForm1::setDateCaption()
{
    setWindowTitle(QStringLiteral("Tavrin") + QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
}

void TForm1::ButtonEnable() { switchCommands(true); }

void TForm1::ButtonDisable() { switchCommands(false); }

void TForm1::switchCommands(bool enabled)
{
    // Exactly the commands that could start another long operation.
    for (QWidget *w : std::initializer_list<QWidget *>{Button4, ToolButton1, ToolButton3, ToolButton5, ToolButton7,
                                                      ToolButton9, Button10, Button13, Button14})
        w->setEnabled(enabled);
}

void TForm1::showBusy(const QString &text)
{
    Panel2->move((width() - Panel2->width()) / 2, (height() - Panel2->height()) / 2 - 50);
    Panel2->raise();
    Panel2->show();
    Panel2->setText(text.isEmpty() ? QString::fromUtf8(kBusyText) : text);
    Panel2->repaint();
}

void TForm1::hideBusy()
{
    // The area under the notice is painted again with the next event loop
    // pass; nothing long follows a hide.
    Panel2->hide();
}

void TForm1::closeConnections() { presenter_.closeCatalogue(); }

void TForm1::showCounter(std::int64_t value, int trailingSpaces)
{
    Label3->setText(SelectionCounter::labelText(value, trailingSpaces));
}

void TForm1::centreOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TForm1::setTabOrder()
{
    // Left to right, top to bottom.
    const QList<QWidget *> order{VirtualStringTree, ComboBox1, Button13, Button14, ListView, BitBtn1, BitBtn2,
                                 Edit9, BitBtnJump, CheckListBox1, ToolButton3, ToolButton1, ToolButton5,
                                 ToolButton7, ToolButton9};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::FormResize()
{
    // D: the window's width less the tree's (and the splitter's handle).
    const int d = Panel3->width();

    ListView->resize(std::max(0, d - 20), ListView->height());
    CheckListBox1->resize(std::max(0, d - 20), CheckListBox1->height());
    Button14->move(d - Button14->width() - 20, Button14->y());
    Button13->move(Button14->x() - Button13->width() - 4, Button13->y());
    ComboBox1->move(Button13->x() - ComboBox1->width() - 4, ComboBox1->y());
    Edit3->setGeometry(21, Edit3->y(), 441, Edit3->height());
    Edit4->resize(100, Edit4->height());
    Label3->move(Edit4->x() + Edit4->width() + 20, Label3->y());
    LabelBudget->setGeometry(Label3->x() + 230, Label3->y(), std::max(0, d - Label3->x() - 250), Label3->height());
    LabelServer->setGeometry(Edit3->x() + Edit3->width() + 20, Edit3->y(),
                             std::max(0, d - Edit3->x() - Edit3->width() - 40), Edit3->height());

    ToolBar1->move(Panel3->width() - ToolBar1->width(), Panel3->height() - ToolBar1->height());
    CheckListBox1->move(CheckListBox1->x(),
                        Panel3->y() + Panel3->height() - ToolBar1->height() - CheckListBox1->height());
    ListView->move(ListView->x(), ComboBox1->y() + ComboBox1->height() + 1);
    ListView->resize(ListView->width(), std::max(0, CheckListBox1->y() - ListView->y()));

    // The floating panels keep to the list's right edge; the jump strip and
    // box are anchored to the window's right and bottom edges.
    const int listRight = ListView->x() + ListView->width();
    const int listBottom = ListView->y() + ListView->height();
    Panel10->move(std::max(0, listRight - Panel10->width() - 22), ListView->y() + 26);
    // The paging buttons stand halfway down the list, never over the page display.
    Panel6->move(std::max(0, listRight - Panel6->width() - 22),
                 std::max(ListView->y() + ListView->height() / 2, Panel10->y() + Panel10->height() + 4));
    Panel13->setGeometry(std::max(0, listRight - 110), std::max(0, listBottom - 16), 88, 14);
    Panel12->move(std::max(0, listRight - Panel12->width() - 22), std::max(0, listBottom - Panel12->height() - 18));
    Panel7->move(std::max(0, (Panel3->width() - Panel7->width()) / 2), std::max(0, (height() - Panel7->height()) / 2));
    Panel6->raise();
    Panel10->raise();
    Panel13->raise();
    Panel12->raise();
}

void TForm1::ToolButton5Click()
{
    const QPoint at(Panel3->x() + Panel3->width() + ToolButton5->x() - ToolBar1->width(), Panel3->height() - 5);
    PopupMenu1->popup(mapToGlobal(at));
}

void TForm1::ToolButton7Click()
{
    const QString help = QString::fromStdString((programDirectory_ / kHelpFileName).string());
    if (QFileInfo::exists(help))
        ui_.openDocument(help);
}

void TForm1::ToolButton9Click()
{
    closeConnections();
    emit exitRequested(0);
    QCoreApplication::exit(0);
}

void TForm1::showOver(QWidget *window)
{
    // A window that is not up yet opens over the middle of the main window.
    if (!window->isVisible())
        window->move(geometry().center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm1::N1Click()
{
    if (searchWindow_)
        showOver(searchWindow_);
}

void TForm1::N2Click()
{
    if (mergeWindow_) {
        mergeWindow_->reset();
        showOver(mergeWindow_);
    }
}

void TForm1::N6Click()
{
    if (!presenter_.hasCategory()) {
        ui_.message(QStringLiteral("请先选择一个分类"), QStringLiteral("提示"), this);
        return;
    }
    if (!statisticsWindow_->isVisible())
        showOver(statisticsWindow_);
    statisticsWindow_->showFor(presenter_.scope(), QString::fromStdString(presenter_.categoryName()));
}

void TForm1::Panel13MouseMove()
{
    Panel12->show();
    Panel12->raise();
}

void TForm1::ListViewMouseMove() { Panel12->hide(); }

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel3 && event->type() == QEvent::Resize)
        FormResize();
    if (watched == Panel13 && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter))
        Panel13MouseMove();
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrin
