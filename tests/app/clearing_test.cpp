// Clearing all selections while the windows stay open: nothing can be
// selected until it has ended, and the counter then holds the catalogue's
// own count of selected books.

#include "app/book_list_view.h"
#include "app/search_window.h"
#include "tests/app/window_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

using namespace tavrin;
using namespace tavrin::test;

namespace {

class ClearingTest : public WindowTest {
protected:
    std::unique_ptr<TForm2> search;

    void SetUp() override
    {
        addLiteratureCategories();
        addBooksByYear("I12", 4, 2001, "1");
        cat.connection().execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 编号 = 9"));
        ASSERT_TRUE(open());
        search = std::make_unique<TForm2>(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter,
                                          form->logs(), form.get());
        form->setOtherWindows(search.get(), nullptr, nullptr);
        search->waitForIndex();
        choose("I12");
        ASSERT_EQ(counter.value(), 4);
    }

    void TearDown() override
    {
        if (form)
            form->setOtherWindows(nullptr, nullptr, nullptr);
    }

    // Starts the clearing from the confirmation panel and lets its worker
    // run to the end; the end is handed to the window only by finish(), so
    // everything in between happens while the clearing is under way.
    void startClearing()
    {
        form->ToolButton3->click();
        form->Button15->click();
        while (form->presenter().isClearing())
            QThread::yieldCurrentThread();
    }
    void finish() { form->presenter().waitForClearing(); }

    long long selectedInCatalogue() { return cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"); }
};

} // namespace

// Every way of selecting, in both windows, is refused while the clearing
// runs: the selecting controls are off, and a selection that reaches its
// handler all the same writes nothing and moves no count.
TEST_F(ClearingTest, NothingCanBeSelectedWhileAllSelectionsAreBeingCleared)
{
    startClearing();
    ASSERT_EQ(selectedInCatalogue(), 0);

    EXPECT_FALSE(form->VirtualStringTree->isEnabled());
    EXPECT_FALSE(form->ListView->isEnabled());
    EXPECT_FALSE(form->CheckListBox1->isEnabled());
    EXPECT_FALSE(form->ComboBox1->isEnabled());
    EXPECT_FALSE(form->Button13->isEnabled());

    // The main window: a category listed again, a single tick, the whole
    // category, an interval.
    form->VirtualStringTree->setCurrentIndex(node("I1"));
    ASSERT_FALSE(shownBookNumbers().empty());
    QTreeWidgetItem *first = form->ListView->topLevelItem(0);
    ASSERT_FALSE(BookListView::isTicked(first));
    form->ListViewClick(first, true);
    EXPECT_FALSE(BookListView::isTicked(first)) << "the box goes back";
    form->Button13Click();
    QListWidgetItem *interval = form->CheckListBox1->item(4); // 2001, one of the books
    interval->setCheckState(Qt::Checked);
    EXPECT_EQ(interval->checkState(), Qt::Unchecked);

    // The search window: a new search lists the books, but neither a tick
    // nor the bulk actions select them.
    search->Edit->setText(QStringLiteral("书"));
    search->Button1Click();
    search->waitForSearch();
    ASSERT_EQ(search->session().found(), 4);
    EXPECT_FALSE(search->Button3->isEnabled());
    EXPECT_FALSE(search->Button4->isEnabled());
    search->ListViewClick(search->model().index(0, 0), true);
    EXPECT_FALSE(search->model().isTicked(0));
    search->Button3Click();

    EXPECT_EQ(selectedInCatalogue(), 0);
    finish();
    EXPECT_EQ(selectedInCatalogue(), 0);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(label(), "");

    // Afterwards everything selects again.
    EXPECT_TRUE(form->VirtualStringTree->isEnabled());
    EXPECT_TRUE(form->ListView->isEnabled());
    EXPECT_TRUE(form->CheckListBox1->isEnabled());
    EXPECT_TRUE(form->ComboBox1->isEnabled());
    EXPECT_TRUE(search->Button3->isEnabled());
    search->Button3Click();
    search->waitForSearch();
    EXPECT_EQ(selectedInCatalogue(), 4);
    EXPECT_EQ(counter.value(), 4);
}

// Books selected by another program while the clearing ran are counted at
// its end: the counter is the catalogue's count, not a blind 0, and the
// label shows it.
TEST_F(ClearingTest, TheCounterIsTheCataloguesCountAtTheEnd)
{
    startClearing();
    cat.connection().executeScript("update 文学图书馆 set 选中标志 = '1' where rowid in "
                                   "(select rowid from 文学图书馆 order by rowid limit 2)");
    finish();
    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(label(), "已选择书目数量: 2       ");
}

// A clearing asked for while the search window's bulk selection is still
// being written (held up here by another connection's write lock) waits for
// it to end, then clears its books too: none of them survives the clearing.
TEST_F(ClearingTest, AClearingWaitsForABulkSelectionBeingWritten)
{
    search->Edit->setText(QStringLiteral("书"));
    search->Button1Click();
    search->waitForSearch();
    search->Button4Click();
    search->waitForSearch();
    ASSERT_EQ(selectedInCatalogue(), 0);
    ASSERT_EQ(counter.value(), 0);

    cat.connection().executeScript("BEGIN IMMEDIATE");
    search->Button3Click();
    ASSERT_TRUE(counter.bulkWriting());
    form->ToolButton3->click();
    form->Button15->click();
    EXPECT_TRUE(form->presenter().isClearing());
    EXPECT_TRUE(counter.selectionsHeld());
    // The clearing has not begun on any collection while the bulk writes.
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10), QThread::msleep(10);
    EXPECT_FALSE(form->Panel2->text().contains(QStringLiteral("图书馆"))) << form->Panel2->text().toStdString();
    cat.connection().executeScript("ROLLBACK");

    search->waitForSearch();
    EXPECT_FALSE(counter.bulkWriting());
    finish();
    EXPECT_FALSE(form->presenter().isClearing());
    EXPECT_EQ(selectedInCatalogue(), 0);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_FALSE(counter.selectionsHeld());
}
