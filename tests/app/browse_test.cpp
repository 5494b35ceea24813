// The book list: category click, display filter, paging, sorting and the
// single-book click.

#include "app/book_list_view.h"
#include "categories/category_tree_model.h"
#include "categories/tree_file.h"
#include "core/gbk.h"
#include "tests/app/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace tavrin;
using namespace tavrin::test;

using BrowseTest = EngineWindowTest;
using BrowseFileTest = WindowTest;

namespace {

// Book numbers of records from..to-1 of a result of n books added by
// addBooksByYear (newest first: the last added comes first).
std::vector<std::string> expectedPage(int firstNumber, int n, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to && i < n; ++i)
        out.push_back("KX" + std::to_string(firstNumber + n - 1 - i));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

struct PageCase {
    int books;
    const char *firstPage;
    int firstRows;
    bool nextEnabled;
};

class FirstPageTest : public WindowTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(FirstPageTest, ShowsTwentyRowsWithPageDisplayAndButtons)
{
    const PageCase c = GetParam();
    addLiteratureCategories();
    addBooksByYear("I12", c.books);
    ASSERT_TRUE(open());
    choose("I12");
    EXPECT_EQ(pageText(), c.firstPage);
    EXPECT_EQ(form->ListView->topLevelItemCount(), c.firstRows);
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_EQ(form->BitBtn2->isEnabled(), c.nextEnabled);
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, c.books, 0, 20));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FirstPageTest,
                         ::testing::Values(PageCase{0, "1/1", 0, false}, PageCase{20, "1/1", 20, false},
                                           PageCase{21, "1/2", 20, true}, PageCase{40, "1/2", 20, true},
                                           PageCase{45, "1/3", 20, true}, PageCase{60, "1/3", 20, true}));

TEST_P(BrowseTest, FortyBooksMakeTwoPages)
{
    addLiteratureCategories();
    addBooksByYear("I12", 40);
    ASSERT_TRUE(open());
    choose("I12");
    form->BitBtn2Click();
    EXPECT_EQ(pageText(), "2/2");
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 40, 20, 40));
    EXPECT_FALSE(form->BitBtn2->isEnabled());
    form->BitBtn1Click();
    EXPECT_EQ(pageText(), "1/2");
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 40, 0, 20));
    EXPECT_FALSE(form->BitBtn1->isEnabled());
}

TEST_P(BrowseTest, NextAndPreviousWalkTheResult)
{
    addLiteratureCategories();
    addBooksByYear("I12", 45);
    ASSERT_TRUE(open());
    choose("I12");
    form->BitBtn2Click();
    EXPECT_EQ(pageText(), "2/3");
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 45, 20, 40));
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn2->isEnabled());
    form->BitBtn2Click();
    EXPECT_EQ(pageText(), "3/3");
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 45, 40, 45));
    EXPECT_FALSE(form->BitBtn2->isEnabled());
    form->BitBtn1Click();
    EXPECT_EQ(pageText(), "2/3");
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 45, 20, 40));
    form->BitBtn1Click();
    EXPECT_EQ(pageText(), "1/3");
    EXPECT_FALSE(form->BitBtn1->isEnabled());
    EXPECT_TRUE(form->BitBtn2->isEnabled());
}

TEST_P(BrowseTest, JumpTakesPagesInRangeAndWarnsOtherwise)
{
    addLiteratureCategories();
    addBooksByYear("I12", 60);
    ASSERT_TRUE(open());
    choose("I12");
    for (const char *bad : {"0", "4", "-1", "abc", ""}) {
        form->Edit9->setText(bad);
        form->BitBtnJumpClick();
        EXPECT_EQ(pageText(), "1/3") << bad;
    }
    ASSERT_EQ(ui.messages.size(), 5u);
    EXPECT_EQ(ui.messages[0].text, "页码超限，请重新输入跳转页码");
    EXPECT_EQ(ui.messages[0].caption, "警告！");
    EXPECT_FALSE(form->BitBtn1->isEnabled());

    form->Edit9->setText("3");
    form->BitBtnJumpClick();
    EXPECT_EQ(pageText(), "3/3");
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 60, 40, 60));
    EXPECT_TRUE(form->BitBtn1->isEnabled());
    EXPECT_FALSE(form->BitBtn2->isEnabled());
    form->BitBtn1Click();
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 60, 20, 40));
}

TEST_P(BrowseTest, EmptyCategoryRefusesEveryJump)
{
    addLiteratureCategories();
    ASSERT_TRUE(open());
    choose("I12");
    EXPECT_EQ(pageText(), "1/1");
    form->Edit9->setText("1");
    form->BitBtnJumpClick();
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_P(BrowseTest, ScopesOfCollectionParentAndLeaf)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I111", 3);
    cat.addBooks(kLiterature, "I112", 4);
    cat.addBooks(kLiterature, "I12", 5);
    cat.addBooks(kLiterature, "I1I12", 6);
    ASSERT_TRUE(open());
    struct Case {
        const char *classNo;
        const char *level;
        int rows;
    };
    for (const Case &c : {Case{"I1", "1", 18}, Case{"I11", "2", 7}, Case{"I111", "3", 3}, Case{"I12", "2", 5}}) {
        choose(c.classNo, c.level);
        EXPECT_EQ(form->ListView->topLevelItemCount(), c.rows) << c.classNo;
    }
}

