// The search window offscreen on a small real catalogue: its controls, the
// search over one or all collections, the clicks and bulk actions with the
// shared counter, failures, supersession and a large result; and on the
// same kind of catalogue kept on a server.

#include "app/result_list_view.h"
#include "app/search_window.h"
#include "core/gbk.h"
#include "selection/selection_counter.h"
#include "tests/search/search_books.h"
#include "tests/server/engine_catalogue.h"
#include "tests/support/scripted_ui_port.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tavrin;
using namespace tavrin::test;
using search::ResultListModel;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kEconomy = "经济图书馆";

class SearchWindowTest : public ::testing::Test {
public:
    TestCatalogue cat;
    ScriptedUiPort ui;
    SelectionCounter counter;
    std::unique_ptr<TForm2> form;

    void open(const std::filesystem::path &directory)
    {
        form = std::make_unique<TForm2>(ui, directory, Settings{"", cat.directory()}, counter, Logs(cat.directory()));
        form->show();
    }
    void open() { open(cat.directory()); }

    // Runs a search as the user would and waits for all of it.
    void search(const QString &keyword, int scope = 0, int field = 0, QRadioButton *filter = nullptr)
    {
        form->CBBookKind->setCurrentIndex(scope);
        if (form->CBField->currentIndex() != field)
            form->CBField->setCurrentIndex(field);
        (filter ? filter : form->RadioButton1)->setChecked(true);
        form->Edit->setText(keyword);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        form->waitForSearch();
    }

    QStringList column(int c) const
    {
        QStringList out;
        const auto &model = form->model();
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, c)).toString();
        return out;
    }
    int row(const QString &bookNumber) const { return static_cast<int>(column(ResultListModel::BookNumber).indexOf(bookNumber)); }
    QModelIndex index(int r) const { return form->model().index(r, ResultListModel::Title); }
    bool ticked(int r) const { return form->model().isTicked(r); }
    bool highlighted(int r) const { return form->ListView->selectionModel()->isRowSelected(r, {}); }

    void clickBox(int r)
    {
        QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {}, form->ListView->checkBoxRect(index(r)).center());
    }
    void clickText(int r)
    {
        const QModelIndex author = form->model().index(r, ResultListModel::Author);
        QTest::mouseClick(form->ListView->viewport(), Qt::LeftButton, {}, form->ListView->visualRect(author).center());
    }
    void pressSpace(int r)
    {
        form->ListView->setCurrentIndex(index(r));
        form->ListView->clearSelection();
        QTest::keyClick(form->ListView, Qt::Key_Space);
    }
    std::string line() const { return form->Edit1->text().toStdString(); }
    // "全部选择" or "取消选择" as the user presses it, and the worker's writes
    // delivered.
    void pressBulk(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        form->waitForSearch();
    }
};

} // namespace

