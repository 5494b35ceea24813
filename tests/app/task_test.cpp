// The task record at every end, the resume dialog at the next start, and
// clearing all selections.

#include "app/resume_dialog.h"
#include "app/search_window.h"
#include "app/task_record.h"
#include "core/gbk.h"
#include "db/job_lock.h"
#include "tests/app/window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace tavrin;
using namespace tavrin::test;

namespace {

std::vector<std::string> recordFiles(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (isTaskRecordName(e.path().filename().string()))
            names.push_back(e.path().filename().string());
    return names;
}

} // namespace

class TaskFileTest : public WindowTest {
protected:
    std::unique_ptr<TForm5> resume;

    // As the program starts: the windows are created, then the main window is shown.
    bool start()
    {
        cat.writeTree();
        form = std::make_unique<TForm1>(ui, cat.directory(), windowSettings(), counter);
        if (!form->FormCreate())
            return false;
        resume = std::make_unique<TForm5>(form.get());
        form->setOtherWindows(nullptr, nullptr, resume.get());
        form->show();
        return true;
    }
    void end()
    {
        resume.reset();
        form.reset();
    }
};

// The same, once per engine.
class TaskTest : public OnEachEngine<TaskFileTest> {};

TEST(TaskRecord, NamesContentAndCount)
{
    std::tm t{};
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_EQ(taskRecordName(t), "0102030405.log");
    EXPECT_EQ((TaskRecord{"0102030405.log", ""}.endTime()), "01月02日03时04分");
    EXPECT_EQ(taskRecordText("文学图书馆", "外国文学", 25), "文学图书馆->外国文学|25");
    EXPECT_EQ(taskRecordText("文学图书馆", "外国文学", 0), "没有对分类进行操作|0");
    EXPECT_EQ(taskRecordText("", "", 4), "没有对分类进行操作|4");
    EXPECT_EQ(taskRecordText("文学图书馆", "", -3), "没有对分类进行操作|-3");
    EXPECT_EQ((TaskRecord{"", "文学图书馆->A|B|12"}.count()), 12); // after the last "|"
    EXPECT_EQ((TaskRecord{"", "没有对分类进行操作|x1"}.count()), 0);
    for (const char *name : {"0102030405.log", "9999999999.log"})
        EXPECT_TRUE(isTaskRecordName(name)) << name;
    for (const char *name : {"notes.log", "X.LOG", "0102030405.LOG", "010203040.log", "01020304055.log",
                             "0102030405.log.tmp", "a102030405.log"})
        EXPECT_FALSE(isTaskRecordName(name)) << name;
}

// An end writes the record (name from the local time, GBK content); the next
// start finds it, disables the commands and asks; "继续上次任务" shows the
// counter; another end replaces the record and leaves the user's own logs.
TEST_P(TaskTest, EndAndStartCarryTheTaskOver)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 4);
    writeBytes(cat.directory() / "notes.log", "mine");
    writeBytes(cat.directory() / "X.LOG", "mine too");
    ASSERT_TRUE(start());
    EXPECT_FALSE(resume->isVisible()); // no record: no question
    EXPECT_TRUE(form->ToolButton1->isEnabled());
    choose("I12");
    form->Button13Click();
    ASSERT_EQ(counter.value(), 4);
    const std::time_t before = std::time(nullptr);
    end();
    const std::time_t after = std::time(nullptr);

    auto names = recordFiles(cat.directory());
    ASSERT_EQ(names.size(), 1u);
    bool named = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        named = named || names[0] == taskRecordName(local);
    }
    EXPECT_TRUE(named) << names[0];
    EXPECT_EQ(readBytes(cat.directory() / names[0]), toGbk("文学图书馆->外国文学|4"));

    ASSERT_TRUE(start());
    EXPECT_TRUE(form->ResumeFound);
    EXPECT_TRUE(resume->isVisible());
    EXPECT_FALSE(form->ToolButton1->isEnabled());
    EXPECT_TRUE(form->VirtualStringTree->isEnabled());
    EXPECT_EQ(resume->Edit5->text(), (TaskRecord{names[0], ""}.endTime()));
    EXPECT_EQ(resume->Edit6->text(), "4");
    EXPECT_EQ(resume->windowTitle(), "选书情况记录");
    EXPECT_EQ(resume->size(), QSize(324, 143));
    EXPECT_EQ(resume->StaticText1->text(), "上一次运行本程序时间为" + QString(39, ' ') + ",");
    EXPECT_EQ(resume->StaticText4->text(), "单击\"新建选书任务\"。");
    resume->Button2->click();
    EXPECT_FALSE(resume->isVisible());
    EXPECT_TRUE(form->ToolButton1->isEnabled());
    EXPECT_EQ(label(), "已选择书目数量: 4       ");
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 4);
    end();

    names = recordFiles(cat.directory());
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(readBytes(cat.directory() / "notes.log"), "mine");
    EXPECT_EQ(readBytes(cat.directory() / "X.LOG"), "mine too");
}

