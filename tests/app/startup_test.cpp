// Start-up, the controls of the main window and its small commands.

#include "app/merge_window.h"
#include "app/search_window.h"
#include "app/book_list_view.h"
#include "categories/category_tree_model.h"
#include "core/gbk.h"
#include "selection/selection_counter.h"
#include "tests/app/window_fixture.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

QStringList commandNames(TForm1 &form, bool enabled)
{
    // Keeps only named push and tool buttons whose enabled state matches the flag. Sorting lets
    // two sets of names be compared as lists.
    QStringList names;
    for (QWidget *w : form.findChildren<QWidget *>())
        if (!w->objectName().isEmpty() && w->isEnabled() == enabled &&
            (qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w)))
            names << w->objectName();
    names.sort();
    return names;
}

} // namespace

using StartupTest = WindowTest;

TEST_F(StartupTest, ShowsTheTreeCaptionFilterAndDefaultIntervals)
{
    addLiteratureCategories();
    ASSERT_TRUE(open());
    EXPECT_TRUE(form->windowTitle().startsWith("Tavrin"));
    EXPECT_GT(form->windowTitle().size(), 6);

    const auto *model = form->treeModel();
    // A single root holds all the libraries. The literature library is its ninth child and holds
    // the three categories that addLiteratureCategories adds.
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex top = model->index(0, 0);
    EXPECT_EQ(model->data(top).toString(), "全部图书");
    ASSERT_EQ(model->rowCount(top), 22);
    EXPECT_EQ(model->data(model->index(8, 0, top)).toString(), "文学图书馆");
    EXPECT_EQ(model->rowCount(model->index(8, 0, top)), 3);

    EXPECT_EQ(form->ComboBox1->count(), 3);
    EXPECT_EQ(form->ComboBox1->currentText(), "显示全部");
    EXPECT_EQ(form->ComboBox1->itemText(2), "显示未选择");
    EXPECT_EQ(form->Label3->text(), "ready  ");

    // Without years.ini the interval list keeps its nine items, disabled
    // until a category is chosen.
    ASSERT_EQ(form->CheckListBox1->count(), 9);
    EXPECT_EQ(form->CheckListBox1->item(0)->text(), "选择1990年前所有图书");
    EXPECT_EQ(form->CheckListBox1->item(8)->text(), "选择2005年后所有图书");
    EXPECT_FALSE(form->CheckListBox1->isEnabled());
    EXPECT_TRUE(ui.messages.empty());
}

// A writer killed part way cannot remove its temporary file, and the kernel
// dropped its lock on it with the process: such files (and journals whose
// database is gone) go when the program starts. A file still locked by its
// writer, and files of other names, stay.
TEST_F(StartupTest, RemovesTheTemporaryFilesOfKilledWritersFromTheProgramDirectory)
{
    // The four names removed end in ".part-" and twelve lowercase letters or digits, either alone
    // or followed by "-journal".
    const std::filesystem::path dir = cat.directory();
    const std::vector<std::string> left = {
        "导出结果.txt.part-abcdefghij12",
        "导出结果.mdb.part-0123456789ab",
        "导出结果.mdb.part-0123456789ab-journal",
        "class-导入前备份-20240101-101010.mdb.part-zzzzzzzzzzzz-journal",
    };
    // Each kept name differs from the removed ones: a one-character tail, capital letters, a
    // trailing ".bak", or a lock still held.
    const std::vector<std::string> kept = {"notes.txt.part-1", "a.part-ABCDEFGHIJKL", "a.part-abcdefghijkl.bak",
                                           "live.txt.part-livelivelive"};
    for (const auto &name : left)
        writeBytes(dir / name, "partial");
    for (const auto &name : kept)
        writeBytes(dir / name, "kept");
    // An exclusive flock can be taken on a read-only descriptor. The lock lasts until the close at
    // the end, so it is held while the window starts.
    const int live = ::open((dir / "live.txt.part-livelivelive").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    ASSERT_TRUE(open());
    for (const auto &name : left)
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const auto &name : kept)
        EXPECT_EQ(readBytes(dir / name), "kept") << name;
    ::close(live);
}

