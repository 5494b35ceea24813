// Whole-category selection, the year intervals and their counts.

#include "app/book_list_view.h"
#include "core/gbk.h"
#include "tests/app/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

using SelectionTest = EngineWindowTest;
using SelectionFileTest = WindowTest;

namespace {

// The middle of an item's check box, as the list's style draws it.
QPoint checkBoxCenter(QListWidget *list, QListWidgetItem *item)
{
    // Fills a view-item option from the viewport and the item's visual rectangle, and sets the
    // check-indicator feature so the style reserves room for the box. The style's indicator
    // sub-rectangle is then the spot where a real click toggles the check state instead of only
    // choosing the row.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

QStringList captions(const QListWidget *list)
{
    // Reads the texts from top to bottom, so a whole list can be compared with one expected list,
    // order included.
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

TEST_P(SelectionTest, DefaultIntervalsCountRangesWithTheirLastYear)
{
    // Books of 1990 and 1994 both fall in 1990-1994, so both ends of a range are counted. 1999
    // falls in 1995-1999, and 2005 in the last item, which therefore counts its own year.
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1990", .title = "一", .author = "甲", .classNumber = "I12", .year = 1990});
    cat.addBook({.table = kLiterature, .bookNumber = "KX1994", .title = "二", .author = "乙", .classNumber = "I12", .year = 1994});
    cat.addBook({.table = kLiterature, .bookNumber = "KX1999", .title = "三", .author = "丙", .classNumber = "I12", .year = 1999});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2005", .title = "四", .author = "丁", .classNumber = "I12", .year = 2005});
    // Its year 1989 would land in the first interval. The first interval's count of 0 shows that
    // books of any other class number are left out.
    cat.addBook({.table = kLiterature, .bookNumber = "KX1989", .title = "五", .author = "戊", .classNumber = "I1I12", .year = 1989}); // another category
    ASSERT_TRUE(open());
    choose("I12");
    const QStringList expected{
        "外国文学 -- 选择1990年前所有图书  ( 0 ) ",     "外国文学 -- 选择1990-1994年间所有图书  ( 2 ) ",
        "外国文学 -- 选择1995-1999年间所有图书  ( 1 ) ", "外国文学 -- 选择2000年所有图书  ( 0 ) ",
        "外国文学 -- 选择2001年所有图书  ( 0 ) ",        "外国文学 -- 选择2002年所有图书  ( 0 ) ",
        "外国文学 -- 选择2003年所有图书  ( 0 ) ",        "外国文学 -- 选择2004年所有图书  ( 0 ) ",
        "外国文学 -- 选择2005年后所有图书  ( 1 ) "};
    EXPECT_EQ(captions(form->CheckListBox1), expected);
    EXPECT_EQ(form->Edit3->text(), "文学图书馆->外国文学");
    // The total of 4 also leaves out the I1I12 book.
    EXPECT_EQ(form->Edit4->text(), "总数量 : 4");
    EXPECT_EQ(form->presenter().categoryName(), "外国文学");
    EXPECT_TRUE(form->CheckListBox1->isEnabled());

    // Listing the range 1990-1994 shows its two books; ticking selects them.
    form->CheckListBox1->setCurrentRow(1);
    // Choosing a row only lists the interval's books in ListView and does not touch its box. The
    // tick two lines down is what sets the selection flags.
    form->CheckListBox1MouseDown(form->CheckListBox1->item(1));
    EXPECT_EQ(form->ListView->topLevelItemCount(), 2);
    form->CheckListBox1->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(flagOf(kLiterature, "KX1990"), "1");
    EXPECT_EQ(flagOf(kLiterature, "KX1994"), "1");
    EXPECT_EQ(flagOf(kLiterature, "KX1999"), "0");
    // The counter goes from 0 to 2, one for each flag that changed from 0 to 1.
    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(label(), "已选择书目数量: 2       ");
    EXPECT_EQ(collectionFlag(kLiterature), "1");
    // The caption held the category name; the years came from the item.
    form->CheckListBox1->item(8)->setCheckState(Qt::Checked);
    // Ticking the last item selects only the 2005 book, so the counter rises by exactly one, from
    // 2 to 3.
    EXPECT_EQ(flagOf(kLiterature, "KX2005"), "1");
    EXPECT_EQ(counter.value(), 3);
}

TEST_P(SelectionTest, YearsFileBuildsItemsOfEachType)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "一", .author = "甲", .classNumber = "I12", .year = 2003});
    // Interval1 expands 2000 to 2004 into five single-year items. The unknown type 7 and the type
    // 3 range whose end comes before its start add nothing. Type 4 adds one "after 2003" item, so
    // four entries give six items.
    cat.writeYears("[Count]\r\nIntervalCount=4\r\n"
                   "[Interval1]\r\nIntervalType=3\r\nBYear=2000\r\nEYear=2004\r\n"
                   "[Interval2]\r\nIntervalType=7\r\nBYear=1\r\n"
                   "[Interval3]\r\nIntervalType=3\r\nBYear=2010\r\nEYear=2009\r\n"
                   "[Interval4]\r\nIntervalType=4\r\nBYear=2003\r\n");
    ASSERT_TRUE(open());
    // Before a category is chosen, the captions carry no category prefix and no count.
    EXPECT_EQ(captions(form->CheckListBox1),
              (QStringList{"选择2000年所有图书", "选择2001年所有图书", "选择2002年所有图书", "选择2003年所有图书",
                           "选择2004年所有图书", "选择2003年后所有图书"}));
    EXPECT_EQ(form->presenter().intervalCaptions().size(), 6);
    choose("I12");
    // After the choice, the 2003 book is counted in its own single-year item. Its neighbour 2002
    // stays at 0.
    EXPECT_EQ(form->CheckListBox1->item(3)->text(), "外国文学 -- 选择2003年所有图书  ( 1 ) ");
    EXPECT_EQ(form->CheckListBox1->item(2)->text(), "外国文学 -- 选择2002年所有图书  ( 0 ) ");
}