TEST_F(SearchWindowTest, HasItsControlsAndOnlyHidesWhenClosed)
{
    open();
    EXPECT_EQ(form->windowTitle(), "高级查询");
    EXPECT_TRUE(ui.messages.empty());
    for (const char *name : {"CBBookKind", "CBField", "CBOprSymbol", "Edit", "Button1", "Button5", "ListView", "Edit1",
                             "Button3", "Button4", "Panel3"})
        EXPECT_NE(form->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    ASSERT_EQ(form->CBBookKind->count(), 23);
    EXPECT_EQ(form->CBBookKind->itemText(0), "全部图书");
    EXPECT_EQ(form->CBBookKind->itemText(4), "军事图书馆");
    EXPECT_EQ(form->CBBookKind->itemText(18), "工业技术图书馆");
    EXPECT_EQ(form->CBField->itemText(1), "作者");
    EXPECT_EQ(form->CBOprSymbol->itemText(1), "不包含");
    EXPECT_EQ(form->Button1->text(), "检索");
    EXPECT_EQ(form->Button3->text(), "全部选择");
    EXPECT_EQ(form->Button4->text(), "取消选择");
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_EQ(form->RadioButton2->text(), "显示未选择图书");
    EXPECT_EQ(form->RadioButton3->text(), "显示已选择");
    EXPECT_EQ(form->ListView->columnWidth(0), 150);
    EXPECT_TRUE(form->ListView->isColumnHidden(ResultListModel::Collection));
    EXPECT_TRUE(form->Edit1->isReadOnly());
    EXPECT_FALSE(form->Edit1->hasFrame());
    EXPECT_TRUE(form->Edit1->font().bold());
    EXPECT_TRUE(form->Panel3->isHidden());
    EXPECT_EQ(form->windowModality(), Qt::NonModal);

    QTest::mouseClick(form->Button5, Qt::LeftButton);
    EXPECT_TRUE(form->isHidden());
    form->show();
    form->close();
    EXPECT_TRUE(form->isHidden());
}

TEST_F(SearchWindowTest, AnEmptyKeywordIsRefusedWithTheFieldsMessageAndEmptiesTheList)
{
    cat.addBooks({{kLiterature, "L1", "网络文学", "甲"}});
    open();
    search("网络");
    ASSERT_EQ(form->model().rowCount(), 1);
    const std::string before = line();
    search("", 0, 0);
    search("", 0, 1);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "书名不能为空");
    EXPECT_EQ(ui.messages[1].text, "作者不能为空");
    EXPECT_EQ(form->model().rowCount(), 0);
    EXPECT_EQ(line(), before);
}

TEST_F(SearchWindowTest, SearchesOneOrAllCollectionsInSearchOrderUnderTheFilter)
{
    cat.addBooks({
                            {kLiterature, "L0", "网络文学", "甲", "0"},
                            {kLiterature, "L1", "网络小说", std::nullopt, "1"},
                            {kEconomy, "E0", "网络经济", "乙", "0"},
                            {"综合性图书馆", "Z1", "网络百科", "丙", "1"},
                        });
    open();
    search("网络");
    EXPECT_EQ(column(ResultListModel::BookNumber), (QStringList{"E0", "L0", "L1", "Z1"}));
    EXPECT_EQ(column(ResultListModel::Collection), (QStringList{kEconomy, kLiterature, kLiterature, "综合性图书馆"}));
    EXPECT_EQ(column(ResultListModel::Author), (QStringList{"乙", "甲", "", "丙"}));
    EXPECT_EQ((std::vector<bool>{ticked(0), ticked(1), ticked(2), ticked(3)}), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(line(), "搜索结果：共查找到4条结果,2条已选中");
    EXPECT_TRUE(form->Panel3->isHidden());
    EXPECT_EQ(form->Panel3->text(), "正在检索综合性图书馆,请稍候....");
    EXPECT_TRUE(form->Button3->isEnabled());

    search("网络", form->CBBookKind->findText(kLiterature), 0, form->RadioButton3);
    EXPECT_EQ(column(ResultListModel::BookNumber), QStringList{"L1"});
    EXPECT_EQ(line(), "搜索结果：共查找到1条结果,1条已选中");
    search("网络", 0, 0, form->RadioButton2);
    EXPECT_EQ(column(ResultListModel::BookNumber), (QStringList{"E0", "L0"}));

    // A new field leaves no operator chosen, which searches with "包含"; the
    // null author is found by neither operator.
    search("甲", 0, 1);
    EXPECT_EQ(form->CBOprSymbol->currentIndex(), -1);
    EXPECT_EQ(column(ResultListModel::BookNumber), QStringList{"L0"});
    form->CBOprSymbol->setCurrentIndex(1);
    search("甲", 0, 1);
    EXPECT_EQ(column(ResultListModel::BookNumber), (QStringList{"E0", "Z1"}));
}

// The four cases of a click and the space key, each writing the book and its
// collection flag and moving the shared counter, whose label keeps seven
// trailing spaces; the counter is signed.
TEST_F(SearchWindowTest, ClicksAndTheSpaceKeySelectOrReleaseAndMoveTheSharedCounter)
{
    cat.addBooks({
                            {kLiterature, "L0", "网络文学", "甲", "0"},
                            {kLiterature, "L1", "网络小说", "乙", "1"},
                        });
    open();
    search("网络");
    QSignalSpy changed(&counter, &SelectionCounter::changed);
    const struct {
        const char *book;
        void (SearchWindowTest::*act)(int);
        const char *flag;
        std::int64_t counter;
        const char *line;
    } steps[] = {
        {"L1", &SearchWindowTest::clickBox, "0", -1, "0条已选中"},  // box cleared: released
        {"L1", &SearchWindowTest::clickText, "1", 0, "1条已选中"},  // text of an unticked row: selected
        {"L1", &SearchWindowTest::clickText, "0", -1, "0条已选中"}, // text of a ticked row: released
        {"L0", &SearchWindowTest::clickBox, "1", 0, "1条已选中"},   // box ticked: selected
        {"L0", &SearchWindowTest::pressSpace, "0", -1, "0条已选中"}, // space: like a click on the box
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.book);
        const int r = row(step.book);
        (this->*step.act)(r);
        EXPECT_EQ(cat.flagOf(kLiterature, step.book), step.flag);
        EXPECT_EQ(ticked(r), std::string(step.flag) == "1");
        EXPECT_FALSE(highlighted(r));
        EXPECT_EQ(counter.value(), step.counter);
        EXPECT_EQ(line(), std::string("搜索结果：共查找到2条结果,") + step.line);
    }
    ASSERT_EQ(changed.size(), 5);
    EXPECT_EQ(changed.back().at(1).toInt(), 7);
    EXPECT_EQ(SelectionCounter::labelText(counter.value()), "已选择书目数量: -1       ");
    EXPECT_EQ(cat.collectionFlag(kLiterature), "1");
    EXPECT_EQ(cat.collectionFlag(kEconomy), "0");
}