TEST_F(StartupTest, ControlsCarryTheirCaptionsAndHints)
{
    ASSERT_TRUE(open());
    struct Expected {
        const char *name;
        const char *text;
        const char *hint;
    };
    const Expected buttons[] = {
        {"Button13", "全选本分类图书", "选择选中分类的所有书籍"},
        {"Button14", "取消全选", "取消全部此分类的已选书籍"},
        {"BitBtnJump", "GO!", ""},
        {"Button15", "确定", ""},
        {"Button16", "取消", ""},
        {"Button4", "导出书目", ""},
    };
    // An empty hint in the table means the button must have no tooltip at all.
    for (const auto &e : buttons) {
        auto *b = form->findChild<QPushButton *>(e.name);
        ASSERT_TRUE(b) << e.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(e.text)) << e.name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(e.hint)) << e.name;
    }
    EXPECT_EQ(form->BitBtn1->toolTip(), "上一页");
    EXPECT_EQ(form->BitBtn2->toolTip(), "下一页");
    EXPECT_EQ(form->CheckListBox1->toolTip(), "\"勾选各个年代前的复选框可以选中本类该年代的所有图书\"");
    EXPECT_EQ(form->ListView->toolTip(), "勾选各本书前的复选框可以选中该本图书");

    QStringList toolbar;
    // Separators have no tool button and are skipped. Every other toolbar widget is taken to be a
    // QToolButton.
    for (QAction *a : form->ToolBar1->actions())
        if (auto *w = form->ToolBar1->widgetForAction(a); w && !a->isSeparator())
            toolbar << static_cast<QToolButton *>(w)->text();
    EXPECT_EQ(toolbar, (QStringList{"清空所有已选数据", "导出已选书目", "其他功能", "使用帮助", "保存退出"}));

    QStringList menu;
    for (QAction *a : form->PopupMenu1->actions())
        menu << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(menu, (QStringList{"撤销", "重做", "-", "高级查询", "导入本地图书信息", "导入征订目录", "文件合并", "分类统计",
                                 "馆藏查重...", "预算...", "已选查重...", "-", "退出菜单"}));

    // All four panels, including the busy notice Panel2 and the jump box Panel12, start hidden.
    EXPECT_FALSE(form->Panel5->isVisible());
    EXPECT_FALSE(form->Panel7->isVisible());
    EXPECT_FALSE(form->Panel12->isVisible());
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_F(StartupTest, ButtonSwitchesTurnExactlyTheNineCommands)
{
    ASSERT_TRUE(open());
    form->Panel5->show(); // so that its buttons count as visible too
    // Buttons that are already disabled are recorded first and removed from the result below, so
    // only the ones ButtonDisable turns off are compared.
    const QStringList before = commandNames(*form, false);
    form->ButtonDisable();
    QStringList disabled = commandNames(*form, false);
    for (const QString &n : before)
        disabled.removeAll(n);
    EXPECT_EQ(disabled, (QStringList{"Button10", "Button13", "Button14", "Button4", "ToolButton1", "ToolButton3",
                                     "ToolButton5", "ToolButton7", "ToolButton9"}));
    // The tree and the filter stay usable while the commands are off.
    EXPECT_TRUE(form->VirtualStringTree->isEnabled());
    EXPECT_TRUE(form->ComboBox1->isEnabled());
    form->ButtonEnable();
    // ButtonEnable brings back exactly the set that was disabled before, no more and no fewer.
    EXPECT_EQ(commandNames(*form, false), before);
}

TEST_F(StartupTest, MissingOrBadTreeFileEndsBeforeTheCatalogueOpens)
{
    struct Case {
        const char *name;
        std::string bytes; // empty: no file
        const char *reason;
    };
    const Case cases[] = {
        {"missing", "", "No such file"},
        {"short", std::string("\x45\x20\x56\x00", 4), "not enough data"},
        {"wrong header", std::string(16, 'x'), "the format is wrong"},
    };
    for (const auto &c : cases) {
        TestCatalogue local;
        ScriptedUiPort localUi;
        // An empty byte string stands for "no file", so nothing is written in that case.
        if (!c.bytes.empty())
            writeBytes(local.directory() / "testlevel.bin", c.bytes);
        // A catalogue that cannot be opened shows the tree never opened it.
        std::filesystem::remove(local.path());
        TForm1 window(localUi, local.directory(), Settings{"", local.directory()}, counter);
        EXPECT_FALSE(window.FormCreate()) << c.name;
        // Exactly one message shows that start-up stopped at the tree, before it reached the
        // deleted catalogue, which would have added a second one.
        ASSERT_EQ(localUi.messages.size(), 1u) << c.name;
        const QString text = localUi.messages[0].text;
        EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(",请检查testlevel.bin文件是否存在")) << text.toStdString();
        // Every failure asks to exit with status 1 and leaves the catalogue closed.
        EXPECT_EQ(localUi.exitCode, 1);
        EXPECT_FALSE(window.presenter().catalogue().isOpen());
    }
}

