// A window that never ends the program on a click, and never shows state
// that no longer belongs to the list.

#include "app/application.h"
#include "app/book_list_view.h"
#include "categories/category_tree_model.h"
#include "categories/tree_file.h"
#include "core/gbk.h"
#include "tests/app/window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

using FaultTest = WindowTest;

TEST(Application, AnErrorEscapingAHandlerIsReportedAndTheProgramGoesOn)
{
    auto *app = qobject_cast<TavrinApplication *>(qApp);
    ASSERT_TRUE(app);
    QStringList reported;
    app->setErrorHandler([&](const QString &message) { reported << message; });
    QPushButton button;
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (++clicks == 1)
            throw std::runtime_error("没有这张表");
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton); // the program and the button go on working
    EXPECT_EQ(reported, QStringList{"没有这张表"});
    EXPECT_EQ(clicks, 2);
    app->setErrorHandler({});
}

// Ticking an interval before any category is chosen selects nothing, shows
// nothing and ends nothing; the box goes back.
TEST_F(FaultTest, IntervalTickBeforeAnyCategoryChangesNothing)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 3, 1980);
    ASSERT_TRUE(open());
    form->CheckListBox1->setEnabled(true); // as a stray focus change once made it
    QListWidgetItem *first = form->CheckListBox1->item(0);
    first->setCheckState(Qt::Checked);
    EXPECT_EQ(first->checkState(), Qt::Unchecked);
    form->CheckListBox1->setCurrentRow(0);
    form->CheckListBox1MouseDown(first);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(ui.exitCode.has_value());
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
}

// The tree takes the focus as the window opens; the current node the view
// then sets is no category click, so the interval list stays disabled.
TEST_F(FaultTest, FocusAloneIsNoCategoryClick)
{
    addLiteratureCategories();
    ASSERT_TRUE(open());
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->VirtualStringTree->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(form->VirtualStringTree->hasFocus());
    EXPECT_TRUE(form->VirtualStringTree->currentIndex().isValid()); // the view chose a node itself
    EXPECT_FALSE(form->CheckListBox1->isEnabled());
    EXPECT_FALSE(form->presenter().hasCategory());
    choose("I12");
    EXPECT_TRUE(form->CheckListBox1->isEnabled());
}

// A count still running when the list is emptied (a node above the
// collections) or replaced (another filter) never fills the header lines
// over it.
TEST_F(FaultTest, ACountThatLandsLateLeavesTheHeaderLinesAlone)
{
    cat.addBooks(kLiterature, "I12", 5);
    // A level-0 node that names a table stands above a leaf of its own.
    const TreeNode leaf{NodeRecord::make("I12", "外国文学", "2", kLiterature), {}};
    writeTreeFile(cat.directory() / "testlevel.bin", {TreeNode{NodeRecord::make("I1", "文学全部", "0", kLiterature), {leaf}}});
    form = std::make_unique<TForm1>(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter);
    ASSERT_TRUE(form->FormCreate());
    form->show();
    form->VirtualStringTree->setCurrentIndex(node("I12"));  // its count is under way
    form->VirtualStringTree->setCurrentIndex(node("I1", "0"));
    form->waitForCounts();
    EXPECT_EQ(form->ListView->topLevelItemCount(), 0);
    EXPECT_TRUE(form->Edit3->text().isEmpty());
    EXPECT_TRUE(form->Edit4->text().isEmpty());
    EXPECT_EQ(form->CheckListBox1->item(0)->text(), "选择1990年前所有图书");
}

TEST_F(FaultTest, AFailedIntervalSelectionPutsItsBoxBack)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 4, 2003);
    ASSERT_TRUE(open());
    choose("I12");
    // Another program holds the table under a new name: every update fails.
    cat.connection().executeScript("ALTER TABLE 文学图书馆 RENAME TO 旧表");
    QListWidgetItem *y2003 = form->CheckListBox1->item(6);
    y2003->setCheckState(Qt::Checked);
    EXPECT_EQ(y2003->checkState(), Qt::Unchecked);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(fromGbk(readBytes(form->logs().operationLogPath())), "insert出错\r\n");
    EXPECT_TRUE(ui.messages.empty());
}

// The tree shows its nodes as the file left them: hidden nodes hidden,
// expanded nodes expanded, the others collapsed.
TEST_F(FaultTest, TreeHonoursTheFilesExpandedAndVisibleBits)
{
    TreeNode leaf{NodeRecord::make("I12", "外国文学", "2", kLiterature), {}};
    TreeNode open{NodeRecord::make("I1", "文学", "1", kLiterature), {leaf}};
    open.states |= TreeNode::Expanded;
    TreeNode closed{NodeRecord::make("A1", "经典", "1", "经典理论图书馆"), {leaf}};
    TreeNode hidden{NodeRecord::make("B1", "哲学", "1", "哲学宗教图书馆"), {}};
    std::string bytes = writeTree({open, closed, hidden});
    // The writer writes every node visible: clear the bit of the last one,
    // in its base chunk after the file header, the node's and the base
    // chunk's headers, the child count and the height.
    const std::size_t last = bytes.size() - (writeTree({hidden}).size() - 16);
    bytes[last + 8 + 8 + 8] = static_cast<char>(bytes[last + 8 + 8 + 8] & ~0x80);
    writeBytes(cat.directory() / "testlevel.bin", bytes);
    form = std::make_unique<TForm1>(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter);
    ASSERT_TRUE(form->FormCreate());
    const auto *model = form->treeModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(form->VirtualStringTree->isExpanded(model->index(0, 0)));
    EXPECT_FALSE(form->VirtualStringTree->isExpanded(model->index(1, 0)));
    EXPECT_FALSE(form->VirtualStringTree->isRowHidden(1, {}));
    EXPECT_TRUE(form->VirtualStringTree->isRowHidden(2, {}));
}
