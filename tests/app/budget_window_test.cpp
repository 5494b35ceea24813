// The main window on a catalogue with prices: the budget line beside the
// counter, the warning when a tick reaches the warning level, the question
// when a tick or a whole category would pass the budget, and the question
// when a book the library already holds is ticked.

#include "tests/app/window_fixture.h"

#include "app/book_list_view.h"
#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "holdings/holdings_check.h"

#include <QLabel>

#include <fstream>

namespace tavrin::test {
namespace {

class BudgetWindowTest : public WindowTest {
protected:
    // Five books of I12, ¥30.00 each (KX numbers in the fixture's order), a
    // budget of ¥100.00 warned at 90%.
    void SetUp() override
    {
        addLiteratureCategories();
        cat.addBooks(kLiterature, "I12", 5, 2000, "0");
        cat.addOfferColumns();
        cat.connection().executeScript("update 文学图书馆 set 定价 = 30");
        std::ofstream(cat.directory() / "tavrin.ini", std::ios::app) << "\n[Budget]\nAmount=100\nWarnPercent=90\n";
    }
    std::string budgetText() const { return form->LabelBudget->text().toStdString(); }
    QTreeWidgetItem *nthRow(int i) const { return form->ListView->topLevelItem(i); }
    long long picked() { return cat.count("select count(*) from 文学图书馆 where 选中标志 = '1'"); }
};

} // namespace

TEST_F(BudgetWindowTest, ATickWarnsAtTheWarningLevelAndAsksBeyondTheBudget)
{
    ASSERT_TRUE(open());
    choose("I12");
    ASSERT_EQ(form->ListView->topLevelItemCount(), 5);
    EXPECT_TRUE(form->LabelBudget->isVisible());
    EXPECT_EQ(budgetText(), "合计 ¥0.00，预算 ¥100.00 的 0.0%（无定价 0 本）");

    clickBox(nthRow(0));
    clickBox(nthRow(1));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(budgetText(), "合计 ¥60.00，预算 ¥100.00 的 60.0%（无定价 0 本）");
    clickBox(nthRow(2)); // ¥90.00: the warning level, shown once
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.indexOf(QStringLiteral("90%")), -1) << ui.messages[0].text.toStdString();
    EXPECT_TRUE(ui.questions.empty());

    // ¥120.00 would pass the budget: asked first; declined, nothing changes.
    ui.answers.push_back(UiPort::Answer::No);
    clickBox(nthRow(3));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].text.indexOf(QStringLiteral("超出预算")), -1);
    EXPECT_FALSE(BookListView::isTicked(nthRow(3)));
    EXPECT_EQ(picked(), 3);
    EXPECT_EQ(counter.value(), 3);
    EXPECT_EQ(budgetText(), "合计 ¥90.00，预算 ¥100.00 的 90.0%（无定价 0 本）");
    // Accepted, it is picked; the next tick is beyond already and asks nothing.
    ui.answers.push_back(UiPort::Answer::Yes);
    clickBox(nthRow(3));
    EXPECT_EQ(picked(), 4);
    clickBox(nthRow(4));
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(budgetText(), "合计 ¥150.00，预算 ¥100.00 的 150.0%（无定价 0 本）");
    // A release moves the sum back without a question.
    clickBox(nthRow(4));
    EXPECT_EQ(budgetText(), "合计 ¥120.00，预算 ¥100.00 的 120.0%（无定价 0 本）");
    EXPECT_EQ(ui.questions.size(), 2u);
}

TEST_F(BudgetWindowTest, AWholeCategoryStatesWhatItAddsBeforeItPassesTheBudget)
{
    ASSERT_TRUE(open());
    choose("I12");
    ui.answers.push_back(UiPort::Answer::No);
    form->Button13Click();
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].text.indexOf(QStringLiteral("¥150.00（5 本，无定价 0 本）")), -1)
        << ui.questions[0].text.toStdString();
    EXPECT_EQ(picked(), 0);
    ui.answers.push_back(UiPort::Answer::Yes);
    form->Button13Click();
    EXPECT_EQ(picked(), 5);
    EXPECT_EQ(budgetText(), "合计 ¥150.00，预算 ¥100.00 的 150.0%（无定价 0 本）");
}

TEST_F(BudgetWindowTest, TickingAHeldBookAsksFirst)
{
    // The third book is held: its title and author stand in the holdings.
    holdings::HoldingsIndex index;
    {
        db::Prepared q(cat.connection(), "select 书名, 作者 from 文学图书馆 order by rowid limit 1 offset 2");
        ASSERT_TRUE(q.step());
        index.add(holdings::keyOf(std::string_view{}, q.text(0), q.text(1), std::string_view{}));
    }
    ASSERT_EQ(holdings::markHeldBooks(cat.connection(), index).size(), 1u);
    ASSERT_TRUE(open());
    choose("I12");
    // The list shows the newest first: find the held book by its number.
    std::string heldNumber;
    {
        db::Prepared q(cat.connection(), "select KX号 from 文学图书馆 order by rowid limit 1 offset 2");
        ASSERT_TRUE(q.step());
        heldNumber = std::string(q.text(0));
    }
    ui.answers.push_back(UiPort::Answer::No);
    clickBox(row(heldNumber));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].text.indexOf(QStringLiteral("该书馆藏中已有")), -1);
    EXPECT_EQ(picked(), 0);
    EXPECT_FALSE(BookListView::isTicked(row(heldNumber)));
    ui.answers.push_back(UiPort::Answer::Yes);
    clickBox(row(heldNumber));
    EXPECT_EQ(picked(), 1);
    // Another book asks nothing.
    for (int i = 0; i < form->ListView->topLevelItemCount(); ++i)
        if (!BookListView::isTicked(nthRow(i))) {
            clickBox(nthRow(i));
            break;
        }
    EXPECT_EQ(picked(), 2);
    EXPECT_EQ(ui.questions.size(), 2u);
}

} // namespace tavrin::test