// The counter tells the truth: a record that says less than the catalogue
// holds (a crash after the last end) gives way to the catalogue's count; a
// newer record wins over an older one.
TEST_P(TaskTest, TheCatalogueCountsThePicksAndTheNewestRecordWins)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 6, 2000, "1");
    writeBytes(cat.directory() / "0101000000.log", toGbk("没有对分类进行操作|99"));
    writeBytes(cat.directory() / "1231235959.log", toGbk("文学图书馆->外|国|2"));
    ASSERT_TRUE(start());
    EXPECT_EQ(form->TaskRecordName, "1231235959.log");
    EXPECT_EQ(resume->Edit5->text(), "12月31日23时59分");
    EXPECT_EQ(resume->Edit6->text(), "6");
    EXPECT_EQ(counter.value(), 6);
}

// "新建选书任务" clears every flagged collection, resets the flags, empties
// the counter label and hides the dialog.
TEST_P(TaskTest, ANewTaskClearsAllSelections)
{
    addLiteratureCategories();
    cat.addBooks(kLiterature, "I12", 3, 2000, "1");
    cat.connection().execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 编号 = 9"));
    writeBytes(cat.directory() / "0101000000.log", toGbk("文学图书馆->外国文学|3"));
    ASSERT_TRUE(start());
    resume->Button1->click();
    form->presenter().waitForClearing();
    EXPECT_FALSE(resume->isVisible());
    EXPECT_TRUE(form->ToolButton1->isEnabled());
    EXPECT_EQ(counter.value(), 0);
    EXPECT_EQ(label(), "");
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(collectionFlag(kLiterature), "0");
}

// The flagged collections and those holding selected books are visited, in
// the clearing order; a collection that fails keeps its books and its flag,
// the others are cleared, the user is told which, and the counter shows what
// is still selected.
TEST_F(TaskFileTest, ClearingVisitsFlaggedAndSelectedCollectionsAndAFailureKeepsItsFlag)
{
    const char *philosophy = "哲学宗教图书馆"; // 编号 2
    const char *industry = "工业技术图书馆";   // 编号 10, cleared first
    const char *economy = "经济图书馆";        // not flagged, but holds selected books
    cat.addBooks(philosophy, "B11", 2, 2000, "1");
    cat.addBooks(industry, "TP1", 3, 2000, "1");
    cat.addBooks(economy, "F11", 4, 2000, "1");
    cat.connection().execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 编号 in (2, 10)"));
    ASSERT_TRUE(start());
    QStringList notices;
    QObject::connect(&form->presenter(), &MainPresenter::clearingCollection,
                     [&](const QString &table) { notices << table; });
    form->ToolButton3->click();
    EXPECT_TRUE(form->Panel7->isVisible());
    EXPECT_FALSE(form->ToolButton3->isEnabled());
    form->Button15->click();
    form->presenter().waitForClearing();
    EXPECT_EQ(notices, (QStringList{industry, economy, philosophy}));
    EXPECT_EQ(cat.count("select count(*) from 工业技术图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(cat.count("select count(*) from 哲学宗教图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(cat.count("select count(*) from 经济图书馆 where 选中标志 = '1'"), 0);
    EXPECT_EQ(cat.collectionFlag(economy), "0");
    EXPECT_EQ(cat.collectionFlag(industry), "0");
    EXPECT_EQ(label(), "");
    EXPECT_FALSE(form->Panel7->isVisible());
    EXPECT_TRUE(form->ToolButton3->isEnabled());
    EXPECT_TRUE(ui.messages.empty());

    // Now the industry collection refuses every update.
    cat.addBooks(industry, "TP1", 2, 2000, "1");
    cat.addBooks(philosophy, "B11", 1, 2000, "1");
    cat.connection().execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 编号 in (2, 10)"));
    cat.connection().executeScript("CREATE TRIGGER locked BEFORE UPDATE ON 工业技术图书馆 "
                                   "BEGIN SELECT RAISE(ABORT, 'locked'); END");
    form->ToolButton3->click();
    form->Button15->click();
    form->presenter().waitForClearing();
    EXPECT_EQ(cat.count("select count(*) from 工业技术图书馆 where 选中标志 = '1'"), 2);
    EXPECT_EQ(cat.collectionFlag(industry), "1");
    EXPECT_EQ(cat.collectionFlag(philosophy), "0");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.contains(industry));
    EXPECT_EQ(counter.value(), 2); // what the catalogue still holds
    EXPECT_EQ(label(), "已选择书目数量: 2       ");
}

TEST_P(TaskTest, CancellingTheClearingChangesNothing)
{
    cat.addBooks(kLiterature, "I12", 2, 2000, "1");
    cat.connection().execute(db::Statement("update 图书馆表 set 选择标志 = '1' where 编号 = 9"));
    ASSERT_TRUE(start());
    form->ToolButton3->click();
    form->Button16->click();
    EXPECT_FALSE(form->Panel7->isVisible());
    EXPECT_TRUE(form->ToolButton3->isEnabled());
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 2);
    EXPECT_EQ(counter.value(), 2);
}