// "取消选择" after "全部选择" under "显示未选择图书" puts books and counter back.
TEST_F(SearchWindowTest, SelectAllThenReleaseAllUnderUnselectedReturnsBooksAndCounter)
{
    cat.addBooks({
                            {kLiterature, "L0", "网络文学", "甲", "0"},
                            {kLiterature, "L1", "网络小说", "乙", "1"},
                            {kEconomy, "E0", "网络经济", "丙", "0"},
                            {kEconomy, "E2", "会计", "丁", "0"},
                        });
    open();
    counter.set(40); // picks made elsewhere
    const FlagRows before = bookFlags(cat);
    search("网络", 0, 0, form->RadioButton2);
    ASSERT_EQ(form->model().rowCount(), 2);
    pressBulk(form->Button3);
    EXPECT_EQ(counter.value(), 42);
    EXPECT_EQ(line(), "搜索结果：共查找到2条结果,2条已选中");
    EXPECT_TRUE(ticked(0) && ticked(1));
    pressBulk(form->Button3);
    EXPECT_EQ(counter.value(), 42);
    // The scope list's new entry does not matter: the listed rows do.
    form->CBBookKind->setCurrentIndex(3);
    pressBulk(form->Button4);
    EXPECT_EQ(counter.value(), 40);
    EXPECT_EQ(line(), "搜索结果：共查找到2条结果,0条已选中");
    EXPECT_FALSE(ticked(0) || ticked(1));
    EXPECT_EQ(bookFlags(cat), before);
    EXPECT_EQ(touchedCollections(cat), (std::vector<std::string>{kEconomy, kLiterature}));
}

TEST_F(SearchWindowTest, AFailedWriteIsLoggedAndPutsTheTickAndCountsBack)
{
    cat.addBooks({{kLiterature, "L0", "网络文学", "甲", "0"}});
    open();
    search("网络");
    cat.connection().executeScript(
        "create trigger refuse before update on 图书馆表 begin select raise(abort, 'refused'); end");
    clickBox(0);
    EXPECT_FALSE(ticked(0));
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(cat.flagOf(kLiterature, "L0"), "0");
    EXPECT_EQ(line(), "搜索结果：共查找到1条结果,0条已选中");
    pressBulk(form->Button3);
    EXPECT_FALSE(ticked(0));
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(readBytes(cat.directory() / "LogFile.log"), toGbk("insert出错\r\ninsert出错\r\n"));
}