TEST_P(SelectionTest, YearsFileWithoutCountEmptiesTheListButStillCounts)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 3);
    // An IntervalCount of 0 builds no items, even though an Interval1 section follows it.
    cat.writeYears("[Count]\r\nIntervalCount=0\r\n[Interval1]\r\nIntervalType=1\r\nBYear=1990\r\n");
    ASSERT_TRUE(open());
    EXPECT_EQ(form->CheckListBox1->count(), 0);
    choose("I12");
    // The category total is still counted and shown without any interval.
    EXPECT_EQ(form->Edit4->text(), "总数量 : 3");
    EXPECT_EQ(form->Edit3->text(), "文学图书馆->外国文学");
}

TEST_P(SelectionTest, WholeCategoryCountsOnlyWhatChanges)
{
    addLiteratureCategories();
    // Five books already selected and seven not. The four I1I12 books below only contain I12, so
    // an exact class match must leave them alone.
    cat.addBooks(kLiterature, "I12", 5, 2000, "1");
    cat.addBooks(kLiterature, "I12", 7, 2001, "0");
    cat.addBooks(kLiterature, "I1I12", 4, 2001, "0"); // its class number holds I12
    ASSERT_TRUE(open());
    // The counter is set after open, so it starts at 10 whatever the catalogue held.
    counter.set(10);
    choose("I12");
    form->Button13Click();
    // 10 plus the 7 books whose flag changed gives 17. The 5 books already selected and the 4
    // I1I12 books add nothing.
    EXPECT_EQ(counter.value(), 17);
    // The padding after the number differs from that of the two-digit count above, so the label's
    // text depends on the count's width.
    EXPECT_EQ(label(), "已选择书目数量: 17     ");
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 分类号 = 'I12' and 选中标志 = '1'"), 12);
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 分类号 = 'I1I12' and 选中标志 = '1'"), 0);
    EXPECT_EQ(collectionFlag(kLiterature), "1");
    for (int i = 0; i < form->CheckListBox1->count(); ++i)
        EXPECT_EQ(form->CheckListBox1->item(i)->checkState(), Qt::Checked);
    // The refilled list shows the category's books, all ticked.
    EXPECT_EQ(form->ListView->topLevelItemCount(), 12);
    for (const BookRow &r : form->ListView->rows())
        EXPECT_TRUE(r.selected) << r.bookNumber;
    // All twelve books fit on page 1 of 1, so BitBtn1, the previous-page button, is disabled.
    EXPECT_EQ(form->Edit2->text(), "1/1");
    EXPECT_FALSE(form->BitBtn1->isEnabled());

    form->Button13Click(); // nothing more to select
    // All twelve books are already flagged, so no flag changes and the counter stays at 17.
    EXPECT_EQ(counter.value(), 17);

    form->Button14Click();
    // Deselecting the category clears the twelve flags: 17 minus 12 gives 5.
    EXPECT_EQ(counter.value(), 5);
    EXPECT_EQ(label(), "已选择书目数量: 5     ");
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    // Deselecting the category leaves the interval boxes ticked.
    for (int i = 0; i < form->CheckListBox1->count(); ++i)
        EXPECT_EQ(form->CheckListBox1->item(i)->checkState(), Qt::Checked);
    EXPECT_TRUE(form->Button13->isEnabled());
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_P(SelectionTest, ParentCategoryTakesItsSubclassesOnly)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I111", 3);
    cat.addBooks(kLiterature, "I112", 4);
    cat.addBooks(kLiterature, "I12", 5);
    ASSERT_TRUE(open());
    // Choosing I11 with "2" takes I111 and I112, 3 plus 4 books, and leaves the five I12 books
    // out.
    choose("I11", "2");
    EXPECT_EQ(form->Edit4->text(), "总数量 : 7");
    form->Button13Click();
    EXPECT_EQ(counter.value(), 7);
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 分类号 = 'I12' and 选中标志 = '1'"), 0);
    EXPECT_EQ(form->ListView->topLevelItemCount(), 7);
}