TEST_F(StartupTest, MissingCatalogueOrWrongPasswordEndsWithTheCatalogueMessage)
{
    {
        TestCatalogue local;
        local.writeTree();
        // The connection is closed before the file is removed, so the window must open the
        // catalogue afresh and find it gone.
        local.connection().close();
        std::filesystem::remove(local.path());
        ScriptedUiPort localUi;
        TForm1 window(localUi, local.directory(), Settings{"", local.directory()}, counter);
        EXPECT_FALSE(window.FormCreate());
        ASSERT_EQ(localUi.messages.size(), 1u);
        EXPECT_TRUE(localUi.messages[0].text.endsWith(",请检查class.mdb文件是否存在"));
        // The message names the catalogue file, followed by a quote.
        EXPECT_TRUE(localUi.messages[0].text.contains("class.mdb'"));
        EXPECT_EQ(localUi.exitCode, 1);
    }
    {
        const std::string secret = "Zz9#secret";
        TestCatalogue local({.password = secret});
        local.writeTree();
        ScriptedUiPort localUi;
        TForm1 window(localUi, local.directory(), Settings{"wrong#pw", local.directory()}, counter);
        EXPECT_FALSE(window.FormCreate());
        ASSERT_EQ(localUi.messages.size(), 1u);
        const QString text = localUi.messages[0].text;
        EXPECT_TRUE(text.startsWith("Not a valid password.,")) << text.toStdString();
        // Neither the wrong password nor the right one appears in the message.
        EXPECT_FALSE(text.contains("wrong#pw"));
        EXPECT_FALSE(text.contains(QString::fromStdString(secret)));
        EXPECT_EQ(localUi.exitCode, 1);

        ScriptedUiPort rightUi;
        TForm1 right(rightUi, local.directory(), Settings{secret, local.directory()}, counter);
        // The same catalogue opens with the right password and shows no message, so the failure
        // above came from the password alone.
        EXPECT_TRUE(right.FormCreate());
        EXPECT_TRUE(rightUi.messages.empty());
    }
}