// Class numbers match without regard to the case of their Latin letters, on
// either engine: a book filed under "i111" belongs to I11 and I111.
TEST_P(BrowseTest, ClassNumbersMatchWithoutRegardToCase)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "i111", 2);
    cat.addBooks(kLiterature, "I112", 1);
    ASSERT_TRUE(open());
    for (const auto &[classNo, level, rows] : {std::tuple{"I11", "2", 3}, std::tuple{"I111", "3", 2}}) {
        choose(classNo, level);
        EXPECT_EQ(form->ListView->topLevelItemCount(), rows) << classNo;
        EXPECT_EQ(form->Edit4->text().toStdString(), "总数量 : " + std::to_string(rows)) << classNo;
    }
}

TEST_F(BrowseFileTest, LevelZeroNodeEmptiesListAndHeaders)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 5);
    // A tree whose level-0 node names a table, above a leaf of its own.
    TreeNode leaf{NodeRecord::make("I12", "外国文学", "2", kLiterature), {}};
    TreeNode top{NodeRecord::make("I1", "文学全部", "0", kLiterature), {leaf}};
    TreeNode bare{NodeRecord::make("", "全部图书", "0", ""), {leaf}};
    cat.writeTree();
    writeTreeFile(cat.directory() / "testlevel.bin", {top, bare});
    form = std::make_unique<TForm1>(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter);
    ASSERT_TRUE(form->FormCreate());
    const auto *model = form->treeModel();
    form->VirtualStringTree->setCurrentIndex(model->index(0, 0, model->index(0, 0)));
    form->waitForCounts();
    EXPECT_EQ(form->ListView->topLevelItemCount(), 5);
    EXPECT_FALSE(form->Edit3->text().isEmpty());

    // A node without a table changes nothing.
    form->VirtualStringTree->setCurrentIndex(model->index(1, 0));
    EXPECT_EQ(form->ListView->topLevelItemCount(), 5);
    EXPECT_FALSE(form->Edit3->text().isEmpty());

    form->VirtualStringTree->setCurrentIndex(model->index(0, 0));
    EXPECT_EQ(form->ListView->topLevelItemCount(), 0);
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_TRUE(form->Edit3->text().isEmpty());
    EXPECT_TRUE(form->Edit4->text().isEmpty());
    EXPECT_EQ(form->presenter().scope().level, "0");
}

TEST_P(BrowseTest, DisplayFilterShowsOnlyFlagsOneOrZero)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "已选", .author = "甲", .flag = "1", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "未选", .author = "乙", .flag = "0", .classNumber = "I12", .year = 2002});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "馆藏", .author = "丙", .flag = "2", .classNumber = "I12", .year = 2003});
    cat.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "空", .author = "丁", .flag = "", .classNumber = "I12", .year = 2004});
    ASSERT_TRUE(open());
    choose("I12");
    EXPECT_EQ(sorted(shownBookNumbers()), (std::vector<std::string>{"KX1", "KX2", "KX3", "KX4"}));
    EXPECT_TRUE(BookListView::isTicked(row("KX1")));
    EXPECT_FALSE(BookListView::isTicked(row("KX3")));
    form->ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(shownBookNumbers(), std::vector<std::string>{"KX1"});
    EXPECT_FALSE(form->Button13->isEnabled());
    EXPECT_TRUE(form->Button14->isEnabled());
    form->ComboBox1->setCurrentIndex(2);
    EXPECT_EQ(shownBookNumbers(), std::vector<std::string>{"KX2"});
    EXPECT_TRUE(form->Button13->isEnabled());
    EXPECT_FALSE(form->Button14->isEnabled());
    EXPECT_EQ(pageText(), "1/1");
}

TEST_F(BrowseFileTest, FailedListStatementLogsAndLeavesTheListEmpty)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 3);
    ASSERT_TRUE(open());
    cat.connection().executeScript("ALTER TABLE 文学图书馆 RENAME TO 旧表");
    choose("I12");
    EXPECT_EQ(form->ListView->topLevelItemCount(), 0);
    EXPECT_EQ(readBytes(form->logs().operationLogPath()), std::string("insert\xB3\xF6\xB4\xED\r\n"));
    EXPECT_TRUE(form->VirtualStringTree->isEnabled());
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_P(BrowseTest, SortOrdersAndTheColumnCarriesOver)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "b书", .author = "张", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "A书", .author = "李", .classNumber = "I12", .year = 2002});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "啊", .author = "王", .classNumber = "I12", .year = 2003});
    cat.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "中", .author = "阿", .classNumber = "I111", .year = 2004});
    cat.addBook({.table = kLiterature, .bookNumber = "KX5", .title = "乙", .author = "赵", .classNumber = "I111", .year = 2005});
    ASSERT_TRUE(open());
    choose("I12");
    // Titles ascending by GBK bytes, Latin letters without case: A, b, 啊.
    EXPECT_EQ(shownBookNumbers(), (std::vector<std::string>{"KX2", "KX1", "KX3"}));
    form->ListViewColumnClick(1);
    // Authors descending by GBK bytes: 张 (D5C5) > 王 (CDF5) > 李 (C0EE).
    EXPECT_EQ(shownBookNumbers(), (std::vector<std::string>{"KX1", "KX3", "KX2"}));
    form->ListViewColumnClick(1);
    EXPECT_EQ(shownBookNumbers(), (std::vector<std::string>{"KX1", "KX3", "KX2"}));
    form->ListViewColumnClick(2);
    EXPECT_EQ(shownBookNumbers(), (std::vector<std::string>{"KX3", "KX2", "KX1"}));
    choose("I111");
    EXPECT_EQ(shownBookNumbers(), (std::vector<std::string>{"KX5", "KX4"}));
}

