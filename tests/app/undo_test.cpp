// "撤销" and "重做" in the main window and the search window: each action
// undone and redone puts the catalogue, the counter and the collection flags
// back where they were, with the menu naming what it would undo; a change
// made by another connection since survives and is told; a failed action
// leaves the one before it to undo; an import of holdings ends the journal.

#include "app/book_list_view.h"
#include "app/search_window.h"
#include "tests/app/window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <map>

using namespace tavrin;
using namespace tavrin::test;

namespace {

class UndoTest : public WindowTest {
public:
    // The actions of the table below reach the window through these.
    using WindowTest::form;
    // Every book's flag by book number, and the collection flags.
    std::map<std::string, std::string> state()
    {
        std::map<std::string, std::string> out;
        db::Prepared books(cat.connection(), "select KX号, coalesce(选中标志, 'null') from 文学图书馆");
        while (books.step())
            out[std::string(books.text(0))] = books.text(1);
        db::Prepared flags(cat.connection(), "select 图书馆代码, coalesce(选择标志, 'null') from 图书馆表");
        while (flags.step())
            out["flag " + std::string(flags.text(0))] = flags.text(1);
        return out;
    }
    long long selected() { return cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"); }
    SelectionHistory &history() { return form->presenter().history(); }
    void undo()
    {
        ASSERT_TRUE(form->NUndo->isEnabled());
        form->NUndo->trigger();
        history().waitForReplay();
    }
    void redo()
    {
        ASSERT_TRUE(form->NRedo->isEnabled());
        form->NRedo->trigger();
        history().waitForReplay();
    }
    // Rows of the page shown whose box disagrees with the catalogue.
    int wrongTicks()
    {
        int n = 0;
        for (int i = 0; i < form->ListView->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = form->ListView->topLevelItem(i);
            n += (item->checkState(0) == Qt::Checked) != (cat.flagOf(kLiterature, item->text(2).toStdString()) == "1");
        }
        return n;
    }
    void clearAll()
    {
        form->ToolButton3Click();
        form->Button15Click();
        form->presenter().waitForClearing();
    }
    // 24 unselected books of 外国文学 from 1960 on and two selected of 2001,
    // all collection flags "0"; the window open on the category.
    void openCategory()
    {
        addLiteratureCategories();
        addBooksByYear("I12", 24, 1960);
        cat.addBooks(kLiterature, "I12", 2, 2001, "1");
        cat.connection().execute(db::Statement("update 图书馆表 set 选择标志 = '0'"));
        ASSERT_TRUE(open());
        counter.restore(selected());
        choose("I12");
    }
};

struct Action {
    const char *what; // also the test's name
    std::function<void(UndoTest &)> prepare; // done before, not undone
    std::function<void(UndoTest &)> act;
    const char *caption;                     // empty: "选择 《<first row's title>》 (1本)", or "取消选择 ..."
};

void PrintTo(const Action &action, std::ostream *out) { *out << action.what; }

class EachAction : public UndoTest, public ::testing::WithParamInterface<Action> {};

const Action kActions[] = {
    {"CategorySelected", {}, [](UndoTest &t) { t.form->Button13Click(); }, "全选 文学图书馆->外国文学 (24本)"},
    {"CategoryReleased", [](UndoTest &t) { t.form->Button13Click(); }, [](UndoTest &t) { t.form->Button14Click(); },
     "取消全选 文学图书馆->外国文学 (26本)"},
    {"OneBookTicked", {}, [](UndoTest &t) { t.form->ListViewClick(t.form->ListView->topLevelItem(0), true); }, ""},
    {"IntervalTicked", {}, [](UndoTest &t) { t.form->CheckListBox1->item(0)->setCheckState(Qt::Checked); },
     "选择1990年前所有图书 文学图书馆->外国文学 (24本)"},
    {"IntervalReleased", [](UndoTest &t) { t.form->Button13Click(); },
     [](UndoTest &t) { t.form->CheckListBox1->item(0)->setCheckState(Qt::Unchecked); },
     "取消选择1990年前所有图书 文学图书馆->外国文学 (24本)"},
    {"AllSelectionsCleared", {}, [](UndoTest &t) { t.clearAll(); }, "清空所有已选数据 (2本)"},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(UndoTest, EachAction, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<Action> &info) { return std::string(info.param.what); });

TEST_P(EachAction, UndoneAndRedoneFromTheMenu)
{
    const Action &c = GetParam();
    SCOPED_TRACE(c.what);
    openCategory();
    EXPECT_EQ(form->NUndo->text(), "撤销");
    EXPECT_FALSE(form->NUndo->isEnabled());
    if (c.prepare)
        c.prepare(*this);

    const auto before = state();
    const long long countBefore = counter.value();
    const QTreeWidgetItem *first = form->ListView->topLevelItem(0);
    const std::string caption = *c.caption ? std::string(c.caption)
                                           : (first->checkState(0) == Qt::Checked ? "取消选择 《" : "选择 《") +
                                                 first->text(0).toStdString() + "》 (1本)";
    c.act(*this);
    form->waitForCounts();
    const auto after = state();
    const long long countAfter = counter.value();
    ASSERT_NE(after, before);
    EXPECT_EQ(form->NUndo->text().toStdString(), "撤销：" + caption);
    EXPECT_EQ(form->NUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(form->NRedo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    EXPECT_EQ(form->NRedo->text(), "重做");
    EXPECT_FALSE(form->NRedo->isEnabled());

    undo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(counter.value(), countBefore);
    EXPECT_EQ(selected(), countBefore);
    EXPECT_EQ(label(), "已选择书目数量: " + std::to_string(countBefore) + "       ");
    EXPECT_EQ(wrongTicks(), 0);
    EXPECT_EQ(form->NRedo->text().toStdString(), "重做：" + caption);
    form->waitForCounts();
    EXPECT_EQ(form->Edit4->text(), "总数量 : 26");

    redo();
    EXPECT_EQ(state(), after);
    EXPECT_EQ(counter.value(), countAfter);
    EXPECT_EQ(wrongTicks(), 0);
    EXPECT_EQ(form->NUndo->text().toStdString(), "撤销：" + caption);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(UndoTest, AChangeByAnotherConnectionSurvivesAndIsTold)
{
    openCategory();
    form->Button13Click(); // 24 books selected
    {
        // Another librarian releases three of them meanwhile.
        db::Connection other(cat.connectionSettings());
        other.execute(db::Statement("update 文学图书馆 set 选中标志 = '0' where rowid in (1, 2, 3)"));
    }
    undo();
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(counter.value(), 26 - 21); // the counter moves by what the undo changed
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith("撤销完成 21 本；另有 3 本未能恢复")) << ui.messages[0].text.toStdString();
    EXPECT_EQ(form->NRedo->text(), "重做：全选 文学图书馆->外国文学 (21本)");
}

TEST_F(UndoTest, AfterAFailedActionTheOneBeforeIsUndone)
{
    openCategory();
    form->ListViewClick(form->ListView->topLevelItem(0), true);
    const std::string tick = form->NUndo->text().toStdString();
    const auto ticked = state();
    cat.connection().executeScript("create trigger refuse before update on 文学图书馆 "
                                   "begin select raise(abort, 'refused'); end;");
    form->Button13Click(); // fails: nothing written, nothing recorded
    EXPECT_EQ(state(), ticked);
    EXPECT_EQ(form->NUndo->text().toStdString(), tick);
    cat.connection().executeScript("drop trigger refuse;");
    undo();
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(counter.value(), 2);
}

TEST_F(UndoTest, TheSearchWindowSharesTheJournalAndItsTicksFollow)
{
    openCategory();
    TForm2 search(ui, cat.directory(), Settings{"", cat.directory()}, counter, Logs(cat.directory()));
    form->setOtherWindows(&search, nullptr);
    search.show();
    search.Edit->setText("书");
    QTest::mouseClick(search.Button1, Qt::LeftButton);
    search.waitForSearch();
    ASSERT_EQ(search.session().found(), 26);
    search.Button3Click(); // 全部选择
    search.waitForSearch();
    EXPECT_EQ(counter.value(), 26);
    const QString caption = "全部选择 检索结果 “书” (24本)";
    EXPECT_EQ(search.NUndo->text(), "撤销：" + caption);
    EXPECT_EQ(form->NUndo->text(), "撤销：" + caption);
    EXPECT_EQ(search.NUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));

    search.NUndo->trigger();
    history().waitForReplay();
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(search.session().selected(), 2); // the ticks follow
    EXPECT_EQ(search.Edit1->text(), "搜索结果：共查找到26条结果,2条已选中");
    EXPECT_EQ(form->NRedo->text(), "重做：" + caption);

    form->NRedo->trigger();
    history().waitForReplay();
    EXPECT_EQ(search.session().selected(), 26);
    EXPECT_EQ(counter.value(), 26);
    // The search window's single tick is undone from the main window.
    search.ListViewClick(search.model().index(0, 0), true);
    EXPECT_EQ(counter.value(), 25);
    EXPECT_TRUE(form->NUndo->text().startsWith("撤销：取消选择 《"));
    undo();
    EXPECT_EQ(counter.value(), 26);
    EXPECT_EQ(search.session().selected(), 26);
    form->setOtherWindows(nullptr, nullptr);
}

TEST_F(UndoTest, AnImportOfHoldingsEndsTheJournal)
{
    openCategory();
    form->Button13Click();
    ASSERT_TRUE(form->NUndo->isEnabled());
    ASSERT_TRUE(form->presenter().importHoldings(cat.directory() / "no-such-holdings.mdb"));
    form->presenter().waitForImport();
    EXPECT_EQ(form->NUndo->text(), "撤销");
    EXPECT_FALSE(form->NUndo->isEnabled());
}