TEST_F(SearchWindowTest, SearchingAgainSupersedesTheRunningSearch)
{
    for (const auto &c : collections())
        cat.addBooks({{std::string(c.table), "old" + std::to_string(c.number), "旧书", "甲"},
                             {std::string(c.table), "new" + std::to_string(c.number), "新书", "甲"}});
    open();
    form->Edit->setText("旧");
    form->Button1Click();
    EXPECT_FALSE(form->Button3->isEnabled()); // not on half a result
    EXPECT_TRUE(form->Panel3->isVisible());
    form->Edit->setText("新");
    form->Button1Click();
    form->ListViewColumnClick(ResultListModel::BookNumber); // sorted once all is there
    form->waitForSearch();
    const QStringList numbers = column(ResultListModel::BookNumber);
    EXPECT_EQ(numbers.size(), 22);
    EXPECT_TRUE(numbers.filter("old").isEmpty());
    EXPECT_EQ(numbers.mid(0, 3), (QStringList{"new9", "new8", "new7"}));
    EXPECT_EQ(line(), "搜索结果：共查找到22条结果,0条已选中");
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_TRUE(form->Panel3->isHidden());

    // Clearing all selections empties list and line; the bulk buttons then
    // have nothing to act on.
    form->clearResults();
    EXPECT_EQ(form->model().rowCount(), 0);
    EXPECT_EQ(line(), "");
    pressBulk(form->Button3);
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(selectedBooks(cat), 0);
}

TEST_F(SearchWindowTest, AMissingCatalogueIsReportedAtCreationAndSearchesFindNothing)
{
    TempDir empty;
    open(empty.path());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.endsWith(",请检查class.mdb文件是否存在")) << ui.messages[0].text.toStdString();
    EXPECT_TRUE(ui.messages[0].text.contains("class.mdb'"));
    form->Edit->setText("网络");
    form->Button1Click();
    form->waitForSearch();
    EXPECT_EQ(form->model().rowCount(), 0);
    EXPECT_EQ(line(), "");
}

TEST_F(SearchWindowTest, ALargeResultIsReadOnlyAsFarAsItIsShownAndSortsOnAHeaderClick)
{
    cat.addBooks(kLiterature, "I2", 5000);
    open();
    form->resize(780, 540);
    search("书");
    ASSERT_EQ(form->model().rowCount(), 5000);
    QCoreApplication::processEvents();
    form->grab(); // paints the first screen
    EXPECT_GT(form->model().rowsRead(), 0);
    EXPECT_LE(form->model().rowsRead(), 128);

    QHeaderView *header = form->ListView->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(ResultListModel::BookNumber) + 10, header->height() / 2));
    EXPECT_EQ(form->SortColumn, ResultListModel::BookNumber);
    form->waitForSearch(); // the worker sorts, on its own connection
    EXPECT_EQ(form->model().data(form->model().index(0, ResultListModel::BookNumber)).toString(), "KX104999");
    EXPECT_EQ(form->model().data(form->model().index(4999, ResultListModel::BookNumber)).toString(), "KX100000");
    EXPECT_LE(form->model().rowsRead(), 4 * 64);
}

