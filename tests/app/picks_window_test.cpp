// The main window's marks of held books (the 馆藏 column and the filter of
// held books), the window of duplicates among the picks, and the search
// window's question before "全部选择" passes the budget.

#include "tests/app/window_fixture.h"

#include "app/book_list_view.h"
#include "app/result_list_view.h"
#include "app/pick_duplicates_window.h"
#include "app/search_window.h"
#include "browse/book_list_statement.h"
#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "db/database.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <fstream>

namespace tavrin::test {
namespace {

constexpr int kHeldColumn = 8;

class HeldMarksWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        addLiteratureCategories();
        addBooksByYear("I12", 25);
        addBooksByYear("I111", 2);
    }

    // A holdings database whose 学校馆藏 holds the titles and authors of the
    // catalogue's books that the condition picks.
    std::filesystem::path holdingsOf(const std::string &where)
    {
        const auto file = cat.directory() / "holdings.db";
        db::createDatabaseFile(file);
        db::Connection held(db::sqliteFile(file));
        held.open();
        held.executeScript("create table 学校馆藏 (书名 TEXT, 作者 TEXT)");
        db::Prepared books(cat.connection(), "select 书名, 作者 from 文学图书馆 where " + where);
        db::Prepared add(held, "insert into 学校馆藏 values (?, ?)");
        while (books.step()) {
            add.bind(0, books.text(0));
            add.bind(1, books.text(1));
            add.run();
            add.reset();
        }
        return file;
    }
    QStringList filterTexts() const
    {
        QStringList texts;
        for (int i = 0; i < form->ComboBox1->count(); ++i)
            texts << form->ComboBox1->itemText(i);
        return texts;
    }
    int heldShown() const
    {
        int n = 0;
        for (int i = 0; i < form->ListView->topLevelItemCount(); ++i)
            n += form->ListView->topLevelItem(i)->text(kHeldColumn) == QStringLiteral("已有");
        return n;
    }
};

} // namespace

// Without marks the column and the filter are not offered; a check from the
// menu brings both and marks the rows shown; the filter then lists the held
// books of the category alone, with their page count.
TEST_F(HeldMarksWindowTest, ACheckBringsTheColumnAndTheFilterOfHeldBooks)
{
    // Held: 21 books of I12 (by row order) and both of I111.
    const auto holdings = holdingsOf("分类号 = 'I111' or rowid in (select rowid from 文学图书馆 where 分类号 = "
                                     "'I12' order by rowid limit 21)");
    ASSERT_TRUE(open());
    choose("I12");
    EXPECT_TRUE(form->ListView->isColumnHidden(kHeldColumn));
    EXPECT_FALSE(filterTexts().contains(QString::fromUtf8(kFilterHeld)));

    ui.openAnswers.push_back({QString::fromStdString(holdings.string())});
    form->N8Click();
    form->waitForHoldingsCheck();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.indexOf(QStringLiteral("已有馆藏 23 本")), -1) << ui.messages[0].text.toStdString();
    EXPECT_FALSE(form->ListView->isColumnHidden(kHeldColumn));
    EXPECT_EQ(form->ListView->headerItem()->text(kHeldColumn), QStringLiteral("馆藏"));
    ASSERT_TRUE(filterTexts().contains(QString::fromUtf8(kFilterHeld)));
    // The page shown (the newest 20 of 25: 16 of them held) shows the marks.
    EXPECT_EQ(form->ListView->topLevelItemCount(), 20);
    EXPECT_EQ(heldShown(), 16);

    form->ComboBox1->setCurrentText(QString::fromUtf8(kFilterHeld));
    EXPECT_EQ(pageText(), "1/2");
    EXPECT_EQ(form->ListView->topLevelItemCount(), 20);
    EXPECT_EQ(heldShown(), 20);
    form->BitBtn2Click();
    EXPECT_EQ(pageText(), "2/2");
    EXPECT_EQ(form->ListView->topLevelItemCount(), 1);
    EXPECT_EQ(heldShown(), 1);
    // Both whole-category buttons stay usable under it.
    EXPECT_TRUE(form->Button13->isEnabled());
    EXPECT_TRUE(form->Button14->isEnabled());

    // A catalogue with marks offers both from the start.
    form.reset();
    ASSERT_TRUE(open());
    EXPECT_FALSE(form->ListView->isColumnHidden(kHeldColumn));
    EXPECT_TRUE(filterTexts().contains(QString::fromUtf8(kFilterHeld)));
}