TEST_F(StartupTest, HelpOpensTheProgramDirectoryPageOrNothing)
{
    ASSERT_TRUE(open());
    form->ToolButton7Click();
    // Without help.html, nothing is opened and no message is shown.
    EXPECT_TRUE(ui.openedDocuments.empty());
    writeBytes(cat.directory() / "help.html", "<html></html>");
    form->ToolButton7Click();
    ASSERT_EQ(ui.openedDocuments.size(), 1u);
    // The page is opened by its full path in the program directory.
    EXPECT_EQ(ui.openedDocuments[0].toStdString(), (cat.directory() / "help.html").string());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(StartupTest, BusyNoticeStandsCentredFiftyPixelsAboveTheMiddle)
{
    ASSERT_TRUE(open());
    form->resize(1001, 600);
    form->showBusy();
    EXPECT_TRUE(form->Panel2->isVisible());
    EXPECT_EQ(form->Panel2->text(), "正在处理中,请稍候... ...");
    // Integer division rounds down on the odd width: a notice 201 wide would start at x = 400.
    EXPECT_EQ(form->Panel2->x(), (1001 - form->Panel2->width()) / 2);
    // The same centring is applied vertically, then moved 50 pixels up.
    EXPECT_EQ(form->Panel2->y(), (600 - form->Panel2->height()) / 2 - 50);
    form->hideBusy();
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_F(StartupTest, ResizeKeepsTheListBetweenFilterAndIntervals)
{
    ASSERT_TRUE(open());
    form->resize(1200, 700);
    // The window's width less the tree's and the splitter handle's.
    const int d = form->Panel3->width();
    EXPECT_EQ(d, 1200 - form->VirtualStringTree->width() - form->findChild<QSplitter *>()->handleWidth());
    EXPECT_EQ(form->ListView->width(), d - 20);
    EXPECT_EQ(form->CheckListBox1->width(), d - 20);
    // Button14 keeps a 20-pixel right margin. Button13 and the filter follow leftwards, 4 pixels
    // apart.
    EXPECT_EQ(form->Button14->x(), d - form->Button14->width() - 20);
    EXPECT_EQ(form->Button13->x(), form->Button14->x() - form->Button13->width() - 4);
    EXPECT_EQ(form->ComboBox1->x(), form->Button13->x() - form->ComboBox1->width() - 4);
    EXPECT_EQ(form->Label3->x(), form->Edit4->x() + 100 + 20);
    // The book list begins one pixel under the filter. The interval list follows it directly and
    // ends at the toolbar's top edge.
    EXPECT_EQ(form->ListView->y(), form->ComboBox1->y() + form->ComboBox1->height() + 1);
    EXPECT_EQ(form->ListView->y() + form->ListView->height(), form->CheckListBox1->y());
    EXPECT_EQ(form->CheckListBox1->y() + form->CheckListBox1->height(),
              form->Panel3->height() - form->ToolBar1->height());
}

TEST_F(StartupTest, JumpBoxOpensOverItsStripAndClosesOverTheList)
{
    ASSERT_TRUE(open());
    auto moveOver = [](QWidget *w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // The move is sent straight to the widget, so no real cursor or hover state is needed.
        QApplication::sendEvent(w, &move);
    };
    moveOver(form->Panel13);
    // Moving over the strip Panel13 shows the jump box, and moving over the book list hides it
    // again.
    EXPECT_TRUE(form->Panel12->isVisible());
    moveOver(form->ListView->viewport());
    EXPECT_FALSE(form->Panel12->isVisible());
}

TEST_F(StartupTest, SaveAndExitClosesTheConnectionsAndAsksForStatusZero)
{
    ASSERT_TRUE(open());
    int code = -1;
    // Save and exit reports its status through exitRequested, not through the UI port, which stays
    // without an exit code.
    QObject::connect(form.get(), &TForm1::exitRequested, [&](int c) { code = c; });
    form->ToolButton9Click();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(form->presenter().catalogue().isOpen());
    EXPECT_FALSE(ui.exitCode.has_value());
}

TEST_F(StartupTest, MergeMenuItemResetsTheMergeWindow)
{
    ASSERT_TRUE(open());
    // The search and merge windows share the main window's UI port, logs and counter, and
    // setOtherWindows lets the menu items reach them.
    TForm2 search(ui, cat.directory(), Settings{"", cat.directory()}, counter, form->logs(), form.get());
    TForm4 merge(ui, cat.directory(), Settings{}, form->logs(), form->resultFilterIndex(), form.get());
    form->setOtherWindows(&search, &merge);
    merge.Edit1->setText("a.txt;");
    merge.StaticText3->setText("50%");
    merge.ProgressBar1->setValue(50);
    // N2 shows the merge window and clears its file list, status text and progress left from
    // before.
    form->N2->trigger();
    EXPECT_TRUE(merge.isVisible());
    EXPECT_TRUE(merge.Edit1->text().isEmpty());
    EXPECT_TRUE(merge.StaticText3->text().isEmpty());
    EXPECT_EQ(merge.ProgressBar1->value(), 0);
    form->N1->trigger();
    EXPECT_TRUE(search.isVisible());
}

TEST_F(StartupTest, OpensCentredAndKeepsItsControlsApartAtItsSmallestSize)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(form->size(), QSize(1018, 623));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame's centre may lie up to 4 pixels, summed over both axes, from the centre of the
    // available screen area.
    EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 4);

    form->resize(300, 200);
    QApplication::processEvents();
    // The window refuses the 300×200 size, so it keeps a minimum large enough for the checks
    // below.
    EXPECT_GT(form->width(), 300);
    EXPECT_GT(form->height(), 200);
    const auto apart = [](QWidget *a, QWidget *b) { return !a->geometry().intersects(b->geometry()); };
    EXPECT_TRUE(apart(form->ComboBox1, form->Button13));
    EXPECT_TRUE(apart(form->Button13, form->Button14));
    EXPECT_TRUE(apart(form->ListView, form->CheckListBox1));
    EXPECT_TRUE(apart(form->CheckListBox1, form->ToolBar1));
    EXPECT_TRUE(apart(form->Edit3, form->ComboBox1));
    EXPECT_GE(form->ListView->height(), 60);
    // At the smallest size, the filter still starts at or right of Edit4, and the toolbar stays
    // within Panel3.
    EXPECT_GE(form->ComboBox1->x(), form->Edit4->x());
    EXPECT_GE(form->ToolBar1->x(), 0);
    EXPECT_LE(form->ToolBar1->geometry().right(), form->Panel3->width());
}

// The splitter widens the tree; the right-hand side follows its new width.
TEST_F(StartupTest, TheTreeWidensAndTheListFollows)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(form->VirtualStringTree->width(), 213);
    auto *splitter = form->findChild<QSplitter *>();
    ASSERT_TRUE(splitter);
    // The tree gets 313 pixels and the right side gets the rest. processEvents lets the layout
    // follow before widths are read.
    splitter->setSizes({313, form->width() - 313});
    QApplication::processEvents();
    EXPECT_EQ(form->VirtualStringTree->width(), 313);
    EXPECT_EQ(form->ListView->width(), form->Panel3->width() - 20);
    // QRect's right() is one less than left plus width, so adding 1 gives the button's true right
    // edge, 20 pixels inside Panel3.
    EXPECT_EQ(form->Button14->geometry().right() + 1, form->Panel3->width() - 20);
}