TEST_P(SelectionTest, NoCategoryChosenChangesNothing)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 5);
    ASSERT_TRUE(open());
    // With no category chosen, neither button changes a flag or the counter, and both leave the
    // busy notice hidden.
    form->Button13Click();
    form->Button14Click();
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    EXPECT_TRUE(form->Button13->isEnabled());
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_P(SelectionTest, IntervalWithSomeSelectedMovesByTheChangedBooks)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 5, 2003, "1");
    cat.addBooks(kLiterature, "I12", 7, 2003, "0");
    ASSERT_TRUE(open());
    choose("I12");
    // Row 6 follows before-1990, 1990-1994, 1995-1999, 2000, 2001 and 2002.
    QListWidgetItem *y2003 = form->CheckListBox1->item(6);
    ASSERT_TRUE(y2003->text().contains("选择2003年所有图书  ( 12 ) "));
    EXPECT_EQ(counter.value(), 5); // the catalogue's picks, counted at the start
    y2003->setCheckState(Qt::Checked);
    // Only the 7 unselected books change: 5 plus 7 gives 12.
    EXPECT_EQ(counter.value(), 12);
    y2003->setCheckState(Qt::Unchecked);
    // Unticking clears all twelve flags, including the five that were set before, so 12 minus 12
    // gives 0.
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    // The list shows the interval's books after each change.
    EXPECT_EQ(form->ListView->topLevelItemCount(), 12);
}

TEST_P(SelectionTest, ListingFollowsTheDisplayFilter)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 2, 2001, "1");
    cat.addBooks(kLiterature, "I12", 3, 2001, "0");
    ASSERT_TRUE(open());
    choose("I12");
    // Index 2 is the entry that shows only unselected books, so listing row 4, the year 2001,
    // shows the three unselected of its five books.
    form->ComboBox1->setCurrentIndex(2);
    form->CheckListBox1->setCurrentRow(4);
    form->CheckListBox1MouseDown(form->CheckListBox1->item(4));
    EXPECT_EQ(form->ListView->topLevelItemCount(), 3);
    // A real click on the box lists and then selects.
    QListWidgetItem *item = form->CheckListBox1->item(4);
    QTest::mouseClick(form->CheckListBox1->viewport(), Qt::LeftButton, {}, checkBoxCenter(form->CheckListBox1, item));
    ASSERT_EQ(item->checkState(), Qt::Checked);
    // The two books flagged before plus the three newly flagged give 5.
    EXPECT_EQ(counter.value(), 5);
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 5);
    EXPECT_EQ(form->ListView->topLevelItemCount(), 5); // the selection lists all the interval's books
    // Space on the current item changes its box the same way.
    QTest::keyClick(form->CheckListBox1, Qt::Key_Space);
    ASSERT_EQ(item->checkState(), Qt::Unchecked);
    EXPECT_EQ(counter.value(), 0);
}

TEST_F(SelectionFileTest, LongCategoryNameIsKeptWithinItsByteLimit)
{
    addLiteratureCategories();
    cat.connection().execute(db::Statement("update 分类表 set 分类名称 = ? where 分类号 = 'I12'",
                                           {std::string(192, 'x') + std::string("文学文学文学文学")}));
    ASSERT_TRUE(open());
    choose("I12");
    EXPECT_LE(toGbk(form->presenter().categoryName()).size(), 199u);
    // Three whole characters fit under the 199-byte limit: 192 plus 3 times 2 gives 198. A fourth
    // character would make 200, and half a character is never kept.
    EXPECT_EQ(toGbk(form->presenter().categoryName()).size(), 198u);
}

// After an interval is ticked the focus stays in the interval list, so that
// the space bar goes on working there.
TEST_P(SelectionTest, FocusStaysInTheIntervalListAfterATick)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 2, 2001);
    ASSERT_TRUE(open());
    // hasFocus reports true only for a widget in the active window, so the window must be active
    // before the check below.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    choose("I12");
    QListWidgetItem *item = form->CheckListBox1->item(4);
    QTest::mouseClick(form->CheckListBox1->viewport(), Qt::LeftButton, {}, checkBoxCenter(form->CheckListBox1, item));
    ASSERT_EQ(item->checkState(), Qt::Checked);
    EXPECT_TRUE(form->CheckListBox1->hasFocus());
    QTest::keyClick(form->CheckListBox1, Qt::Key_Space);
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
    // The space bar unticks the item, and the counter drops from 2 back to 0.
    EXPECT_EQ(counter.value(), 0);
}

// Each SelectionTest runs once against SQLite and once against PostgreSQL, with engineName naming
// each run.
INSTANTIATE_TEST_SUITE_P(Engines, SelectionTest, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres), engineName);