// The text index: built in the background from the window's creation with
// its progress in the status line, then answering the searches it can; a
// "%" or "_" keyword still scans, and so does every search while books are
// being changed elsewhere.
TEST_F(SearchWindowTest, BuildsTheTextIndexInTheBackgroundAndThenSearchesThroughIt)
{
    cat.addBooks(kLiterature, "I2", 9000);
    cat.addBooks({{kEconomy, "EC1", "经济学原理", "曼昆", "1"}, {kLiterature, "LT1", "文学原理", "甲"}});
    open();
    QSignalSpy status(form.get(), &TForm2::indexStatusChanged);
    EXPECT_FALSE(form->indexInUse());
    form->waitForIndex();
    QStringList texts;
    for (const QList<QVariant> &signal : status)
        texts << signal.at(0).toString();
    EXPECT_EQ(texts, (QStringList{"正在建立检索索引… 0%", "正在建立检索索引… 91%", "正在建立检索索引… 100%", ""}));
    EXPECT_TRUE(form->IndexStatus->isHidden());
    EXPECT_TRUE(form->indexInUse());
    EXPECT_TRUE(std::filesystem::exists(cat.directory() / "class.mdb.search"));

    search("原理");
    EXPECT_EQ(form->session().indexedCollections(), 22);
    EXPECT_EQ(column(ResultListModel::BookNumber), (QStringList{"EC1", "LT1"}));
    EXPECT_EQ(line(), "搜索结果：共查找到2条结果,1条已选中");
    EXPECT_TRUE(ticked(0));
    search("原_");
    EXPECT_EQ(form->session().scannedCollections(), 22);
    EXPECT_EQ(column(ResultListModel::BookNumber), (QStringList{"EC1", "LT1"}));

    form->booksChanging();
    EXPECT_FALSE(form->indexInUse());
    search("原理");
    EXPECT_EQ(form->session().scannedCollections(), 22);
    form->booksChanged();
    form->waitForIndex();
    EXPECT_TRUE(form->indexInUse());
    search("原理");
    EXPECT_EQ(form->session().indexedCollections(), 22);
    EXPECT_EQ(status.size(), 4); // checked again, not rebuilt
}

