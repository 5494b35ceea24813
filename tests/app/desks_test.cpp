// Several desks on one catalogue: what another desk picks shows in the
// window in place (counter, ticks of the rows shown) without the list being
// read again or the page moving; on a server the change is announced by the
// catalogue itself, and a lost connection is told and recovered from.

#include "app/book_list_view.h"
#include "db/pg_connection.h"
#include "tests/app/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

namespace {

using DesksTest = EngineWindowTest;

class ServerDesksTest : public WindowTest {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_SERVER();
        engine = db::Engine::Postgres;
    }
};

// Writes as another desk would: on the server under a connection name of
// its own, so that the window takes the announcement as someone else's.
void selectAsAnotherDesk(db::Connection &catalogue, const std::vector<std::string> &bookNumbers)
{
    if (catalogue.engine() == db::Engine::Postgres)
        catalogue.executeScript("set application_name = '另一台工作站'");
    for (const std::string &number : bookNumbers)
        catalogue.execute(db::Statement("update 文学图书馆 set 选中标志 = '1' where KX号 = ?", {number}));
}

} // namespace

// Two books of the category, one on the page shown, one on the first page,
// are picked elsewhere: the counter counts both, the row shown gets its
// tick, and the page, its rows and their order stay as they were.
TEST_P(DesksTest, AnotherDesksPicksShowInPlace)
{
    addLiteratureCategories();
    addBooksByYear("I12", 45);
    ASSERT_TRUE(open());
    choose("I12");
    form->BitBtn2Click();
    ASSERT_EQ(pageText(), "2/3");
    const std::vector<std::string> shown = shownBookNumbers();
    const std::string onPage = shown[3];
    const std::string firstPageBook = "KX100044"; // the newest: first on page 1
    ASSERT_EQ(std::count(shown.begin(), shown.end(), firstPageBook), 0);
    form->ListView->setCurrentItem(row(shown[5]));

    selectAsAnotherDesk(catalogue(), {onPage, firstPageBook});
    if (GetParam() == db::Engine::Postgres)
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.value() == 2; }, 5000));
    else
        form->presenter().othersChanged({QString::fromUtf8(kLiterature)}, false);

    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(label(), "已选择书目数量: 2       ");
    EXPECT_TRUE(BookListView::isTicked(row(onPage)));
    EXPECT_EQ(pageText(), "2/3");
    EXPECT_EQ(shownBookNumbers(), shown);
    EXPECT_EQ(form->ListView->currentItem(), row(shown[5]));
    // The page that follows is read again, with the new flags.
    form->BitBtn1Click();
    EXPECT_TRUE(BookListView::isTicked(row(firstPageBook)));
}

// This window's own ticks are announced too, but it does not follow them a
// second time; another collection's changes only move the counter.
TEST_F(ServerDesksTest, OwnTicksAndOtherCollectionsLeaveTheListAlone)
{
    addLiteratureCategories();
    cat.addBooks("经济图书馆", "F11", 2);
    addBooksByYear("I12", 3);
    ASSERT_TRUE(open());
    choose("I12");
    ASSERT_TRUE(form->presenter().followsOtherDesks());
    int followed = 0;
    QObject::connect(&form->presenter(), &MainPresenter::shownRowsChanged, [&] { ++followed; });
    clickBox(row(shownBookNumbers()[0]));
    ASSERT_EQ(counter.value(), 1);
    catalogue().executeScript("set application_name = '另一台工作站'");
    catalogue().execute(db::Statement("update 经济图书馆 set 选中标志 = '1'"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.value() == 3; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(followed, 0);
}

// The server drops every connection of the window: the window says so in
// red, connects again by itself, and a tick after that is written.
TEST_F(ServerDesksTest, ALostConnectionIsToldAndTheWindowGoesOnWhenItIsBack)
{
    addLiteratureCategories();
    addBooksByYear("I12", 3);
    ASSERT_TRUE(open());
    choose("I12");
    EXPECT_EQ(form->LabelServer->text(), "共享书目库：其他工作站的挑选即时显示");

    catalogue().execute(db::Statement("select pg_terminate_backend(pid) from pg_stat_activity where "
                                      "application_name = ? and pid <> pg_backend_pid()",
                                      {pg::programConnectionName()}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->LabelServer->text().contains("已断开"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->LabelServer->text() == "已重新连接共享书目库"; }, 10000));

    const std::string book = shownBookNumbers()[1];
    clickBox(row(book));
    EXPECT_EQ(flagOf(kLiterature, book), "1");
    EXPECT_EQ(counter.value(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, DesksTest, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres), engineName);