// "已选查重..." lists the picks that are the same book on a worker; a line
// leads to its book: the category chosen, the page that holds it, the row
// current, all books shown when the filter hid it.
TEST_F(HeldMarksWindowTest, TheWindowOfDuplicatePicksLeadsToEachBook)
{
    // The same title and author picked in two categories; the one in I12 is
    // its oldest book, on the list's second page.
    cat.addBook({.table = kLiterature, .bookNumber = "D1", .title = "同名之书", .author = "某作者", .flag = "1", .classNumber = "I12", .year = 1900});
    cat.addBook({.table = kLiterature, .bookNumber = "D2", .title = "同名之书", .author = "某作者著", .flag = "1", .classNumber = "I111", .year = 1990});
    ASSERT_TRUE(open());
    EXPECT_EQ(form->N10->text(), QStringLiteral("已选查重..."));
    EXPECT_TRUE(form->PopupMenu1->actions().contains(form->N10));
    choose("I112");
    form->ComboBox1->setCurrentText(QString::fromUtf8(kFilterUnselected));

    form->N10->trigger();
    PickDuplicatesWindow *window = form->pickDuplicatesWindow();
    ASSERT_NE(window, nullptr);
    window->waitForCheck();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->GridDuplicates->rowCount(), 2);
    EXPECT_EQ(window->GridDuplicates->item(0, 1)->text(), "D1");
    EXPECT_EQ(window->GridDuplicates->item(0, 4)->text(), "书名作者出版社");
    EXPECT_EQ(window->GridDuplicates->item(0, 6)->text(), "D2");
    EXPECT_NE(window->LabelStatus->text().indexOf(QStringLiteral("重复 2 本")), -1)
        << window->LabelStatus->text().toStdString();

    window->GridDuplicates->setCurrentCell(0, 0);
    window->ButtonGo->click();
    form->waitForCounts();
    EXPECT_EQ(form->presenter().scope().classNo, "I12");
    EXPECT_EQ(form->ComboBox1->currentText(), QString::fromUtf8(kFilterAll));
    EXPECT_EQ(pageText(), "2/2");
    ASSERT_NE(form->ListView->currentItem(), nullptr);
    EXPECT_EQ(form->ListView->currentItem()->text(2), "D1");

    window->GridDuplicates->setCurrentCell(1, 0);
    window->ButtonGo->click();
    form->waitForCounts();
    EXPECT_EQ(form->presenter().scope().classNo, "I111");
    EXPECT_EQ(pageText(), "1/1");
    ASSERT_NE(form->ListView->currentItem(), nullptr);
    EXPECT_EQ(form->ListView->currentItem()->text(2), "D2");
    EXPECT_TRUE(ui.messages.empty());
}

namespace {

// The search window beside the main window on a catalogue with prices:
// five books of I12 at ¥30.00, a budget of ¥100.00 warned at 90%.
class SearchBudgetTest : public WindowTest {
protected:
    std::unique_ptr<TForm2> search;

    void SetUp() override
    {
        addLiteratureCategories();
        addBooksByYear("I12", 5, 2001);
        cat.addOfferColumns();
        cat.connection().executeScript("update 文学图书馆 set 定价 = 30");
        std::ofstream(cat.directory() / "tavrin.ini", std::ios::app) << "\n[Budget]\nAmount=100\nWarnPercent=90\n";
        ASSERT_TRUE(open());
        search = std::make_unique<TForm2>(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter,
                                          form->logs(), form.get());
        form->setOtherWindows(search.get(), nullptr, nullptr);
        search->waitForIndex();
    }
    void TearDown() override
    {
        if (form)
            form->setOtherWindows(nullptr, nullptr, nullptr);
    }
    void findAll()
    {
        search->Edit->setText(QStringLiteral("书"));
        search->Button1Click();
        search->waitForSearch();
        ASSERT_EQ(search->model().rowCount(), 5);
    }
    long long picked() { return cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"); }
};

} // namespace

// "全部选择" states the sum of the listed books not selected yet before it
// passes the budget, in the main window's words; declined, nothing is
// written and the buttons are back.
TEST_F(SearchBudgetTest, SelectingAllResultsStatesTheSumBeforeItPassesTheBudget)
{
    choose("I12");
    clickBox(form->ListView->topLevelItem(0)); // ¥30.00 picked already
    ASSERT_EQ(picked(), 1);
    findAll();

    ui.answers.push_back(UiPort::Answer::No);
    search->Button3Click();
    search->waitForSearch();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("此次将选择 ¥120.00（4 本，无定价 0 本），合计 ¥150.00，将超出预算 "
                                                   "¥100.00。仍要选择吗？"));
    EXPECT_EQ(picked(), 1);
    EXPECT_EQ(counter.value(), 1);
    EXPECT_TRUE(search->Button3->isEnabled());
    EXPECT_TRUE(search->Button1->isEnabled());
    EXPECT_FALSE(counter.bulkWriting());

    ui.answers.push_back(UiPort::Answer::Yes);
    search->Button3Click();
    search->waitForSearch();
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(picked(), 5);
    EXPECT_EQ(counter.value(), 5);
    // Nothing left to add asks nothing.
    search->Button3Click();
    search->waitForSearch();
    EXPECT_EQ(ui.questions.size(), 2u);
}

// A highlighted row (a click on its text, a jump to the book) shows on the
// highlight's colour in both lists, not as its text's colour on the plain
// background.
TEST_F(SearchBudgetTest, AHighlightedRowShowsOnTheHighlight)
{
    choose("I12");
    findAll();
    form->ListView->setCurrentItem(form->ListView->topLevelItem(0));
    search->ListView->setCurrentIndex(search->model().index(0, 0));
    const std::pair<const char *, QTreeView *> views[] = {{"book list", form->ListView},
                                                          {"result list", search->ListView}};
    for (const auto &[name, view] : views) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(view->selectionModel()->isRowSelected(0, {}));
        const QImage shown = view->viewport()->grab().toImage();
        const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
        // A point of the first row in its KX号 column, right of the text
        // and left of the grid line.
        const int right = view->header()->sectionViewportPosition(2) + view->header()->sectionSize(2);
        const QPoint at(right - 4, view->visualRect(view->model()->index(0, 2)).center().y());
        EXPECT_EQ(shown.pixelColor(at).name(), highlight.name()) << at.x() << "," << at.y();
    }
}

} // namespace tavrin::test