// "导入本地图书信息": the held books go, the counter drops by the selected
// ones among them, the list is read again and the message names the backup.
// Another desk is importing holdings or clearing: this clearing says so
// alone and changes nothing.
TEST_P(TaskTest, AClearingWhileAnotherDeskRunsAWholeCatalogueJobChangesNothing)
{
    cat.addBooks(kLiterature, "I12", 2, 2000, "1");
    ASSERT_TRUE(start());
    db::Connection otherDesk(onEngine ? onEngine->settings() : cat.connectionSettings());
    const db::ExclusiveJobLock job(otherDesk);
    ASSERT_TRUE(job.held());
    form->ToolButton3->click();
    form->Button15->click();
    form->presenter().waitForClearing();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, db::kAnotherJobRunning);
    EXPECT_EQ(count("select count(*) from 文学图书馆 where 选中标志 = '1'"), 2);
    EXPECT_EQ(counter.value(), 2);
    EXPECT_TRUE(form->ToolButton3->isEnabled());
}

TEST_P(TaskTest, ImportOfHoldingsDeletesTheHeldBooksAndLowersTheCounter)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "甲", .author = "", .flag = "1", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "kx2", .title = "乙", .author = "", .flag = "0", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "丙", .author = "", .flag = "1", .classNumber = "I12", .year = 2001});
    const auto holdings = cat.directory() / "our holdings.db";
    db::createDatabaseFile(holdings);
    {
        db::Connection h(db::sqliteFile(holdings));
        h.executeScript("create table 学校馆藏 (KX号 text, 书名 text); insert into 学校馆藏 values ('KX1', '甲'), ('KX2', '乙')");
    }
    ASSERT_TRUE(start());
    choose("I12");
    ASSERT_EQ(counter.value(), 2);
    ui.openAnswers.push_back({QString::fromStdString(holdings.string())});
    form->N5->trigger();
    form->presenter().waitForImport();
    EXPECT_EQ(count("select count(*) from 文学图书馆"), 1);
    EXPECT_EQ(counter.value(), 1);
    EXPECT_EQ(shownBookNumbers(), std::vector<std::string>{"KX3"});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].text.startsWith("导入完成")) << ui.messages[0].text.toStdString();
    EXPECT_TRUE(form->ToolButton1->isEnabled());
    EXPECT_FALSE(form->Panel4->isVisible());
}

// An import deletes books through a connection of its own, which the text
// index does not follow: from the import's start the search window scans,
// so no search shows a deleted book, until the index has been checked again
// (and rebuilt, since it no longer describes the catalogue).
TEST_F(TaskFileTest, AnImportRestsTheTextIndexOfTheSearchWindowUntilItIsCheckedAgain)
{
    addLiteratureCategories();
    cat.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "网络甲", .author = "", .flag = "1", .classNumber = "I12", .year = 2001});
    cat.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "网络乙", .author = "", .flag = "0", .classNumber = "I12", .year = 2001});
    const auto holdings = cat.directory() / "holdings.db";
    db::createDatabaseFile(holdings);
    {
        db::Connection h(db::sqliteFile(holdings));
        h.executeScript("create table 学校馆藏 (KX号 text, 书名 text); insert into 学校馆藏 values ('KX1', '网络甲')");
    }
    ASSERT_TRUE(start());
    TForm2 search(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter, form->logs(), form.get());
    form->setOtherWindows(&search, nullptr, resume.get());
    search.waitForIndex();
    ASSERT_TRUE(search.indexInUse());
    const auto find = [&] {
        search.Edit->setText(QStringLiteral("网络"));
        search.Button1Click();
        search.waitForSearch();
        return std::pair{search.session().found(), search.session().indexedCollections()};
    };
    EXPECT_EQ(find(), (std::pair<std::int64_t, int>(2, 22)));

    ui.openAnswers.push_back({QString::fromStdString(holdings.string())});
    form->N5->trigger();
    EXPECT_FALSE(search.indexInUse());
    form->presenter().waitForImport();
    EXPECT_EQ(cat.count("select count(*) from 文学图书馆"), 1);
    EXPECT_EQ(find(), (std::pair<std::int64_t, int>(1, 0)));

    search.waitForIndex();
    EXPECT_TRUE(search.indexInUse());
    EXPECT_EQ(find(), (std::pair<std::int64_t, int>(1, 22)));
    form->setOtherWindows(nullptr, nullptr, resume.get());
}

INSTANTIATE_TEST_SUITE_P(Engines, TaskTest, ::testing::Values(db::Engine::Sqlite, db::Engine::Postgres), engineName);