TEST_P(BrowseTest, ClickCasesWriteTheFlagAndMoveTheCounter)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "一", .author = "甲", .flag = "0", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "二", .author = "乙", .flag = "1", .classNumber = "I12", .year = 2002});
    ASSERT_TRUE(open());
    counter.set(12);
    choose("I12");

    clickBox(row("KX1")); // box ticked
    EXPECT_EQ(flagOf(kLiterature, "KX1"), "1");
    EXPECT_TRUE(BookListView::isTicked(row("KX1")));
    EXPECT_EQ(label(), "已选择书目数量: 13       ");
    EXPECT_EQ(collectionFlag(kLiterature), "1");

    clickBox(row("KX1")); // box cleared
    EXPECT_EQ(flagOf(kLiterature, "KX1"), "0");
    EXPECT_EQ(counter.value(), 12);

    clickText(row("KX2")); // text of a ticked book: released
    EXPECT_EQ(flagOf(kLiterature, "KX2"), "0");
    EXPECT_FALSE(BookListView::isTicked(row("KX2")));
    EXPECT_FALSE(row("KX2")->isSelected());
    EXPECT_EQ(counter.value(), 11);

    clickText(row("KX2")); // text of an unticked book: selected
    EXPECT_EQ(flagOf(kLiterature, "KX2"), "1");
    EXPECT_TRUE(BookListView::isTicked(row("KX2")));
    EXPECT_EQ(counter.value(), 12);
    EXPECT_TRUE(form->presenter().pager().ListStale);

    // Space on the focused row works like its box.
    form->ListView->setCurrentItem(row("KX1"));
    form->ListView->clearSelection();
    form->ListView->setFocus();
    QTest::keyClick(form->ListView, Qt::Key_Space);
    EXPECT_EQ(flagOf(kLiterature, "KX1"), "1");
    EXPECT_TRUE(BookListView::isTicked(row("KX1")));
    EXPECT_EQ(counter.value(), 13);

    // A click below the last row changes nothing.
    QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {}, QPoint(50, form->ListView->viewport()->height() - 5));
    EXPECT_EQ(counter.value(), 13);
}

TEST_F(BrowseFileTest, CounterMovesOnlyByWhatChangedAndFailuresRollBack)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "一", .author = "甲", .flag = "0", .classNumber = "I12", .year = 2001});
    ASSERT_TRUE(open());
    choose("I12");
    // Another window selected the book meanwhile: the stale row shows no tick.
    cat.connection().execute(db::Statement("update 文学图书馆 set 选中标志 = '1'"));
    clickBox(row("KX1"));
    EXPECT_EQ(counter.value(), 0);
    EXPECT_TRUE(BookListView::isTicked(row("KX1")));

    // A write that fails puts the box and the counter back and is logged.
    cat.connection().executeScript("CREATE TRIGGER no_writes BEFORE UPDATE ON 文学图书馆 BEGIN "
                                   "SELECT RAISE(ABORT, 'locked'); END");
    clickBox(row("KX1"));
    EXPECT_TRUE(BookListView::isTicked(row("KX1")));
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(flagOf(kLiterature, "KX1"), "1");
    EXPECT_EQ(fromGbk(readBytes(form->logs().operationLogPath())), "insert出错\r\n");
}

TEST_P(BrowseTest, TickUnderUnselectedFilterIsReflectedByTheReread)
{
    addLiteratureCategories();
    addBooksByYear("I12", 45);
    ASSERT_TRUE(open());
    form->ComboBox1->setCurrentIndex(2);
    choose("I12");
    EXPECT_EQ(pageText(), "1/3");
    const std::string ticked = shownBookNumbers().front();
    clickBox(row(ticked));
    form->BitBtn2Click();
    // Page 2 comes from the old result, then the list is read again.
    EXPECT_EQ(sorted(shownBookNumbers()), expectedPage(100000, 45, 20, 40));
    EXPECT_FALSE(form->presenter().pager().ListStale);
    form->BitBtn1Click();
    EXPECT_EQ(pageText(), "1/3");
    const auto page1 = shownBookNumbers();
    EXPECT_EQ(page1.size(), 20u);
    EXPECT_EQ(std::count(page1.begin(), page1.end(), ticked), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowseTest, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres), engineName);