TEST_F(SearchWindowTest, ClosingTheProgramStopsARunningBuildOfTheIndex)
{
    cat.addBooks(kLiterature, "I2", 3000);
    open();
    std::atomic<bool> building{false};
    search::IndexKeeper *keeper = &form->indexKeeper();
    keeper->setWorkerProgressHook([&building, keeper](std::int64_t, std::int64_t) {
        building.store(true);
        while (!keeper->cancelling())
            std::this_thread::yield();
    });
    while (!building.load())
        QCoreApplication::processEvents();
    form.reset();
    for (const auto &entry : std::filesystem::directory_iterator(cat.directory()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("class.mdb.search")) << entry.path();
}

TEST_F(SearchWindowTest, ALargeResultThroughTheIndexIsListedWithoutReadingItsRows)
{
    cat.addBooks(kLiterature, "I2", 5000);
    open();
    form->resize(780, 540);
    form->waitForIndex();
    search("书");
    EXPECT_EQ(form->session().indexedCollections(), 22);
    ASSERT_EQ(form->model().rowCount(), 5000);
    EXPECT_EQ(form->model().rowsRead(), 0);
    QCoreApplication::processEvents();
    form->grab();
    EXPECT_GT(form->model().rowsRead(), 0);
    EXPECT_LE(form->model().rowsRead(), 128);
    EXPECT_EQ(form->model().data(form->model().index(0, ResultListModel::BookNumber)).toString(), "KX100000");
}

// ---------------------------------------------------------------- books changed elsewhere

namespace {

// A book changed by another program (here another connection, which knows
// nothing of the text index) while the window has the index in use.
struct ChangeElsewhere {
    const char *what;
    std::vector<const char *> statements;
    const char *keyword; // searched before the change and first after it
    QStringList found;   // what the catalogue then holds, in search order
};

void PrintTo(const ChangeElsewhere &change, std::ostream *out) { *out << change.what; }

class SearchAfterChangeElsewhere : public SearchWindowTest, public ::testing::WithParamInterface<ChangeElsewhere> {
};

const ChangeElsewhere kChangesElsewhere[] = {
    {"deleted", {"delete from 文学图书馆 where KX号 = 'L2'"}, "红楼梦", {"E1", "L1"}},
    {"retitled, the old word", {"update 文学图书馆 set 书名 = '石头记' where KX号 = 'L1'"}, "红楼梦", {"E1", "L2"}},
    {"retitled, the new word", {"update 文学图书馆 set 书名 = '石头记' where KX号 = 'L1'"}, "石头记", {"L1"}},
    {"inserted again on the row id of a deleted book",
     {"delete from 文学图书馆 where KX号 = 'L3'",
      "insert into 文学图书馆 (rowid, 书名, 作者, KX号, 选中标志, 分类号, 图书馆代码) "
      "values (3, '红楼梦魇', '张爱玲', 'L9', '0', 'I2', '文学图书馆')"},
     "红楼梦",
     {"E1", "L1", "L2", "L9"}},
};

} // namespace

// The first search that starts after the change lists exactly what the
// catalogue holds then; once the index has been checked again (and rebuilt)
// the searches go through it again, with the same answer.
TEST_P(SearchAfterChangeElsewhere, ListsWhatTheCatalogueHoldsFromTheFirstSearch)
{
    const ChangeElsewhere &change = GetParam();
    cat.addBooks({
                            {kLiterature, "L1", "红楼梦", "曹雪芹"},
                            {kLiterature, "L2", "红楼梦新证", "周汝昌"},
                            {kLiterature, "L3", "三国演义", "罗贯中"},
                            {kEconomy, "E1", "红楼梦里的经济学", "甲"},
                        });
    ASSERT_EQ(cat.count("select rowid from 文学图书馆 where KX号 = 'L3'"), 3);
    open();
    form->waitForIndex();
    ASSERT_TRUE(form->indexInUse());
    search(change.keyword);
    EXPECT_EQ(form->session().indexedCollections(), 22);

    {
        db::Connection other(cat.connectionSettings());
        for (const char *statement : change.statements)
            other.execute(db::Statement(statement));
    }
    search(change.keyword);
    EXPECT_EQ(column(ResultListModel::BookNumber), change.found);
    EXPECT_EQ(form->session().found(), change.found.size());

    form->waitForIndex();
    EXPECT_TRUE(form->indexInUse());
    search(change.keyword);
    EXPECT_EQ(form->session().indexedCollections(), 22);
    EXPECT_EQ(column(ResultListModel::BookNumber), change.found);
}

INSTANTIATE_TEST_SUITE_P(Changes, SearchAfterChangeElsewhere, ::testing::ValuesIn(kChangesElsewhere),
                         [](const ::testing::TestParamInfo<ChangeElsewhere> &info) {
                             return "Case" + std::to_string(info.index);
                         });

// Ticks change only selected flags, in the window (its own connection) or in
// the main window (another one): the next search still goes through the
// index, shows the new ticks, and the index is not checked again.
TEST_F(SearchWindowTest, TicksLeaveTheTextIndexInUse)
{
    cat.addBooks({{kLiterature, "L1", "红楼梦", "曹雪芹"}, {kEconomy, "E1", "红楼梦里的经济学", "甲"}});
    open();
    form->waitForIndex();
    ASSERT_TRUE(form->indexInUse());
    const std::uint64_t checks = form->indexKeeper().requests();
    search("红楼梦");
    clickBox(row("L1"));
    cat.connection().execute(db::Statement("update 经济图书馆 set 选中标志 = '1' where KX号 = 'E1'"));
    search("红楼梦");
    EXPECT_EQ(form->session().indexedCollections(), 22);
    EXPECT_EQ(line(), "搜索结果：共查找到2条结果,2条已选中");
    EXPECT_TRUE(ticked(0) && ticked(1));
    form->waitForIndex();
    EXPECT_TRUE(form->indexInUse());
    EXPECT_EQ(form->indexKeeper().requests(), checks);
}

// ---------------------------------------------------------------- bulk selections on the worker

// "全部选择" over all collections runs on the search worker with a
// connection of its own: while a collection waits for the catalogue
// (another connection holds its write lock) the window goes on, shows
// "正在处理" + table, and starts no second bulk action, no search and no
// click; then the counter moves by the books really changed.
TEST_F(SearchWindowTest, SelectAllRunsOnTheWorkerUnderTheBusyNoticeAndNothingElseStarts)
{
    cat.addBooks({
                            {kLiterature, "L0", "网络文学", "甲", "0"},
                            {kLiterature, "L1", "网络小说", "乙", "0"},
                            {kEconomy, "E0", "网络经济", "丙", "0"},
                            {kEconomy, "E1", "网络金融", "丁", "1"},
                        });
    open();
    form->waitForIndex();
    search("网络");
    ASSERT_EQ(line(), "搜索结果：共查找到4条结果,1条已选中");
    counter.set(10);

    cat.connection().executeScript("BEGIN IMMEDIATE");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    // The click has returned while the worker waits: nothing more to see
    // when it had not.
    for (QWidget *button : {static_cast<QWidget *>(form->Button1), static_cast<QWidget *>(form->Button3),
                            static_cast<QWidget *>(form->Button4)})
        ASSERT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    const QString notice = "正在处理经济图书馆,请稍候....";
    for (int i = 0; i < 500 && form->Panel3->text() != notice; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(form->Panel3->text(), notice);
    EXPECT_TRUE(form->Panel3->isVisible());

    // Refused while the first one runs: a second bulk action, a search, a click.
    form->Button4Click();
    form->Button3Click();
    form->Edit->setText("小说");
    form->Button1Click();
    clickBox(row("L0"));
    EXPECT_EQ(form->model().rowCount(), 4);
    EXPECT_FALSE(ticked(row("L0")));
    EXPECT_EQ(counter.value(), 10);

    cat.connection().executeScript("ROLLBACK");
    form->waitForSearch();
    EXPECT_EQ(counter.value(), 13);
    EXPECT_EQ(line(), "搜索结果：共查找到4条结果,4条已选中");
    EXPECT_TRUE(ticked(0) && ticked(1) && ticked(2) && ticked(3));
    EXPECT_EQ(selectedBooks(cat), 4);
    EXPECT_TRUE(form->Panel3->isHidden());
    EXPECT_TRUE(form->Button1->isEnabled() && form->Button3->isEnabled() && form->Button4->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(cat.directory() / "LogFile.log"));

    // The release, and the counter back where it was.
    pressBulk(form->Button4);
    EXPECT_EQ(counter.value(), 9);
    EXPECT_EQ(selectedBooks(cat), 0);
}

// On a catalogue kept on a server (Catalogue= of tavrin.ini) the window takes
// up the server's gram index without a file beside the program: a keyword is
// answered by it, a pattern scanned, a click and "全部选择" write the
// server's books.
TEST_F(SearchWindowTest, OnAServerCatalogueSearchesThroughItsGramIndexAndSelectsThere)
{
    SKIP_WITHOUT_SERVER();
    cat.addBooks({
        {kLiterature, "L0", "网络文学", "甲", "0"},
        {kLiterature, "L1", "网络小说", "乙", "1"},
        {kEconomy, "E0", "网络经济", "丙", "0"},
        {kEconomy, "E2", "会计", "丁", "0"},
    });
    EngineCatalogue server(cat, db::Engine::Postgres);
    Settings settings{"", cat.directory()};
    settings.catalogue = server.settings().conninfo;
    form = std::make_unique<TForm2>(ui, cat.directory(), settings, counter, Logs(cat.directory()));
    form->show();
    form->waitForIndex();
    EXPECT_TRUE(form->indexInUse());
    EXPECT_FALSE(std::filesystem::exists(cat.directory() / "class.mdb.search"));

    for (const char *keyword : {"网络", "网_"}) {
        SCOPED_TRACE(keyword);
        search(QString::fromUtf8(keyword));
        EXPECT_EQ(column(ResultListModel::BookNumber), (QStringList{"E0", "L0", "L1"}));
        EXPECT_EQ(line(), "搜索结果：共查找到3条结果,1条已选中");
    }
    EXPECT_EQ(form->session().scannedCollections(), 22);
    search("网络");
    EXPECT_EQ(form->session().indexedCollections(), 22);

    clickBox(row("E0"));
    EXPECT_EQ(server.flagOf(kEconomy, "E0"), "1");
    pressBulk(form->Button3);
    EXPECT_EQ(server.flagOf(kLiterature, "L0"), "1");
    EXPECT_EQ(counter.value(), 2);
    EXPECT_EQ(line(), "搜索结果：共查找到3条结果,3条已选中");
    EXPECT_EQ(server.collectionFlag(kLiterature), "1");
    EXPECT_EQ(cat.flagOf(kLiterature, "L0"), "0"); // the file is not the catalogue
    EXPECT_TRUE(ui.messages.empty());
}
